// Save options in libvips' own form ("out.jpg[Q=90,strip]"), checked
// before any work.
#pragma once

#include <string>

struct OutputTarget;

// Whether the format's libvips saver takes the target's save options, each
// of them a name it has with a value of its type and range; false with the
// option at fault and why, in words (libvips started).
bool CheckSaveOptions(const OutputTarget& target, std::string* reason);
