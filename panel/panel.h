// Public face of panel/: the parameter panel inside the host's effect dialog.
#pragma once

#include <windows.h>

#include "plugin/fx_records.h"

// Creates the panel as a child of the context's parent window: 1 or 0.
int CreateParmsPanel(FXParmsContext* context);
// Destroys the panel, unregisters "fxdialog" after the first panel and frees
// the context's record; returns 1.
int DestroyParmsPanel(FXParmsContext* context);

extern "C" INT_PTR CALLBACK DlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
