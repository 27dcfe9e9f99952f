// The parameter string as the tool and the web page take it from a user:
// every field a plain number in its parameter's range, and so read by the
// module as written.
#include <cstdint>
#include <cstring>

#include "parms/parms.h"
#include "text/text.h"

namespace {

// The longest whole-number field: a minus and ten digits.
const size_t kLongestWhole = 11;
// The module reads at most this many characters of a decimal field.
const size_t kLongestDecimal = 19;

struct Field {
  const char* start;
  size_t length;
};

// A message built in the caller's buffer, cut where it runs out.
struct Message {
  char* at;
  char* end;  // the byte kept for the terminator
};

void Append(Message* message, const char* text) {
  while (*text && message->at < message->end) *message->at++ = *text++;
  *message->at = '\0';
}

void AppendNumber(Message* message, long long value) {
  char digits[24];
  char* p = digits + sizeof digits;
  *--p = '\0';
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (value < 0) *--p = '-';
  Append(message, p);
}

// The field as a message shows it: printable ASCII as it is (a backslash
// and a quote escaped), other bytes as \xhh, a long field cut.
void AppendField(Message* message, const Field& field) {
  const size_t longest = kParmTextShownField;
  const size_t shown = field.length < longest ? field.length : longest;
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char byte = static_cast<unsigned char>(field.start[i]);
    static const char kHex[] = "0123456789abcdef";
    char piece[5] = {static_cast<char>(byte), '\0'};
    if (byte == '\\' || byte == '"') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(byte);
    } else if (byte < 0x20 || byte > 0x7e) {
      const char escaped[5] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15], '\0'};
      std::memcpy(piece, escaped, sizeof piece);
    }
    Append(message, piece);
  }
  if (shown < field.length) Append(message, "...");
}

bool IsDigits(const char* from, const char* to) {
  if (from >= to) return false;
  for (const char* p = from; p < to; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// "-"? digits, and in the field's range.
bool ReadWhole(const Field& field, const ParmInfo& parm, int32_t rangeStart) {
  const char* digits = field.start + (field.start[0] == '-' ? 1 : 0);
  if (!IsDigits(digits, field.start + field.length) || field.length > kLongestWhole) return false;
  long long value = 0;
  for (const char* p = digits; p < field.start + field.length; ++p) value = value * 10 + (*p - '0');
  if (digits != field.start) value = -value;
  return value >= static_cast<long long>(parm.minimum) - rangeStart &&
         value <= static_cast<long long>(parm.maximum) - rangeStart;
}

// digits [. digits], of a length the module reads whole.
bool IsDecimal(const char* start, size_t length) {
  const char* end = start + length;
  const char* dot = static_cast<const char*>(std::memchr(start, '.', length));
  if (!IsDigits(start, dot ? dot : end)) return false;
  if (dot && !IsDigits(dot + 1, end)) return false;
  return length <= kLongestDecimal;
}

// The same field with a comma for the point is a decimal.
bool IsCommaDecimal(const Field& field) {
  char copy[kLongestDecimal + 1];
  if (field.length > kLongestDecimal) return false;
  std::memcpy(copy, field.start, field.length);
  char* comma = static_cast<char*>(std::memchr(copy, ',', field.length));
  if (!comma) return false;
  *comma = '.';
  return IsDecimal(copy, field.length);
}

// Splits `text` at blanks, as the module separates its tokens; returns the
// number of fields, counting past `room`.
int SplitFields(const char* text, Field* fields, int room) {
  int count = 0;
  const char* p = text;
  for (;;) {
    while (*p == ' ') ++p;
    if (!*p) return count;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (count < room) fields[count] = {start, static_cast<size_t>(p - start)};
    ++count;
  }
}

// The message for a field that is no number in its range.
void DescribeBadField(Message* message, const Field& field, const ParmInfo& parm, int32_t rangeStart) {
  Append(message, parm.flag + 2);  // the option's name: "--spacing" is "spacing"
  Append(message, " ");
  AppendField(message, field);
  if (parm.textForm == kTextScaled) {
    if (!IsCommaDecimal(field)) {
      Append(message, ": use inches above 0, such as 0.208");
      return;
    }
    Append(message, ": use a decimal point, as in ");
    char* suggestion = message->at;
    AppendField(message, field);
    for (char* p = suggestion; p < message->at; ++p)
      if (*p == ',') *p = '.';
    return;
  }
  Append(message, ": use a whole number in ");
  AppendNumber(message, static_cast<long long>(parm.minimum) - rangeStart);
  Append(message, "..");
  AppendNumber(message, static_cast<long long>(parm.maximum) - rangeStart);
}

}  // namespace

bool CheckParmText(const char* text, char* message, int messageSize) {
  char unused[1];
  Message out = {unused, unused};
  if (message && messageSize > 0) out = {message, message + messageSize - 1};
  *out.at = '\0';
  if (!text) text = "";
  Field fields[kParmCount];
  const int count = SplitFields(text, fields, kParmCount);
  if (count != kParmCount) {
    Append(&out, "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got ");
    AppendNumber(&out, count);
    return false;
  }
  for (int i = 0; i < kParmCount; ++i) {
    const ParmInfo& parm = kParms[i];
    // The direction's field counts from the first direction, as it is written.
    const int32_t rangeStart = parm.textForm == kTextFromFirst ? parm.minimum : 0;
    const bool good = parm.textForm == kTextScaled
                          ? IsDecimal(fields[i].start, fields[i].length) && GetTokenReal(text, i) > 0.0
                          : ReadWhole(fields[i], parm, rangeStart);
    if (!good) {
      DescribeBadField(&out, fields[i], parm, rangeStart);
      return false;
    }
  }
  return true;
}
