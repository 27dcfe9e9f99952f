// The run's settings, side codes and working tables.
#include <cstdint>

#include "effect/effect_internal.h"
#include "parms/parms.h"

namespace {

// The code of the neighbour on one side of an axis (+1 above or left, -1
// below or right) under a light with that axis' sense: toward the light on
// its own side, away from it on the other, neither when the light has no
// part on the axis.
uint8_t SideCode(int lightSense, int side) {
  if (lightSense == 0) return kCodeNoCrack;
  return lightSense == side ? kCodeTowardLight : kCodeAwayFromLight;
}

// The chance table rests on the spacing's range.
static_assert(kParms[kParmCrackSpacing].maximum <= kChanceTableEntries, "a chance per offset in a band");

}  // namespace

EffectSettings TakeRunSettings(FXParms* parms) {
  // Raised in the record itself, not only on the run's copy: the host's
  // context points at the record, and whoever reads it after the run must
  // find the spacing the run used, never one below the range.
  const int32_t lowestSpacing = kParms[kParmCrackSpacing].minimum;
  if (parms->crackSpacing < lowestSpacing) parms->crackSpacing = lowestSpacing;
  EffectSettings settings;
  settings.direction = DirectionOrLast(parms->direction).value;
  settings.crackSpacing = ClampParm(kParms[kParmCrackSpacing], parms->crackSpacing);
  settings.crackDepth = ClampParm(kParms[kParmCrackDepth], parms->crackDepth);
  settings.brightness = ClampParm(kParms[kParmBrightness], parms->brightness);
  return settings;
}

SideCodes SideCodesFor(int direction) {
  const DirectionInfo& light = DirectionOrLast(direction);
  return {SideCode(light.horizontal, +1), SideCode(light.horizontal, -1), SideCode(light.vertical, -1),
          SideCode(light.vertical, +1)};
}

void BuildCrackChanceTable(int32_t chance[kChanceTableEntries], int crackSpacing, int crackDepth) {
  for (int k = 0; k < kChanceTableEntries; ++k) chance[k] = 0;
  chance[0] = 75 * crackDepth;
  for (int k = 1; k < crackSpacing; ++k) chance[k] = 20 * crackDepth;
}

void BuildCrackDrawTables(CrackDrawTables& tables) {
  for (uint32_t r = 0; r < 32768; ++r) {
    tables.hundredths[r] = DrawFlagsOfHundredth(r % 100);
    tables.thousandths[r] = static_cast<uint16_t>(r % 1000);
  }
}
