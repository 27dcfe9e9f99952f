// The tool's --help text.
#pragma once

#include <cstddef>
#include <string>

// The widest line of the text; a longer one is broken at its spaces.
constexpr size_t kUsageColumns = 79;

// The --help text, with the parameters' descriptions, ranges and defaults
// from their table and the other numeric options' ranges from the option
// table.
std::string UsageText();
