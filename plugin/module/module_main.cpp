// Module start-up and shut-down.
#include <windows.h>

#include "plugin/plugin.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      moduleHandle = module;
      RegisterFxDialogClass(module, nullptr);
      break;
    case DLL_PROCESS_DETACH:
      UnregisterFxDialogClass(moduleHandle);
      break;
    default:
      break;
  }
  return TRUE;
}
