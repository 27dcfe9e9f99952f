// Formatted texts from the module's string resources.
#include "platform/platform.h"
#include "platform/string_format.h"

// Loads the string before allocating, so a missing id gives null with nothing to release;
// otherwise the caller frees the returned block with FreeBlock.
char* FormatStringResource(uint32_t size, unsigned id, ...) {
  char format[256];
  if (LoadStringResource(id, format, sizeof format) == 0) return nullptr;
  char* block = static_cast<char*>(AllocBlock(size));
  if (!block) return nullptr;
  va_list arguments;
  va_start(arguments, id);
  FormatText(block, size, format, arguments);
  va_end(arguments);
  return block;
}
