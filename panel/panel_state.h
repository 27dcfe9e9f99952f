// Module-wide state of the panel, shared by the files of panel/ only.
#pragma once

#include <windows.h>

struct PanelState {
  HWND window;                // the panel while it exists
  DLGPROC dialogProc;         // DlgProc while a panel exists
  bool fxdialogRegistered;    // the first panel registered "fxdialog" with the host's font
};
extern PanelState panelState;
