// Public face of parms/: the effect parameters' defaults and ranges, and the
// record's text form both ways.
#pragma once

#include <cstdint>

#include "contract/fx_records.h"

// Defaults of a run without a parameter string.
enum { kDefaultDirection = 212, kDefaultCrackSpacing = 15, kDefaultCrackDepth = 6, kDefaultBrightness = 9 };
enum { kMinCrackSpacing = 4, kMaxCrackSpacing = 100 };
enum { kFirstDirection = 210, kLastDirection = 217 };

// Reads `text` (may be none) into `record`, allocating one when `record` is
// none; none only when that allocation fails.
FXParms* ReadParms(const char* text, FXParms* record, int resolution);
// The record as a new parameter string (a memory block the caller keeps).
char* WriteParms(const FXParms* record, int resolution);
double ReadScaledToken(const char* text, int resolution, int index);
char* FormatScaled(int value, int resolution, char* buffer, int places);
// The calendar time in whole seconds, wrapped to 32 bits.
int32_t CurrentTimeSeed();
