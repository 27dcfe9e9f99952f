// Inside controls/: the direction button's paint cache and drawing steps.
#pragma once

#include "controls/controls.h"

// Brushes and pens in the system button colours, shared by every button.
// A member that could not be created is none and simply not used.
struct ButtonPaintCache {
  HBRUSH faceBrush;       // COLOR_BTNFACE
  HBRUSH shadowBrush;     // COLOR_BTNSHADOW
  HBRUSH highlightBrush;  // COLOR_BTNHIGHLIGHT
  HBRUSH halftoneBrush;   // one-pixel checkerboard
  HPEN facePen;
  HPEN shadowPen;
  HPEN highlightPen;
  HPEN framePen;          // COLOR_WINDOWFRAME
};
// Built by a static initialiser at load, deleted by static clean-up at unload.
extern ButtonPaintCache buttonPaintCache;

// Fills `cache` with new objects in the current system colours.
void BuildButtonPaintCache(ButtonPaintCache* cache);
// Deletes every object of `cache` and clears it.
void DeleteButtonPaintCache(ButtonPaintCache* cache);

// The 3D frame (classic or chiseled, as the library settings say).
void DrawButtonFrame(HDC dc, const RECT* rect, bool focusRim, bool down);
// A palette bitmap resource whose ground (the colour of its top-left pixel)
// is `ground` instead; none when it is not a 4- or 8-bit palette bitmap.
HBITMAP LoadBitmapOnGround(HDC dc, HINSTANCE instance, int id, COLORREF ground);
// Copies `bitmap` centred on (centreX, centreY); true when it was drawn.
bool DrawCenteredBitmap(HDC dc, int centreX, int centreY, HBITMAP bitmap);
// The halftone checkerboard 3 pixels inside an inactive button's edge.
void DrawDisabledOverlay(HDC dc, HWND window);
