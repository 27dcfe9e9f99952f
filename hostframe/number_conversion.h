// The exact decimal conversions under the number text, one file per C++
// library: <charconv> where the library has it for floating point, the C
// library's strtod and snprintf (correctly rounded there) where it has not.
#pragma once

enum class DecimalRead { kRead, kOutOfRange, kFailed };
enum class DecimalForm { kFixed, kScientific };

// Room for any text WriteDecimal is asked for by the number text.
enum { kNumberTextRoom = 512 };

// Reads the unsigned decimal [begin, end) (digits[.digits][(e|E)[+|-]digits],
// already checked) as the nearest double. kOutOfRange when it overflows or
// underflows to zero; the caller decides the value then.
DecimalRead ReadDecimal(const char* begin, const char* end, double* value);

// Writes a finite value with `precision` places (fixed) or `precision` digits
// after the point of the mantissa (scientific, exponent of at least two
// digits), rounded exactly, ties to even, into `text` (kNumberTextRoom bytes,
// no terminator needed). Returns the length, or -1 when it does not fit.
int WriteDecimal(double value, DecimalForm form, int precision, char* text);
