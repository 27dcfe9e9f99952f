// Public face of panel/: the parameter panel inside the host's effect dialog.
#pragma once

#include <windows.h>

#include <cstddef>

#include "contract/fx_records.h"

// The host's fontFace field: a face name of at most 32 bytes, NUL-terminated
// when shorter.
const size_t kFaceFieldSize = 32;

// ---- Sessions (panel_create.cpp, panel_teardown.cpp) ----
// What a session hands the panel: the record it edits in place (the
// session's, which keeps owning it) and the host's window and dialog font.
struct PanelSetup {
  FXParms* record;
  HWND parentWindow;
  HFONT font;
  const char* fontFace;  // at most kFaceFieldSize bytes
  WORD fontPointSize;
};
// Creates the panel as a child of the host's window: 1 or 0.
int CreateParmsPanel(const PanelSetup& setup);
// Destroys the panel and unregisters "fxdialog" after the first panel; the
// record is the session's to free. Returns 1.
int DestroyParmsPanel();
// The panel while it exists, else none.
HWND ParmsPanelWindow();

// ---- Window class "fxdialog" (fxdialog_class.cpp) ----
// The system dialog class on a light grey background, for this module; it
// also hands `font` to the control library.
int RegisterFxDialogClass(HINSTANCE module, HFONT font);
int UnregisterFxDialogClass(HINSTANCE module);

// ---- The panel's dialog procedure (panel_proc.cpp); DlgProc is exported ----
extern "C" INT_PTR CALLBACK DlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PanelDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Template 101 (panel_template.cpp, template_font.cpp) ----
// A global block (GMEM_ZEROINIT, unlocked) holding a copy of dialog template
// `templateId` with the panel's font in it, or none.
HGLOBAL LoadPanelTemplate(int templateId, const char* faceName, WORD pointSize);
// Rewrites the font block of the DLGTEMPLATE in `dialogTemplate` (templateSize
// bytes used, `capacity` bytes writable) to `pointSize` and `faceName` (at most
// kFaceFieldSize bytes, cut to 31 without splitting a double-byte character of
// `codePage`; a face that does not convert is the empty face), moving the items
// to the 4-byte boundary after the new block. 1, or 0 with nothing written when
// the template is malformed or the result would not fit.
int SetTemplateFont(void* dialogTemplate, size_t templateSize, size_t capacity, const char* faceName,
                    UINT codePage, WORD pointSize);

// ---- Sliders (panel_sliders.cpp) ----
// Line size and tick frequency from the trackbar's template text, then range
// and position; 1, or 0 when the panel has no such control.
int SetupSlider(HWND panel, int controlId, int position, int minimum, int maximum);
// TBM_GETPOS of the trackbar, or 0 when there is no such control.
int GetSliderPos(HWND panel, int controlId);
// Tells the trackbar's parent with WM_COMMAND: code 1 while the thumb is
// dragged (TB_THUMBTRACK), 2 for every other scroll code.
void ForwardSliderScroll(HWND trackbar, int scrollCode);

// ---- Help box (panel_help.cpp) ----
// Shows strings buttonId + 1 (caption) and + 2 (text) in a task-modal box owned
// by the panel's grandparent; the focus goes back where it was. Returns 1.
int ShowPanelHelp(HWND panel, int buttonId);
