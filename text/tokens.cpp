// Blank-separated tokens, integers and real numbers.
#include <cstdint>
#include <cstring>

#include "hostframe/hostframe.h"
#include "text/text.h"

namespace {
const unsigned kBlank = 32, kQuote = 34, kMinus = 45;
const size_t kRealTokenCapacity = 19;  // bytes; the copy holds a terminator more
}  // namespace

// Codes 1 to 32 all count as blank here, so tabs and line breaks are skipped too, while FindToken
// ends a token only at a space or closing quote.
const char* SkipBlanks(const char* p) {
  if (!p) return nullptr;
  while (*p != '\0' && CharCode(p) <= kBlank) p = NextChar(p);
  return p;
}

const char* FindChar(const char* p, unsigned character) {
  if (!p) return nullptr;
  for (; *p != '\0'; p = NextChar(p))
    if (CharCode(p) == character) return p;
  return nullptr;
}

int32_t ParseInt(const char* p) {
  if (!p || *p == '\0') return 0;
  uint32_t value = 0;  // unsigned, so that an overflowing run wraps modulo 2^32
  bool negative = false;
  for (; *p != '\0'; p = NextChar(p)) {
    const unsigned code = CharCode(p);
    if (code == kMinus) {
      negative = true;
    } else if (code >= '0' && code <= '9') {
      // For "-12 7" this gives 1, then 12; the space ends the run and the result is -12.
      value = value * 10u + (code - '0');
    } else if (code >= kBlank) {
      break;
    }
  }
  // Negating while unsigned lets "-2147483648" reach the lowest int32_t without signed overflow.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

const char* FindToken(const char* text, int index) {
  if (!text) return nullptr;
  const char* p = SkipBlanks(text);
  for (int passed = 0; passed < index; ++passed) {
    unsigned separator = kBlank;
    if (CharCode(p) == kQuote) {
      separator = kQuote;
      // Step past the opening quote, or FindChar would take it for the closing one.
      ++p;
    }
    const char* end = FindChar(p, separator);
    // No separator means the text ends within this token. Text ending in a separator gives a
    // pointer to the terminator instead, so "a " has an empty token 1.
    if (!end) return nullptr;
    p = SkipBlanks(NextChar(end));
  }
  return p;
}

int32_t GetTokenInt(const char* text, int index, bool* found) {
  if (!text) return 0;
  const char* token = FindToken(text, index);
  if (found) *found = token != nullptr;
  return token ? ParseInt(token) : 0;
}

double GetTokenReal(const char* text, int index, bool* found) {
  if (!text) return 0.0;
  const char* token = FindToken(text, index);
  if (found) *found = token != nullptr;
  if (!token) return 0.0;
  // The token up to its first blank, cut to the copy's capacity without
  // splitting a double-byte character.
  char copy[kRealTokenCapacity + 1];
  size_t length = 0;
  for (const char* p = token; *p != '\0' && CharCode(p) != kBlank;) {
    const char* next = NextChar(p);
    const size_t bytes = static_cast<size_t>(next - p);
    // With 18 bytes held, a two-byte character would make 20, so it is left off whole.
    if (length + bytes > kRealTokenCapacity) break;
    std::memcpy(copy + length, p, bytes);
    length += bytes;
    p = next;
  }
  copy[length] = '\0';
  return AsciiFixed(copy);
}
