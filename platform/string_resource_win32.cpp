// String resources of the module, and the system's formatter.
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/string_format.h"

int LoadStringResource(unsigned id, char* buffer, int bufferSize) {
  if (!buffer || bufferSize < 1) return 0;
  // LoadStringA returns 0 for an id it cannot find; clearing first means the caller still gets a
  // terminated, empty text then.
  buffer[0] = '\0';
  return LoadStringA(static_cast<HINSTANCE>(moduleHandle), id, buffer, bufferSize);
}

void FormatText(char* block, uint32_t, const char* format, va_list arguments) {
  wvsprintfA(block, format, arguments);
}
