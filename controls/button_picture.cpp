// The direction button's picture and the overlay of an inactive button.
#include "controls/button_painting.h"

namespace {
// Destination OR pattern.
const DWORD kPatternOrDestination = 0x00FA0089;
const COLORREF kPureRed = RGB(255, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
}  // namespace

bool DrawCenteredBitmap(HDC dc, int centreX, int centreY, HBITMAP bitmap) {
  if (!dc || !bitmap) return false;
  HDC memoryDc = CreateCompatibleDC(dc);
  if (!memoryDc) return false;
  // The text colour only colours the 0 bits of a monochrome bitmap.
  int previousMode = SetBkMode(dc, TRANSPARENT);
  COLORREF previousText = SetTextColor(dc, kPureRed);
  bool drawn = false;
  HGDIOBJ previousBitmap = SelectObject(memoryDc, bitmap);
  BITMAP size;
  if (previousBitmap && GetObjectA(bitmap, sizeof size, &size) == sizeof size) {
    int w = size.bmWidth, h = size.bmHeight;
    drawn = BitBlt(dc, centreX - w / 2, centreY - h / 2, w, h, memoryDc, 0, 0, SRCCOPY) != FALSE;
  }
  if (previousBitmap) SelectObject(memoryDc, previousBitmap);
  SetTextColor(dc, previousText);
  SetBkMode(dc, previousMode);
  DeleteDC(memoryDc);
  return drawn;
}

void DrawDisabledOverlay(HDC dc, HWND window) {
  DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  if (!(style & kDirectionButtonInactiveMask) || !buttonPaintCache.halftoneBrush) return;
  RECT area;
  GetClientRect(window, &area);
  InflateRect(&area, -3, -3);
  if (IsRectEmpty(&area)) return;
  HGDIOBJ previousBrush = SelectObject(dc, buttonPaintCache.halftoneBrush);
  COLORREF previousBack = SetBkColor(dc, kWhite);
  COLORREF previousText = SetTextColor(dc, GetSysColor(COLOR_WINDOWFRAME));
  PatBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, kPatternOrDestination);
  SetTextColor(dc, previousText);
  SetBkColor(dc, previousBack);
  if (previousBrush) SelectObject(dc, previousBrush);
}
