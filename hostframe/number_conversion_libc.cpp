// Exact conversions by the C library, for a C++ library without floating-point
// <charconv>. This C library's strtod and printf round correctly (ties to even)
// and always use the C locale's decimal point, so the text and the values are
// those of the <charconv> builds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostframe/number_conversion.h"

DecimalRead ReadDecimal(const char* begin, const char* end, double* value) {
  // strtod reads more forms than the caller accepts (hexadecimal, "inf"), so
  // it gets exactly the checked text, terminated.
  const size_t length = static_cast<size_t>(end - begin);
  char local[128];
  char* copy = length < sizeof local ? local : static_cast<char*>(std::malloc(length + 1));
  if (!copy) return DecimalRead::kFailed;
  std::memcpy(copy, begin, length);
  copy[length] = '\0';
  char* stop = nullptr;
  *value = std::strtod(copy, &stop);
  const bool whole = stop == copy + length;
  if (copy != local) std::free(copy);
  // Overflow already gives infinity and underflow zero, the values the caller
  // would choose for an out-of-range text; subnormals are read as values.
  return whole ? DecimalRead::kRead : DecimalRead::kFailed;
}

int WriteDecimal(double value, DecimalForm form, int precision, char* text) {
  const int length = std::snprintf(text, kNumberTextRoom, form == DecimalForm::kFixed ? "%.*f" : "%.*e", precision, value);
  if (length < 0 || length >= kNumberTextRoom) return -1;
  return length;
}
