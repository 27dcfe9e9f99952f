// Public face of controls/: the module's small control library and its
// direction button class "tvxicon".
#pragma once

#include <windows.h>

// Module-wide settings of the control library.
struct ControlLibrarySettings {
  HFONT libraryFont;        // font of IBS_TEXT buttons; none: the window's own font
  HMODULE resourceModule;   // where icons are loaded from in icon mode
  bool chiseledFrame;       // false: classic frame; true: the two-tone chiseled frame
};
extern ControlLibrarySettings controlLibrarySettings;

// Sets the library font, the resource module (module itself when none is
// given) and the frame style; returns 1.
int SetupControlLibrary(HINSTANCE module, HFONT font, HMODULE resourceModule, bool chiseledFrame);

// ---- Direction button "tvxicon" ----

// Control styles (low word of the window style).
enum : DWORD {
  IBS_INERT = 0x0001,         // takes no input, drawn inactive
  IBS_NOFACE = 0x0002,        // no face, frame or overlay; active: parent's colour behind
  IBS_BITMAP = 0x0004,        // picture: the bitmap named by the control identifier; else an icon
  IBS_CLICKONPRESS = 0x0008,  // the click completes on the press
  IBS_TEXT = 0x0010,          // window text at the left, picture near the right edge
  IBS_AUTOREPEAT = 0x0040,    // click on the press, then every 100 ms while held
  IBS_FLAT = 0x0100,          // one-pixel black outline; down is drawn inverted
};
// WS_DISABLED or IBS_INERT: the button is inactive.
const DWORD kDirectionButtonInactiveMask = WS_DISABLED | IBS_INERT;

// Window extra bytes of a direction button; other code may use these offsets.
enum {
  kCheckStateOffset = 0,   // 16 bits: non-zero = checked (shown pushed in)
  kFontSlotOffset = 2,     // 32 bits: the font last given with WM_SETFONT
  kTrackStateOffset = 6,   // 16 bits: TS_ bits
  kIconIdOffset = 12,      // 16 bits: icon resource used in icon mode; set by the owner
  kDirectionButtonExtraBytes = 14,
};

// Bits of the trackState word.
enum : WORD {
  TS_TRACKING = 0x1,   // the button holds the capture during a press
  TS_INSIDE = 0x2,     // during a press the pointer is inside the client area
  TS_REPEATING = 0x4,  // the auto-repeat timer runs
};

// Notification codes in the high word of WM_COMMAND's wParam.
enum { kDirectionButtonClicked = 0, kDirectionButtonDoubleClicked = 1 };

extern const char kDirectionButtonClass[];  // "tvxicon"

// Registers "tvxicon" for `module` with CS_DBLCLKS plus `extraClassStyle`;
// the class atom, or 0 on failure (for instance when it is registered already).
ATOM RegisterDirectionButtonClass(HINSTANCE module, UINT extraClassStyle);
BOOL UnregisterDirectionButtonClass(HINSTANCE module);
LRESULT CALLBACK DirectionButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Draws the whole button into dc; `pressed` is TS_TRACKING together with TS_INSIDE.
void PaintDirectionButton(HDC dc, HWND window, const RECT* clientRect, WORD checkState, bool pressed);
// Fills rect with the colour the window's parent answers to WM_CTLCOLORBTN.
void FillFromParentColor(HWND window, HDC dc, const RECT* rect);
