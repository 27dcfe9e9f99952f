// Shared scaffolding of the control tests: a recording parent window,
// buttons, a message pump, 32-bit canvases and the GDI slot count.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "controls/controls.h"

// One WM_COMMAND the parent received.
struct CommandRecord {
  int id;
  int code;
  HWND sender;
};

// What the parent does when a button notifies it.
enum class ClickReaction { None, DisableSender, DestroySender };

// How the parent answers WM_CTLCOLORBTN.
enum class ColourAnswer { Default, Value };

struct ParentScript {
  ClickReaction reaction;
  ColourAnswer colourAnswer;
  LRESULT colourValue;  // returned when colourAnswer is Value
};

extern std::vector<CommandRecord> parentCommands;
extern ParentScript parentScript;

// Registers "tvxicon" (this executable's instance) and the parent class once.
void EnsureTestClasses();
// Resets the parent's script and record.
void ResetParent();
// The visible topmost window without frame (400 x 300 near the bottom right) that
// every test's windows live in. It is made once and kept: hiding a top-level
// window costs seconds under Wine.
HWND TestParent();
// Destroys the parent's child windows, releases the capture and resets the parent.
void ClearTestParent();
HWND CreateButton(HWND parent, DWORD style, int id, int x, int y, int width, int height, const char* text = "");
// Handles queued and sent messages for about `milliseconds` (0: what is pending).
void PumpMessages(DWORD milliseconds);

// A memory dc holding a top-down 32-bit DIB section.
struct Canvas {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previousBitmap;
  uint32_t* bits;
  int width;
  int height;
};
Canvas CreateCanvas(int width, int height);
void DeleteCanvas(Canvas* canvas);
void FillCanvas(const Canvas& canvas, COLORREF colour);
COLORREF CanvasPixel(const Canvas& canvas, int x, int y);
// Copies the window's client area, as drawn on the screen, into the canvas.
void CopyWindowToCanvas(HWND window, const Canvas& canvas);

// How many more GDI objects the process could create now: solid brushes are
// created until the system refuses, counted and deleted.
int CountFreeGdiSlots();
