// The --help text: usage.txt with the effect parameters' descriptions,
// ranges, defaults and direction names filled in from their tables, and the
// other numeric options' ranges from the option table, so that the text
// never states a range or a parameter's meaning of its own.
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

// A parameter's description as a phrase of its option's entry.
std::string DescriptionPhrase(const ParmInfo& parm) {
  std::string phrase = parm.description;
  if (!phrase.empty() && phrase[0] >= 'A' && phrase[0] <= 'Z') phrase[0] = static_cast<char>(phrase[0] - 'A' + 'a');
  return phrase;
}

// The column an entry's text starts at ("  --flag N    text"), or a plain
// line's indent: where its continuation lines start.
size_t TextColumn(const std::string& line) {
  const size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return 0;
  if (line[indent] != '-') return indent;
  const size_t gap = line.find("  ", indent);
  const size_t text = gap == std::string::npos ? std::string::npos : line.find_first_not_of(' ', gap);
  return text == std::string::npos ? indent : text;
}

// Every line longer than kUsageColumns broken at spaces, its continuations
// starting at its text's column.
std::string WrapLongLines(const std::string& text) {
  std::string wrapped;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    const std::string indent(TextColumn(line), ' ');
    while (line.size() > kUsageColumns) {
      const size_t cut = line.rfind(' ', kUsageColumns);
      if (cut == std::string::npos || cut <= indent.size()) break;
      wrapped += line.substr(0, cut) + "\n";
      line = indent + line.substr(cut + 1);
    }
    wrapped += line;
    if (end < text.size()) wrapped += "\n";
    start = end + 1;
  }
  return wrapped;
}

}  // namespace

std::string UsageText() {
  std::string text = kUsageText;
  // {--flag range} and {--flag default} for every parameter.
  for (const ParmInfo& parm : kParms) {
    const std::string flag = parm.flag;
    ReplaceAll(&text, "{" + flag + " range}", std::to_string(parm.minimum) + ".." + std::to_string(parm.maximum));
    ReplaceAll(&text, "{" + flag + " default}", std::to_string(parm.defaultValue));
    ReplaceAll(&text, "{" + flag + " description}", DescriptionPhrase(parm));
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
  return WrapLongLines(text);
}
