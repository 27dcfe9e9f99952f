// PaintDirectionButton: background, picture, text, frame and overlay of one
// direction button, in that order.
#include "controls/button_painting.h"

namespace {

const int kTextLength = 260;  // at most 259 characters and the terminator
const int kTextLeft = 6;
const int kPushShift = 2;      // a pushed-in face moves its picture right and down
const int kTextPictureInset = 16;
const int kIconHalf = 16;      // a 32 x 32 icon centred on the point

// What one paint derives from the button.
struct ButtonLook {
  DWORD style;
  bool active;
  bool down;
  bool focusRim;
};

ButtonLook LookOf(HWND window, WORD checkState, bool pressed) {
  ButtonLook look;
  look.style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  look.active = (look.style & kDirectionButtonInactiveMask) == 0;
  bool focused = GetFocus() == window;
  look.down = checkState != 0 || (pressed && focused);
  look.focusRim = focused && (look.style & WS_TABSTOP) != 0;
  return look;
}

bool Has(const ButtonLook& look, DWORD style) { return (look.style & style) != 0; }

// Pushed-in look: a down, active, non-flat button.
bool PushedIn(const ButtonLook& look) { return look.down && look.active && !Has(look, IBS_FLAT); }

void FillBrush(HDC dc, const RECT* rect, HBRUSH brush) {
  if (brush) FillRect(dc, rect, brush);
}

void DrawBackground(HDC dc, HWND window, const RECT* client, const ButtonLook& look) {
  if (Has(look, IBS_NOFACE)) {
    if (look.active) FillFromParentColor(window, dc, client);
    return;
  }
  FillBrush(dc, client, PushedIn(look) ? buttonPaintCache.highlightBrush : buttonPaintCache.faceBrush);
}

// The pushed-in face is the highlight colour, but the panel's pictures are
// larger than their buttons and would cover it with their light-grey ground:
// a pushed-in button's picture lies on the highlight colour instead, so that
// the checked direction stands out.
bool DrawBitmapPicture(HDC dc, HWND window, POINT centre, bool pushedIn) {
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
  int id = GetDlgCtrlID(window);
  LOGBRUSH highlight = {};
  HBITMAP bitmap = nullptr;
  if (pushedIn && buttonPaintCache.highlightBrush &&
      GetObjectA(buttonPaintCache.highlightBrush, sizeof highlight, &highlight) == sizeof highlight) {
    bitmap = LoadBitmapOnGround(dc, instance, id, highlight.lbColor);
  }
  if (!bitmap) bitmap = LoadBitmapA(instance, MAKEINTRESOURCEA(id));
  if (!bitmap) return false;
  bool drawn = DrawCenteredBitmap(dc, centre.x, centre.y, bitmap);
  DeleteObject(bitmap);
  return drawn;
}

// Icons are loaded shared: nothing to free.
bool DrawIconPicture(HDC dc, HWND window, POINT centre) {
  HMODULE resources = controlLibrarySettings.resourceModule;
  if (!resources) return false;
  HICON icon = nullptr;
  if (GetDlgCtrlID(window) != 0) icon = LoadIconA(resources, MAKEINTRESOURCEA(1));
  WORD iconId = GetWindowWord(window, kIconIdOffset);
  if (!icon && iconId != 0) icon = LoadIconA(resources, MAKEINTRESOURCEA(iconId));
  if (!icon) return false;
  return DrawIcon(dc, centre.x - kIconHalf, centre.y - kIconHalf, icon) != FALSE;
}

void DrawButtonText(HDC dc, HWND window, const RECT* client, const ButtonLook& look, bool pictureShown) {
  HFONT font = controlLibrarySettings.libraryFont;
  if (!font) font = reinterpret_cast<HFONT>(static_cast<LONG_PTR>(GetWindowLongA(window, kFontSlotOffset)));
  if (font) SelectObject(dc, font);
  TEXTMETRICA metrics = {};
  GetTextMetricsA(dc, &metrics);
  char text[kTextLength];
  int length = GetWindowTextA(window, text, kTextLength);
  if (length < 0) length = 0;
  int shift = look.down ? kPushShift : 0;
  int colour = (look.active || pictureShown) ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW;
  int y = shift + (client->bottom - client->top - metrics.tmHeight - metrics.tmInternalLeading + 1) / 2;
  COLORREF previousText = SetTextColor(dc, GetSysColor(colour));
  int previousMode = SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, kTextLeft + shift, y, text, length);
  SetTextColor(dc, previousText);
  SetBkMode(dc, previousMode);
}

void DrawFlatOutline(HDC dc, const RECT* client, bool down) {
  HGDIOBJ previousPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  MoveToEx(dc, client->left, client->top, nullptr);
  LineTo(dc, client->right - 1, client->top);
  LineTo(dc, client->right - 1, client->bottom - 1);
  LineTo(dc, client->left, client->bottom - 1);
  LineTo(dc, client->left, client->top);
  if (previousPen) SelectObject(dc, previousPen);
  if (!down) return;
  RECT inside = *client;
  InflateRect(&inside, -1, -1);
  InvertRect(dc, &inside);
}

}  // namespace

void PaintDirectionButton(HDC dc, HWND window, const RECT* clientRect, WORD checkState, bool pressed) {
  if (!dc || !clientRect) return;
  const RECT& client = *clientRect;
  ButtonLook look = LookOf(window, checkState, pressed);
  DrawBackground(dc, window, &client, look);

  POINT centre;
  centre.x = Has(look, IBS_TEXT) ? client.right - kTextPictureInset : (client.left + client.right + 1) / 2;
  centre.y = (client.top + client.bottom + 1) / 2;
  if (PushedIn(look)) {
    centre.x += kPushShift;
    centre.y += kPushShift;
  }
  // An inactive button greys out a picture it shows: an icon, or a bitmap
  // on a face of its own.
  bool pictureShown;
  if (Has(look, IBS_BITMAP))
    pictureShown = DrawBitmapPicture(dc, window, centre, PushedIn(look)) && !Has(look, IBS_NOFACE);
  else
    pictureShown = DrawIconPicture(dc, window, centre);

  if (Has(look, IBS_TEXT)) DrawButtonText(dc, window, &client, look, pictureShown);

  if (Has(look, IBS_FLAT))
    DrawFlatOutline(dc, &client, look.down);
  else if (!Has(look, IBS_NOFACE))
    DrawButtonFrame(dc, &client, look.focusRim, look.down && look.active);

  if (pictureShown && !look.active && !Has(look, IBS_NOFACE)) DrawDisabledOverlay(dc, window);
}
