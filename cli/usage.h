// The tool's --help text.
#pragma once

#include <string>

// The --help text, with the parameters' ranges and defaults from their table
// and the other numeric options' ranges from the option table.
std::string UsageText();
