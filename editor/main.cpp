// crazelhost.exe: the editor window, or scripted mode when the first
// argument is a /command.
#include <objbase.h>
#include <shellapi.h>

#include "editor/host.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return kExitUsage;
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = IsScriptedCommand(argc, argv) ? RunScripted(argc, argv) : RunHostApplication(argc, argv);
  if (SUCCEEDED(com)) CoUninitialize();
  LocalFree(argv);
  return status;
}
