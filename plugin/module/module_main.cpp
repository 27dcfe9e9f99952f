// Module start-up and shut-down.
#include <windows.h>

#include "panel/panel.h"
#include "platform/platform.h"

// Keeps the module's handle for the other sources, registers the fxdialog class at process attach
// and unregisters it at detach.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      moduleHandle = module;
      RegisterFxDialogClass(module, nullptr);
      break;
    case DLL_PROCESS_DETACH:
      UnregisterFxDialogClass(module);
      break;
    default:
      break;
  }
  return TRUE;
}
