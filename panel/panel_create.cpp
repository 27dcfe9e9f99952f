// Panel creation: template 101 with the host's font, as a child of the host's window.
#include "panel/panel.h"
#include "panel/panel_state.h"
#include "plugin/plugin.h"
#include "resources/resource_ids.h"

int CreateParmsPanel(FXParmsContext* context) {
  if (panelState.window) {
    // One panel per module: the open one is told and stays.
    SendMessageA(panelState.window, WM_USER, 0, 0);
    return 0;
  }
  if (!context) return 0;
  HINSTANCE module = static_cast<HINSTANCE>(moduleHandle);
  if (!panelState.fxdialogRegistered) {
    RegisterFxDialogClass(module, context->font);
    panelState.fxdialogRegistered = true;
  }
  panelState.dialogProc = DlgProc;

  HGLOBAL block = LoadPanelTemplate(IDD_PARMS_PANEL, context->fontFace, context->fontPointSize);
  if (!block) {
    panelState.dialogProc = nullptr;
    return 0;
  }
  int result = 0;
  if (const void* dialogTemplate = GlobalLock(block)) {
    HWND panel = CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialogTemplate),
                                            static_cast<HWND>(context->parentWindow), DlgProc, 0);
    if (panel) {
      panelState.window = panel;
      SetWindowPos(panel, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
      result = 1;
    }
    GlobalUnlock(block);
  }
  if (!result) panelState.dialogProc = nullptr;
  GlobalFree(block);
  return result;
}
