// The --help text: usage.txt with the effect parameters' ranges, defaults
// and direction names filled in from their tables, and the other numeric
// options' ranges from the option table, so that the text never states a
// range of its own.
#include <cstddef>
#include <string>

#include "cli/options.h"
#include "cli/parameters.h"
#include "cli/usage.h"
#include "cli/usage_text.h"
#include "parms/parms.h"
#include "plugin/plugin.h"

namespace {

void ReplaceAll(std::string* text, const std::string& field, const std::string& value) {
  for (size_t at = text->find(field); at != std::string::npos; at = text->find(field, at + value.size()))
    text->replace(at, field.size(), value);
}

}  // namespace

std::string UsageText() {
  std::string text = kUsageText;
  // {--flag range} and {--flag default} for every parameter.
  for (const ParmInfo& parm : kParms) {
    const std::string flag = parm.flag;
    ReplaceAll(&text, "{" + flag + " range}", std::to_string(parm.minimum) + ".." + std::to_string(parm.maximum));
    ReplaceAll(&text, "{" + flag + " default}", std::to_string(parm.defaultValue));
  }
  std::string names;
  for (const DirectionInfo& direction : kDirections) names += std::string(names.empty() ? "" : " ") + direction.name;
  ReplaceAll(&text, "{direction names}", names);
  ReplaceAll(&text, "{direction tokens}", "0.." + std::to_string(kDirectionCount - 1));
  ReplaceAll(&text, "{direction default}", DirectionName(kParms[kParmDirection].defaultValue));
  ReplaceAll(&text, "{--scale range}", std::to_string(kMinCrackScale) + ".." + std::to_string(kMaxCrackScale));
  ReplaceAll(&text, "{auto long side}", std::to_string(kAutoCrackScaleLongSide));
  // {--flag range} of the tool's own numeric options.
  for (size_t open = text.find("{-"); open != std::string::npos; open = text.find("{-", open + 1)) {
    const size_t close = text.find(" range}", open);
    if (close == std::string::npos) break;
    const std::string range = OptionRange(text.substr(open + 1, close - open - 1));
    if (!range.empty()) text.replace(open, close + 7 - open, range);
  }
  return text;
}
