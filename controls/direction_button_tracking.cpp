// A press of the direction button by mouse or space bar: capture, pushed-in
// look, click on release inside, auto-repeat.
#include "controls/direction_button_window.h"

namespace {
const UINT_PTR kRepeatTimer = 1;
const UINT kRepeatMilliseconds = 100;
}  // namespace

void PressStep(HWND window) {
  WORD state = ReadTrackState(window);
  if (IsInactiveButton(window) || (state & TS_TRACKING)) return;
  // TS_TRACKING after SetCapture: a WM_CAPTURECHANGED that SetCapture itself
  // causes must not end this press.
  SetCapture(window);
  WriteTrackState(window, state | TS_TRACKING);
  if (GetFocus() != window) SetFocus(window);
  WriteTrackState(window, ReadTrackState(window) | TS_INSIDE);
  RedrawButton(window);
  if (HasStyle(window, IBS_CLICKONPRESS)) {
    ReleaseStep(window);
    return;
  }
  if (!HasStyle(window, IBS_AUTOREPEAT)) return;
  if (!NotifyParent(window, kDirectionButtonClicked)) return;
  // The parent may have disabled the button (or ended the press) meanwhile.
  if (IsInactiveButton(window) || !(ReadTrackState(window) & TS_TRACKING)) return;
  if (SetTimer(window, kRepeatTimer, kRepeatMilliseconds, nullptr))
    WriteTrackState(window, ReadTrackState(window) | TS_REPEATING);
}

void ReleaseStep(HWND window) {
  WORD state = ReadTrackState(window);
  if (!(state & TS_TRACKING)) return;
  // Cleared before ReleaseCapture, so WM_CAPTURECHANGED sees no lost press.
  state &= static_cast<WORD>(~TS_TRACKING);
  WriteTrackState(window, state);
  ReleaseCapture();
  if (state & TS_REPEATING) {
    KillTimer(window, kRepeatTimer);
    WriteTrackState(window, ReadTrackState(window) & static_cast<WORD>(~TS_REPEATING));
  }
  if ((state & TS_INSIDE) && !HasStyle(window, IBS_AUTOREPEAT)) {
    if (!NotifyParent(window, kDirectionButtonClicked)) return;
  }
  RedrawButton(window);
}

void MoveStep(HWND window, int x, int y) {
  WORD state = ReadTrackState(window);
  if (!(state & TS_TRACKING)) return;
  RECT client;
  GetClientRect(window, &client);
  POINT point = {x, y};
  bool inside = PtInRect(&client, point) != FALSE;
  if (inside == ((state & TS_INSIDE) != 0)) return;
  WriteTrackState(window, inside ? (state | TS_INSIDE) : (state & static_cast<WORD>(~TS_INSIDE)));
  RedrawButton(window);
}

void AbortPress(HWND window) {
  WORD state = ReadTrackState(window);
  if (state & TS_REPEATING) {
    KillTimer(window, kRepeatTimer);
    state &= static_cast<WORD>(~TS_REPEATING);
    WriteTrackState(window, state);
  }
  if (state & TS_TRACKING) {
    WriteTrackState(window, state & static_cast<WORD>(~TS_TRACKING));
    // After a capture loss the capture belongs to another window: leave it.
    if (GetCapture() == window) ReleaseCapture();
  }
}
