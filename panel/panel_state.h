// Module-wide state of the panel, shared by the files of panel/ only.
#pragma once

#include <windows.h>

#include "contract/fx_records.h"

struct PanelState {
  HWND window;                // the panel while it exists
  DLGPROC dialogProc;         // DlgProc while a panel exists
  FXParms* record;            // the session's record while a panel exists, else none
  bool fxdialogRegistered;    // the first panel registered "fxdialog" with the host's font
};
extern PanelState panelState;
