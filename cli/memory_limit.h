// Memory and pixel limits, checked from an image's header.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"

struct OutputFormat;

const uint64_t kDefaultPixelLimit = 1000000000;  // a gigapixel
// The limits of this command: the options, else CRAZEL_LIMIT_MEMORY and
// CRAZEL_LIMIT_PIXELS; false with a message when a variable is malformed.
bool TakeLimitSettings(const CliOptions& options, std::string* error);
// Before any thread starts: allocations that stay within an address-space
// limit the same way every run.
void FitAllocatorToAddressSpace();
// A batch runs `processes` jobs at once: each takes its share of the
// memory the system allows.
void ShareMemoryLimit(int processes);
// The memory an image may still take now, and what sets that limit.
uint64_t MemoryLimit(std::string* source);
// A width x height image needing `workingBytes` fits the limits; false
// with "... needs N MB, the limit is M MB (...)" otherwise.
bool CheckImageSize(int width, int height, uint64_t workingBytes, std::string* reason);
// What a run on a width x height image holds at once: the source and
// destination frames, the alpha plane and the effect's own working memory.
uint64_t RunMemory(int width, int height, int colourBands, bool alpha);
// The effect's own working memory for a width x lines rectangle, whatever
// its parameters.
uint64_t EffectMemory(int width, int lines, int colourBands);
// What the encoder of `format` holds of a whole picture; 0 for one that
// takes rows as they come.
uint64_t EncoderMemory(const OutputFormat& format, int width, int height);
