// Panel teardown at the end of a parameter session.
#include "panel/panel.h"
#include "panel/panel_state.h"
#include "platform/platform.h"

int DestroyParmsPanel() {
  if (panelState.window) DestroyWindow(panelState.window);
  panelState.window = nullptr;
  panelState.dialogProc = nullptr;
  panelState.record = nullptr;
  // Once a panel has run, every teardown takes "fxdialog" away again.
  if (panelState.fxdialogRegistered) UnregisterFxDialogClass(static_cast<HINSTANCE>(moduleHandle));
  return 1;
}
