// The parameter record and its text form, both ways.
#include <cmath>
#include <ctime>

#include "parms/parms.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "text/text.h"

namespace {
const uint32_t kParmsStringBlock = 265;
const int kSpacingPlaces = 3;
}  // namespace

int32_t CurrentTimeSeed() {
  // Past 2038 the calendar time no longer fits: the seed wraps modulo 2^32.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

double ReadScaledToken(const char* text, int resolution, int index) {
  const double x = GetTokenReal(text, index) * resolution;
  const double rounded = x >= 0.0 ? x + 0.5 : x - 0.5;
  // Truncation toward zero; NaN and values outside 32 bits become INT32_MIN.
  if (!(rounded > -2147483649.0 && rounded < 2147483648.0)) return -2147483648.0;
  return static_cast<double>(static_cast<int32_t>(rounded));
}

FXParms* ReadParms(const char* text, FXParms* record, int resolution) {
  if (!record) {
    record = static_cast<FXParms*>(AllocBlock(sizeof(FXParms)));
    if (!record) return nullptr;
  }
  record->direction = kDefaultDirection;
  record->crackSpacing = kDefaultCrackSpacing;
  record->crackDepth = kDefaultCrackDepth;
  record->brightness = kDefaultBrightness;
  record->seed = CurrentTimeSeed();
  if (text) {
    // Token 0 + 210 wraps like the integer reading itself.
    record->direction = static_cast<int32_t>(static_cast<uint32_t>(GetTokenInt(text, 0)) + kFirstDirection);
    record->crackSpacing = static_cast<int32_t>(ReadScaledToken(text, resolution, 1));
    record->crackDepth = GetTokenInt(text, 2);
    record->brightness = GetTokenInt(text, 3);
    record->seed = GetTokenInt(text, 4);
  }
  if (record->crackSpacing <= kMinCrackSpacing) record->crackSpacing = kMinCrackSpacing;
  if (record->crackSpacing > kMaxCrackSpacing) record->crackSpacing = kMaxCrackSpacing;
  return record;
}

char* FormatScaled(int value, int resolution, char* buffer, int places) {
  const double scaled = resolution != 0 ? static_cast<double>(value) / resolution : 0.0;
  return FixedAscii(scaled, buffer, places);
}

char* WriteParms(const FXParms* record, int resolution) {
  if (!record) return nullptr;
  char spacing[20];
  FormatScaled(record->crackSpacing, resolution, spacing, kSpacingPlaces);
  const int32_t directionToken = static_cast<int32_t>(static_cast<uint32_t>(record->direction) - kFirstDirection);
  return FormatStringResource(kParmsStringBlock, IDS_PARMS_FORMAT, directionToken, spacing, record->crackDepth,
                              record->brightness, record->seed);
}
