// The direction button's window procedure: one flat switch, each message
// handed to a small handler.
#include <windowsx.h>

#include "controls/direction_button_window.h"

namespace {

// Turns window messages into button behaviour. The handlers keep nothing themselves: the press and
// the check live in the window's extra bytes, which OnPaint reads back. Mouse and space bar share
// PressStep and ReleaseStep, while disabling, destruction and a lost capture go through AbortPress
// and end the press without a click. RedrawButton paints at once, so a handler must store its new
// state before calling it.
LRESULT OnDestroy(HWND window) {
  // No repaint: the window is going away.
  AbortPress(window);
  return 0;
}

LRESULT OnFocusChange(HWND window) {
  if (!IsInactiveButton(window) && HasStyle(window, WS_TABSTOP)) RedrawButton(window);
  return 0;
}

// AbortPress does not repaint, so the one redraw at the end shows both the released and the
// disabled look.
LRESULT OnEnable(HWND window, WPARAM enable) {
  if (!enable) AbortPress(window);
  DefWindowProcA(window, WM_ENABLE, enable, 0);
  RedrawButton(window);
  return 0;
}

// The default procedure stores the text first; the repaint then finds the new one.
LRESULT OnSetText(HWND window, LPARAM text) {
  DefWindowProcA(window, WM_SETTEXT, 0, text);
  RedrawButton(window);
  return 0;
}

LRESULT OnPaint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (dc) {
    RECT client;
    GetClientRect(window, &client);
    // Both bits are needed: TS_INSIDE stays set after a finished press, and TS_TRACKING alone
    // means the pointer has left.
    const WORD pressedBits = TS_TRACKING | TS_INSIDE;
    bool pressed = (ReadTrackState(window) & pressedBits) == pressedBits;
    PaintDirectionButton(dc, window, &client, GetWindowWord(window, kCheckStateOffset), pressed);
  }
  EndPaint(window, &paint);
  return 0;
}

LRESULT OnEraseBackground(HWND window, HDC dc) {
  RECT client;
  GetClientRect(window, &client);
  FillFromParentColor(window, dc, &client);
  return 1;
}

LRESULT OnSetFont(HWND window, WPARAM font, LPARAM redraw) {
  SetWindowLongA(window, kFontSlotOffset, static_cast<LONG>(font));
  if (redraw) InvalidateRect(window, nullptr, TRUE);
  return 0;
}

// Only the low word counts: 0x20001 equals a stored 1 and repaints nothing. Inactive buttons take
// the check too.
LRESULT OnSetCheck(HWND window, WPARAM wParam) {
  WORD checkState = LOWORD(wParam);
  if (checkState == GetWindowWord(window, kCheckStateOffset)) return 0;
  SetWindowWord(window, kCheckStateOffset, checkState);
  RedrawButton(window);
  return 0;
}

// Keydowns repeated while space is held do nothing, because PressStep returns once TS_TRACKING is
// set.
LRESULT OnKeyDown(HWND window, WPARAM key) {
  if (key == VK_SPACE && !IsInactiveButton(window)) PressStep(window);
  return 0;
}

LRESULT OnKeyUp(HWND window, WPARAM key) {
  if (key == VK_SPACE) ReleaseStep(window);
  return 0;
}

LRESULT OnTimer(HWND window) {
  if (!IsInactiveButton(window)) NotifyParent(window, kDirectionButtonClicked);
  return 0;
}

// Starts no press, so the button-up that follows finds no TS_TRACKING and adds no click.
LRESULT OnDoubleClick(HWND window) {
  if (!IsInactiveButton(window)) NotifyParent(window, kDirectionButtonDoubleClicked);
  return 0;
}

// A press that loses the capture to another window ends without a click;
// otherwise an auto-repeat button would go on repeating.
LRESULT OnCaptureChanged(HWND window) {
  if (!(ReadTrackState(window) & TS_TRACKING)) return 0;
  AbortPress(window);
  RedrawButton(window);
  return 0;
}

}  // namespace

LRESULT CALLBACK DirectionButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY: return OnDestroy(window);
    case WM_SETFOCUS: return OnFocusChange(window);
    case WM_KILLFOCUS: return OnFocusChange(window);
    case WM_ENABLE: return OnEnable(window, wParam);
    case WM_SETTEXT: return OnSetText(window, lParam);
    case WM_PAINT: return OnPaint(window);
    case WM_ERASEBKGND: return OnEraseBackground(window, reinterpret_cast<HDC>(wParam));
    case WM_SETFONT: return OnSetFont(window, wParam, lParam);
    // Claims the arrow keys, which a dialog would otherwise use to move the focus.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case BM_SETCHECK: return OnSetCheck(window, wParam);
    case BM_SETSTATE: return OnSetCheck(window, wParam);
    case WM_USER + 1: return OnSetCheck(window, wParam);
    case WM_USER + 3: return OnSetCheck(window, wParam);
    case WM_KEYDOWN: return OnKeyDown(window, wParam);
    case WM_KEYUP: return OnKeyUp(window, wParam);
    case WM_TIMER: return OnTimer(window);
    case WM_MOUSEMOVE: MoveStep(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
    case WM_LBUTTONDOWN: PressStep(window); return 0;
    case WM_LBUTTONUP: ReleaseStep(window); return 0;
    case WM_LBUTTONDBLCLK: return OnDoubleClick(window);
    case WM_CAPTURECHANGED: return OnCaptureChanged(window);
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}
