// The direction button's picture and the overlay of an inactive button.
#include <cstdint>
#include <cstring>
#include <vector>

#include "controls/button_painting.h"

namespace {
// Destination OR pattern.
const DWORD kPatternOrDestination = 0x00FA0089;
// As the text colour during a blit, red would show only where a source bitmap is monochrome;
// colour bitmaps keep their own colours.
const COLORREF kPureRed = RGB(255, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
}  // namespace

// Loads a 4 or 8 bit uncompressed bitmap resource and swaps its background for ground, so that the
// picture blends with the surface it is drawn on. The colour of the top-left pixel counts as
// background, and the change is made in the colour table, not in the pixels. Returns null when the
// resource is absent or fails a check; otherwise the caller owns the bitmap and must delete it.
HBITMAP LoadBitmapOnGround(HDC dc, HINSTANCE instance, int id, COLORREF ground) {
  HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  const uint8_t* resource = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  DWORD size = found ? SizeofResource(instance, found) : 0;
  if (!resource || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER header;
  std::memcpy(&header, resource, sizeof header);
  int bits = header.biBitCount;
  if (header.biSize != sizeof header || header.biCompression != BI_RGB || (bits != 4 && bits != 8) ||
      header.biWidth <= 0 || header.biHeight <= 0 || header.biWidth > 4096 || header.biHeight > 4096) {
    return nullptr;
  }
  DWORD colours = header.biClrUsed ? header.biClrUsed : (1u << bits);
  // Rows are padded to 4 bytes: 18 pixels at 4 bits are 72 bits, (72 + 31) / 32 gives 3, so 12
  // bytes.
  DWORD stride = ((static_cast<DWORD>(header.biWidth) * bits + 31) / 32) * 4;
  DWORD pixelsAt = header.biSize + colours * sizeof(RGBQUAD);
  if (colours > (1u << bits) || pixelsAt + stride * static_cast<DWORD>(header.biHeight) > size) return nullptr;
  // Resource memory is read-only, so the colour table is edited in a copy.
  std::vector<uint8_t> copy(resource, resource + size);
  // Rows are stored bottom up: the top-left pixel starts the last row.
  uint8_t first = copy[pixelsAt + stride * static_cast<DWORD>(header.biHeight - 1)];
  // At 4 bits the left pixel is the high half of the byte: 0x7C gives index 7.
  DWORD groundIndex = bits == 4 ? first >> 4 : first;
  if (groundIndex >= colours) return nullptr;
  RGBQUAD* table = reinterpret_cast<RGBQUAD*>(copy.data() + header.biSize);
  RGBQUAD old = table[groundIndex];
  // Duplicates of the background colour in the table change too, since pixels may use another
  // index for the same colour.
  for (DWORD i = 0; i < colours; ++i) {
    if (table[i].rgbRed == old.rgbRed && table[i].rgbGreen == old.rgbGreen && table[i].rgbBlue == old.rgbBlue) {
      table[i].rgbRed = GetRValue(ground);
      table[i].rgbGreen = GetGValue(ground);
      table[i].rgbBlue = GetBValue(ground);
    }
  }
  const BITMAPINFO* info = reinterpret_cast<const BITMAPINFO*>(copy.data());
  return CreateDIBitmap(dc, &header, CBM_INIT, copy.data() + pixelsAt, info, DIB_RGB_COLORS);
}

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

// ORs the halftone brush over the client area less 3 pixels per side; a 30 x 30 button gets 24 x
// 24 from (3, 3). Where the pattern is white the result is white, and where it is black the
// picture stays.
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
