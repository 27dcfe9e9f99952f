// Placeholder until the parameter panel lands.
#include "panel/panel.h"
#include "plugin/plugin.h"

int CreateParmsPanel(FXParmsContext*) { return 0; }

int DestroyParmsPanel(FXParmsContext* context) {
  // Clearing the pointer after the free makes a second call with the same context free nothing.
  if (context && context->parms) {
    FreeBlock(context->parms);
    context->parms = nullptr;
  }
  return 1;
}

extern "C" INT_PTR CALLBACK DlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
