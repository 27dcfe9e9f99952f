// --params as the tool accepts it. The module reads any text leniently
// (a field that is no number reads as 0, nothing is range-checked), which
// suits a host that stores its own strings; a user who types one wants to
// hear which field is wrong instead.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "text/text.h"

namespace {

struct ParameterField {
  const char* name;
  bool whole;  // a whole number; otherwise a decimal number above 0
  long long low, high;
  const char* range;
};

const ParameterField kFields[5] = {
    {"direction", true, 0, 7, "0..7"},
    {"spacing", false, 0, 0, "inches above 0, such as 0.208"},
    {"depth", true, 0, 10, "0..10"},
    {"brightness", true, 0, 10, "0..10"},
    {"seed", true, INT32_MIN, INT32_MAX, "-2147483648..2147483647"},
};

// The module reads at most this many characters of a decimal field.
const size_t kLongestDecimal = 19;

bool IsDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// "-"? digits, within the field's range.
bool ReadWhole(const std::string& token, const ParameterField& field) {
  const size_t first = token[0] == '-' ? 1 : 0;
  if (!IsDigits(token, first, token.size()) || token.size() > 12) return false;
  const long long value = std::strtoll(token.c_str(), nullptr, 10);
  return value >= field.low && value <= field.high;
}

// digits [. digits], above 0.
bool ReadDecimal(const std::string& token) {
  const size_t dot = token.find('.');
  const size_t whole = dot == std::string::npos ? token.size() : dot;
  if (!IsDigits(token, 0, whole)) return false;
  if (dot != std::string::npos && !IsDigits(token, dot + 1, token.size())) return false;
  if (token.size() > kLongestDecimal) return false;
  return std::strtod(token.c_str(), nullptr) > 0.0;
}

}  // namespace

bool CheckParameterText(const std::string& text, std::string* error) {
  // Fields are separated by blanks, as the module reads them.
  std::vector<std::string> tokens;
  size_t start = text.find_first_not_of(' ');
  while (start != std::string::npos) {
    const size_t end = text.find(' ', start);
    tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? end : text.find_first_not_of(' ', end);
  }
  const std::string shown = "--params \"" + PrintableText(text) + "\"";
  if (tokens.size() != 5) {
    *error = shown + ": needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got " +
             std::to_string(tokens.size());
    return false;
  }
  for (int i = 0; i < 5; ++i) {
    const ParameterField& field = kFields[i];
    const bool good = field.whole ? ReadWhole(tokens[i], field) : ReadDecimal(tokens[i]);
    if (!good) {
      *error = shown + ": " + field.name + " " + PrintableText(tokens[i]) + ": use " +
               (field.whole ? "a whole number in " : "") + field.range;
      return false;
    }
  }
  // What passed must be what the module reads.
  for (int i = 0; i < 5; ++i) {
    if (kFields[i].whole && GetTokenInt(text.c_str(), i) != std::strtoll(tokens[i].c_str(), nullptr, 10)) {
      *error = shown + ": " + kFields[i].name + " " + tokens[i] + " cannot be read";
      return false;
    }
  }
  return true;
}
