// The platform's formatter behind FormatStringResource.
#pragma once

#include <cstdarg>
#include <cstdint>

// Formats into `block` of `size` bytes ("%d" a 32-bit integer, "%s" a text).
void FormatText(char* block, uint32_t size, const char* format, va_list arguments);
