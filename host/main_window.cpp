// The editor window.
#include <cstdio>

#include "host/host.h"

// Points to the command-line switches and returns the usage exit code.
int RunHostApplication(int, wchar_t**) {
  std::fputs("crazelhost: the editor window is not built yet; use /apply, /query or /register\n", stderr);
  return kExitUsage;
}
