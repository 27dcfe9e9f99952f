// A small host for the panel tests: the module loaded as a host loads it, a
// top-level dialog with the child window the panel lives in, and the context
// record the host passes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "contract/fx_records.h"

struct CrazelModule {
  HMODULE handle;
  int (*beginParms)(FXParmsContext*, const char*);
  char* (*getParms)(FXParmsContext*);
  int (*endParms)(FXParmsContext*);
  DLGPROC dlgProc;
  bool fxdialogAtLoad;  // "fxdialog" was registered right after loading
};
// Loaded once for the whole test program (the panel state lives as long as
// the module does).
const CrazelModule& Crazel();

struct TestHost {
  HWND dialog = nullptr;  // the host's effect dialog, top level
  HWND parent = nullptr;  // its child window, the panel's parent
  HFONT font = nullptr;
  FXParmsContext context{};
};
// The one host dialog of the test program, opened at the first call with a
// font of its own (closing a top-level window under Wine without a window
// manager waits for it, so it is opened once). Its context is reset to a
// fresh record's worth of fields on every call.
TestHost& Host();
// The host's font face and point size.
extern const char* const kHostFace;
const WORD kHostPointSize = 10;
// The background of the host's child window, 0xRRGGBB: the button face with
// its lowest blue bit flipped, so that it looks the same and tells apart.
uint32_t HostParentColour();
// The first child of the host's window: the panel when one exists.
HWND PanelOf(const TestHost& host);

// FXGetParms' text, released after copying (the string passes to the host).
std::string SessionText(FXParmsContext* context);
std::string WindowText(HWND window);
void PumpMessages();
// GDI handles that can still be had: solid brushes made until the system
// refuses, then deleted.
int FreeGdiSlots();

// Writes 0x00RRGGBB pixels, top row first, as an uncompressed PNG.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);
// The window's client area as it is on the screen.
std::vector<uint32_t> CaptureWindow(HWND window, int* width, int* height);
