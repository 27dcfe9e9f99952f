// Progress to the host, scaled into the host's range when it gives one.
#include <cstdint>

#include "effect/effect_internal.h"
#include "effect/walk_geometry.h"
#include "parms/parms.h"

// Passes the host's answer back unchanged, or 0 when there is no callback; without a range the raw
// done and total go through unscaled.
int ReportProgress(FXEffectContext* context, int done, int total, int flag) {
  if (!context || !context->progressProc) return 0;
  const FXProgressRange* range = context->progressRange;
  if (!range) return context->progressProc(done, total, flag);
  // 64 bits: the 32-bit product overflows on long runs.
  const int64_t span = static_cast<int64_t>(range->last) - range->first;
  // Multiplied before dividing to keep the fraction: for a range 100 to 300, 1 of 4 gives 200 * 1
  // / 4 = 50, reported as 150. A zero total reports the range's first value.
  const int64_t share = total != 0 ? span * done / total : 0;
  const uint32_t value = static_cast<uint32_t>(static_cast<int64_t>(range->first) + share);
  return context->progressProc(static_cast<int32_t>(value), range->fullScale, flag);
}

int64_t FirstShadingReport(const HostRect& rect, int32_t crackSpacing) {
  const int32_t spacing = ClampParm(kParms[kParmCrackSpacing], crackSpacing);
  // Both edges are inclusive: 0 to 99 is 100 columns.
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  const CrackWalkShape shape = CrackWalkShapeOf(width, lines, spacing);
  // Units count from 0, so the unit count itself is the index just past the last unit.
  return PlacementDoneAtReport(shape, WalkUnits(shape));
}
