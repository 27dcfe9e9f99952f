// The crack scale as hosts choose it and run it: scale 1 through the entry
// points themselves, any other through the scaled run.
#include <cstdint>

#include "effect/effect.h"
#include "plugin/plugin.h"

namespace {

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

int AutoCrackScale(int64_t width, int64_t height) {
  int64_t longSide = width > height ? width : height;
  if (longSide <= 0) return kMinCrackScale;
  // Beyond this every side gives the largest scale; below it no product
  // of the comparison overflows.
  const int64_t kLongest = int64_t(1) << 40;
  if (longSide > kLongest) longSide = kLongest;
  // |L / n - 1200| shrinks and then grows with n: compare it across
  // neighbours by cross-multiplying, in whole numbers.
  int best = kMinCrackScale;
  for (int n = kMinCrackScale + 1; n <= kMaxCrackScale; ++n) {
    const int64_t here = Distance(longSide, int64_t(kAutoCrackScaleLongSide) * n) * best;
    const int64_t there = Distance(longSide, int64_t(kAutoCrackScaleLongSide) * best) * n;
    if (here < there) best = n;
  }
  return best;
}

int ApplyEffectAtCrackScale(FXEffectContext* context, const char* parameterString, int scale) {
  const int n = scale < kMinCrackScale ? kMinCrackScale : (scale > kMaxCrackScale ? kMaxCrackScale : scale);
  int applied = 0;
  if (FXBeginEffect(context, parameterString))
    applied = n == 1 ? FXApplyEffect(context) : RunEffectAtCrackScale(context, context->parms, n);
  FXEndEffect(context);
  return applied;
}
