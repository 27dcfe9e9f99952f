// Standard input as the loaders read it.
#pragma once

#include <string>

// Standard input, read whole once: a pipe can't be read twice, and the
// loaders need to look at its start before they read it. A stream that does
// not begin as an image is refused after its first bytes, so that one that
// never ends (cat /dev/zero) is not read on. None with a reason.
const std::string* StandardInput(std::string* reason);
// The whole file (or standard input for "-") in memory.
bool ReadWholeInput(const std::string& path, std::string* bytes, std::string* reason);
