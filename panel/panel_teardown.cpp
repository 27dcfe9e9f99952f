// Panel teardown at the end of a parameter session.
#include "panel/panel.h"
#include "panel/panel_state.h"
#include "plugin/plugin.h"

int DestroyParmsPanel(FXParmsContext* context) {
  if (panelState.window) DestroyWindow(panelState.window);
  panelState.window = nullptr;
  panelState.dialogProc = nullptr;
  // Once a panel has run, every teardown takes "fxdialog" away again.
  if (panelState.fxdialogRegistered) UnregisterFxDialogClass(moduleHandle);
  if (context && context->parms) {
    FreeBlock(context->parms);
    context->parms = nullptr;
  }
  return 1;
}
