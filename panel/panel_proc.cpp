// The panel's dialog procedure: it edits the session's record in place.
#include "panel/panel.h"
#include "panel/panel_state.h"
#include "parms/parms.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "text/text.h"

namespace {

const int kClassNameSize = 260;
const char kTrackbarClass[] = "msctls_trackbar32";


// The record of the open session, reached anew on every message and never
// copied; none when no panel is open.
FXParms* SessionRecord() { return panelState.record; }

void StartPanel(HWND panel, FXParms* record) {
  // Sliders in table order, which is the panel's set-up order.
  for (const ParmInfo& slider : kParms) {
    if (!slider.sliderId) continue;
    // A slider cannot show a value outside its range; the record must not hold
    // one either, or the read-out and the host would see a value the panel
    // does not. (The spacing arrives in range already.)
    record->*slider.field = ClampParm(slider, record->*slider.field);
    SetupSlider(panel, slider.sliderId, record->*slider.field, slider.minimum, slider.maximum);
    SetDlgItemInt(panel, slider.readoutId, static_cast<UINT>(record->*slider.field), FALSE);
  }
  CheckRadioButton(panel, kFirstDirection, kLastDirection, record->direction);
}

void HandleCommand(HWND panel, int id, int code) {
  if (id == IDC_HELP_BUTTON) {
    ShowPanelHelp(panel, IDC_HELP_BUTTON);
    return;
  }
  FXParms* record = SessionRecord();
  if (!record) return;
  for (const ParmInfo& slider : kParms) {
    if (!slider.sliderId || id != slider.sliderId) continue;
    record->*slider.field = GetSliderPos(panel, id);
    SetDlgItemInt(panel, slider.readoutId, static_cast<UINT>(record->*slider.field), FALSE);
    return;
  }
  if (FindDirection(id) && code == BN_CLICKED) {
    record->direction = id;
    CheckRadioButton(panel, kFirstDirection, kLastDirection, id);
  }
}

}  // namespace

INT_PTR PanelDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return TRUE;  // the host's window shows through
    case WM_SETCURSOR: {
      if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) != IDC_HELP_BUTTON) return FALSE;
      HCURSOR cursor = LoadCursorA(static_cast<HINSTANCE>(moduleHandle), MAKEINTRESOURCEA(IDC_HELP_CURSOR));
      if (!cursor) return FALSE;
      SetCursor(cursor);
      SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
      HWND control = reinterpret_cast<HWND>(lParam);
      char className[kClassNameSize];
      className[0] = '\0';
      if (control) GetClassNameA(control, className, sizeof className);
      if (EqualNoCase(className, kTrackbarClass)) ForwardSliderScroll(control, LOWORD(wParam));
      return FALSE;
    }
    default:
      return FALSE;
  }
}

extern "C" INT_PTR CALLBACK DlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (FXParms* record = SessionRecord()) StartPanel(window, record);
      return FALSE;  // no initial focus
    case WM_COMMAND:
      HandleCommand(window, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    default:
      return PanelDefaultProc(window, message, wParam, lParam);
  }
}
