// Panel creation: template 101 with the host's font, as a child of the host's window.
#include "panel/panel.h"
#include "panel/panel_state.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

void ForgetSession() {
  panelState.dialogProc = nullptr;
  panelState.record = nullptr;
}

}  // namespace

int CreateParmsPanel(const PanelSetup& setup) {
  if (panelState.window) {
    // One panel per module: the open one is told and stays.
    SendMessageA(panelState.window, WM_USER, 0, 0);
    return 0;
  }
  HINSTANCE module = static_cast<HINSTANCE>(moduleHandle);
  if (!panelState.fxdialogRegistered) {
    RegisterFxDialogClass(module, setup.font);
    panelState.fxdialogRegistered = true;
  }
  panelState.dialogProc = DlgProc;
  // Set before the dialog exists: its WM_INITDIALOG reads it.
  panelState.record = setup.record;

  HGLOBAL block = LoadPanelTemplate(IDD_PARMS_PANEL, setup.fontFace, setup.fontPointSize);
  if (!block) {
    ForgetSession();
    return 0;
  }
  int result = 0;
  if (const void* dialogTemplate = GlobalLock(block)) {
    HWND panel = CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialogTemplate),
                                            setup.parentWindow, DlgProc, 0);
    if (panel) {
      panelState.window = panel;
      SetWindowPos(panel, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
      result = 1;
    }
    GlobalUnlock(block);
  }
  if (!result) ForgetSession();
  GlobalFree(block);
  return result;
}
