// The operation's plan: one per input box, work format and settings, made
// on first need (the crack walk's pre-pass over the whole picture) and
// freed when any of them changes or the operation goes.
#include <cstring>

#include "gegl/gegl_op.h"
#include "plugin/plugin.h"

namespace {

bool SameKey(const CrazelPlanKey& a, const CrazelPlanKey& b) {
  return gegl_rectangle_equal(&a.box, &b.box) && a.colourBytes == b.colourBytes && a.takes == b.takes &&
         a.settings.crackScale == b.settings.crackScale &&
         std::memcmp(a.settings.values, b.settings.values, sizeof a.settings.values) == 0;
}

// The settings as a parameter string at 1 pixel per unit, the spacing's
// token then being pixels.
char* ParameterString(const CrazelSettings& settings) {
  FXParms parms;
  for (int i = 0; i < kParmCount; ++i) parms.*kParms[i].field = settings.values[i];
  return WriteParms(&parms, 1);
}

// As the tool runs the effect: a zero fill colour.
CrazelRegionPlan* MakePlan(const CrazelPlanKey& key) {
  if (!key.takes) return nullptr;
  char* text = ParameterString(key.settings);
  if (!text) return nullptr;
  const int64_t width = key.box.width, height = key.box.height;
  const int scale = key.settings.crackScale > 0 ? key.settings.crackScale : AutoCrackScale(width, height);
  const uint8_t fill[44] = {};
  CrazelRegionPlan* plan = PlanCrazelRegions(text, 1, width, height, key.colourBytes, scale, fill);
  FreeBlock(text);
  return plan;
}

void FreePlan(CrazelPlanSlot& slot) {
  if (slot.plan) FreeCrazelRegionPlan(slot.plan);
  slot.plan = nullptr;
  slot.tried = false;
}

}  // namespace

void InitCrazelPlanSlot(CrazelPlanSlot& slot) {
  g_mutex_init(&slot.lock);
  slot.keyed = false;
  slot.key = {};
  slot.tried = false;
  slot.plan = nullptr;
}

void ClearCrazelPlanSlot(CrazelPlanSlot& slot) {
  FreePlan(slot);
  slot.keyed = false;
  g_mutex_clear(&slot.lock);
}

void SetCrazelPlanKey(CrazelPlanSlot& slot, const CrazelPlanKey& key) {
  g_mutex_lock(&slot.lock);
  if (!slot.keyed || !SameKey(slot.key, key)) {
    FreePlan(slot);
    slot.key = key;
    slot.keyed = true;
  }
  g_mutex_unlock(&slot.lock);
}

const CrazelRegionPlan* CrazelPlanOf(CrazelPlanSlot& slot, CrazelPlanKey* key) {
  g_mutex_lock(&slot.lock);
  if (slot.keyed && !slot.tried) {
    slot.plan = MakePlan(slot.key);
    slot.tried = true;
  }
  const CrazelRegionPlan* plan = slot.keyed ? slot.plan : nullptr;
  if (key) *key = slot.key;
  g_mutex_unlock(&slot.lock);
  return plan;
}
