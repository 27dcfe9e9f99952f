// The tables of one run, one memory block. Private to effect/.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"

struct WorkingTables {
  int32_t percentage[256];
  int32_t crackChance[kChanceTableEntries];
  VerticalCrack verticals[kVerticalCrackCapacity];
  CrackDrawTables draws;
  ShadeTables shades;
};

// Allocates and fills the percentage, chance, draw and shade tables; none
// when memory runs out.
WorkingTables* CreateWorkingTables(const EffectSettings& settings);
