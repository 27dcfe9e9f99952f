// Window data access and notifications of the direction button.
#include "controls/direction_button_window.h"

WORD ReadTrackState(HWND window) { return GetWindowWord(window, kTrackStateOffset); }

void WriteTrackState(HWND window, WORD trackState) { SetWindowWord(window, kTrackStateOffset, trackState); }

bool HasStyle(HWND window, DWORD style) {
  return (static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & style) != 0;
}

bool IsInactiveButton(HWND window) { return HasStyle(window, kDirectionButtonInactiveMask); }

void RedrawButton(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

bool NotifyParent(HWND window, int code) {
  WPARAM idAndCode = MAKEWPARAM(GetDlgCtrlID(window), code);
  HWND parent = GetParent(window);
  if (parent) SendMessageA(parent, WM_COMMAND, idAndCode, reinterpret_cast<LPARAM>(window));
  // The parent may have destroyed the button while handling the click.
  return IsWindow(window) != FALSE;
}
