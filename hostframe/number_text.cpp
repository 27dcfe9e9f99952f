// Real numbers to text and back, with the same bytes on every build: this file
// settles what text is a number and which form is written; the conversions
// themselves are exact (number_conversion.h), so every build gives the same
// value for a text and the same text for a value.
#include <cmath>
#include <cstring>
#include <limits>

#include "hostframe/hostframe.h"
#include "hostframe/number_conversion.h"

namespace {

const int kTextCapacity = 19;  // characters; the buffer holds a terminator more

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Writes `text` of `length` characters and a terminator; returns buffer.
char* Store(char* buffer, const char* text, size_t length) {
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return buffer;
}

// Value of an out-of-range decimal: overflow or underflow, told apart by the
// position of the first significant digit.
double OutOfRange(const char* digits, const char* end, bool negative) {
  long exponent = 0;  // decimal exponent of the first significant digit, roughly
  bool seenPoint = false, significant = false;
  const char* p = digits;
  for (; p < end && (IsDigit(*p) || *p == '.'); ++p) {
    if (*p == '.') { seenPoint = true; continue; }
    if (!significant && *p == '0') { if (seenPoint) --exponent; continue; }
    significant = true;
    if (!seenPoint) ++exponent;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    long value = 0;
    for (; p < end && IsDigit(*p); ++p)
      if (value < 1000000) value = value * 10 + (*p - '0');
    exponent += negativeExponent ? -value : value;
  }
  double magnitude = significant && exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

double AsciiFixed(char* text) {
  if (!text) return 0.0;
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  int mantissaDigits = 0;
  while (IsDigit(*p)) ++p, ++mantissaDigits;
  if (*p == '.') {
    const char* afterPoint = p + 1;
    while (IsDigit(*afterPoint)) ++afterPoint, ++mantissaDigits;
    if (mantissaDigits > 0) p = afterPoint;
  }
  if (mantissaDigits == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  double value = 0.0;
  switch (ReadDecimal(digits, p, &value)) {
    case DecimalRead::kOutOfRange: return OutOfRange(digits, p, negative);
    case DecimalRead::kFailed: return 0.0;
    case DecimalRead::kRead: break;
  }
  return negative ? -value : value;
}

char* FixedAscii(double value, char* buffer, int places) {
  if (!buffer) return buffer;
  if (places < 0) places = 0;
  if (std::isnan(value)) return Store(buffer, "0", 1);
  // Infinities are written as numbers that read back as infinities.
  if (std::isinf(value)) return value > 0 ? Store(buffer, "1e999", 5) : Store(buffer, "-1e999", 6);
  char text[kNumberTextRoom];
  int length = WriteDecimal(value, DecimalForm::kFixed, places, text);
  if (length >= 0 && length <= kTextCapacity) return Store(buffer, text, static_cast<size_t>(length));
  // Too long for the buffer: the most precise exponent form that fits.
  for (int precision = kTextCapacity; precision >= 0; --precision) {
    length = WriteDecimal(value, DecimalForm::kScientific, precision, text);
    if (length >= 0 && length <= kTextCapacity) return Store(buffer, text, static_cast<size_t>(length));
  }
  return Store(buffer, "0", 1);
}
