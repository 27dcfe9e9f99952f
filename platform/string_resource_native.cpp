// String resources from the shared string table, and a formatter for the
// "%d" and "%s" conversions the module's format strings use.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/string_format.h"
#include "resources/resources.h"

int LoadStringResource(unsigned id, char* buffer, int bufferSize) {
  if (!buffer || bufferSize < 1) return 0;
  buffer[0] = '\0';
  const char* text = FindStringTableText(id);
  if (!text) return 0;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(bufferSize - 1)) length = static_cast<size_t>(bufferSize - 1);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

void FormatText(char* block, uint32_t size, const char* format, va_list arguments) {
  // Like the system formatter: at most 1024 characters, always terminated.
  std::vsnprintf(block, size < 1025 ? size : 1025, format, arguments);
}
