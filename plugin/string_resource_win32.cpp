// String resources of the module, and the system's formatter.
#include <windows.h>

#include <cstdarg>

#include "plugin/plugin.h"

// Reads string resources of the module behind moduleHandle and formats them into newly allocated
// blocks. A failed load leaves an empty string and returns 0, which the formatter passes on as
// nullptr without allocating.
int LoadStringResource(unsigned id, char* buffer, int bufferSize) {
  if (!buffer || bufferSize < 1) return 0;
  buffer[0] = '\0';
  return LoadStringA(static_cast<HINSTANCE>(moduleHandle), id, buffer, bufferSize);
}

char* FormatStringResource(uint32_t size, unsigned id, ...) {
  char format[256];
  if (LoadStringResource(id, format, sizeof format) == 0) return nullptr;
  char* block = static_cast<char*>(AllocBlock(size));
  if (!block) return nullptr;
  va_list arguments;
  va_start(arguments, id);
  wvsprintfA(block, format, arguments);
  va_end(arguments);
  return block;
}
