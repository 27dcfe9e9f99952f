// Exact conversions by <charconv>: no locale, the same bytes as the other builds.
#include <charconv>
#include <system_error>

#include "hostframe/number_conversion.h"

// On kOutOfRange, from_chars leaves *value as it was, so the caller picks infinity or zero.
DecimalRead ReadDecimal(const char* begin, const char* end, double* value) {
  // The stop position isn't compared with end, because the text arrives already checked.
  std::from_chars_result result = std::from_chars(begin, end, *value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) return DecimalRead::kOutOfRange;
  if (result.ec != std::errc()) return DecimalRead::kFailed;
  return DecimalRead::kRead;
}

int WriteDecimal(double value, DecimalForm form, int precision, char* text) {
  std::chars_format format = form == DecimalForm::kFixed ? std::chars_format::fixed : std::chars_format::scientific;
  std::to_chars_result result = std::to_chars(text, text + kNumberTextRoom, value, format, precision);
  if (result.ec != std::errc()) return -1;
  // to_chars adds no terminator; the length is how far its end pointer moved from text.
  return static_cast<int>(result.ptr - text);
}
