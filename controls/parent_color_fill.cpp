// The background a button takes from its parent (WM_CTLCOLORBTN).
#include "controls/controls.h"

namespace {
// Answers 1..21 are a system colour index plus one, not a brush.
const ULONG_PTR kLastColourAnswer = 21;
}  // namespace

void FillFromParentColor(HWND window, HDC dc, const RECT* rect) {
  LRESULT answer = SendMessageA(GetParent(window), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                reinterpret_cast<LPARAM>(window));
  ULONG_PTR value = static_cast<ULONG_PTR>(answer);
  if (value == 0) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    FillRect(dc, rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  } else if (value <= kLastColourAnswer) {
    HBRUSH brush = CreateSolidBrush(GetSysColor(static_cast<int>(value - 1)));
    if (!brush) return;
    FillRect(dc, rect, brush);
    DeleteObject(brush);
  } else {
    FillRect(dc, rect, reinterpret_cast<HBRUSH>(answer));
  }
}
