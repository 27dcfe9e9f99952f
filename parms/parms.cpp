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

constexpr bool DirectionTableHolds() {
  for (int i = 0; i < kDirectionCount; ++i) {
    const DirectionInfo& d = kDirections[i];
    if (d.value != kFirstDirection + i || d.picture != d.value) return false;
    if (d.row != 1 - d.vertical || d.column != 1 - d.horizontal) return false;
  }
  return kLastDirection == kFirstDirection + kDirectionCount - 1;
}
// A direction button shows the bitmap of its own identifier, and a
// direction's cell is the side its light comes from.
static_assert(DirectionTableHolds(), "the direction table");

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

namespace {

int32_t ReadToken(const ParmInfo& parm, const char* text, int resolution, int index) {
  switch (parm.textForm) {
    case kTextFromFirst:
      // Wraps like the integer reading itself.
      return static_cast<int32_t>(static_cast<uint32_t>(GetTokenInt(text, index)) + parm.minimum);
    case kTextScaled:
      return static_cast<int32_t>(ReadScaledToken(text, resolution, index));
    case kTextInteger:
      break;
  }
  return GetTokenInt(text, index);
}

}  // namespace

FXParms* ReadParms(const char* text, FXParms* record, int resolution) {
  if (!record) {
    record = static_cast<FXParms*>(AllocBlock(sizeof(FXParms)));
    if (!record) return nullptr;
  }
  for (const ParmInfo& parm : kParms) record->*parm.field = parm.defaultValue;
  record->seed = CurrentTimeSeed();
  if (text)
    for (int index = 0; index < kParmCount; ++index)
      record->*kParms[index].field = ReadToken(kParms[index], text, resolution, index);
  record->crackSpacing = ClampParm(kParms[kParmCrackSpacing], record->crackSpacing);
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
  const int32_t directionToken =
      static_cast<int32_t>(static_cast<uint32_t>(record->direction) - kParms[kParmDirection].minimum);
  return FormatStringResource(kParmsStringBlock, IDS_PARMS_FORMAT, directionToken, spacing, record->crackDepth,
                              record->brightness, record->seed);
}
