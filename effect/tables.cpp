// The run's settings, side codes and working tables.
#include "effect/effect.h"
#include "parms/parms.h"

namespace {

// leftCode, rightCode, belowCode, aboveCode for 210..217.
const SideCodes kSideCodes[8] = {
    {0, 255, 255, 0},      // 210 upper left
    {127, 127, 255, 0},    // 211 above
    {255, 0, 255, 0},      // 212 upper right
    {0, 255, 127, 127},    // 213 left
    {255, 0, 127, 127},    // 214 right
    {0, 255, 0, 255},      // 215 lower left
    {127, 127, 0, 255},    // 216 below
    {255, 0, 0, 255},      // 217 lower right
};

const int kCrackDivisors[11] = {25, 24, 22, 21, 20, 18, 16, 14, 13, 12, 11};

// The working tables rest on the parameters' ranges.
static_assert(kParms[kParmCrackSpacing].maximum <= kChanceTableEntries, "a chance per offset in a band");
static_assert(kParms[kParmBrightness].minimum == 0 && kParms[kParmBrightness].maximum == 10, "a divisor each");

}  // namespace

EffectSettings BoundEffectSettings(const FXParms& parms) {
  EffectSettings settings;
  const ParmInfo& direction = kParms[kParmDirection];
  settings.direction = ParmInRange(direction, parms.direction) ? parms.direction : direction.maximum;
  settings.crackSpacing = ClampParm(kParms[kParmCrackSpacing], parms.crackSpacing);
  settings.crackDepth = ClampParm(kParms[kParmCrackDepth], parms.crackDepth);
  settings.brightness = ClampParm(kParms[kParmBrightness], parms.brightness);
  return settings;
}

SideCodes SideCodesFor(int direction) {
  if (direction < 210 || direction > 217) direction = 217;
  return kSideCodes[direction - 210];
}

int CrackDivisorFor(int brightness) { return kCrackDivisors[brightness]; }

void BuildPercentageTable(int32_t table[256]) {
  for (int32_t v = 0; v < 256; ++v) {
    int32_t p = 100;
    while (p < 130 && p * v / 100 < 255) ++p;
    table[v] = p - 1;
  }
}

void BuildCrackChanceTable(int32_t chance[kChanceTableEntries], int crackSpacing, int crackDepth) {
  for (int k = 0; k < kChanceTableEntries; ++k) chance[k] = 0;
  chance[0] = 75 * crackDepth;
  for (int k = 1; k < crackSpacing; ++k) chance[k] = 20 * crackDepth;
}

void BuildCrackDrawTables(CrackDrawTables& tables) {
  for (uint32_t r = 0; r < 32768; ++r) {
    const uint32_t hundredth = r % 100;
    tables.hundredths[r] =
        static_cast<uint8_t>((hundredth < 10 ? kDrawBelow10 : 0) | (hundredth > 90 ? kDrawAbove90 : 0));
    tables.thousandths[r] = static_cast<uint16_t>(r % 1000);
  }
}
