// The effect by regions, the plain way: the whole picture run once through
// ApplyEffectAtCrackScale into memory of the plan's own, the first time a
// region is asked for, and every region copied out of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "effect/effect.h"
#include "pixel/pixel.h"
#include "plugin/plugin.h"

struct CrazelRegionPlan {
  char* parameterString;  // a copy
  int32_t resolution;
  int32_t width, height, bytesPerPixel;
  int scale;
  uint8_t fillColor[kFillColorBytes];
  RunSignal* lock;       // guards `result` while it is made
  CFrame* result;        // the whole run, once made
};

namespace {

int FillOffset(int bytesPerPixel) {
  return bytesPerPixel == 1 ? kGreyFillOffset : (bytesPerPixel == 3 ? kRGBFillOffset : kCMYKFillOffset);
}

// The picture's columns or rows [first, first + count) clipped to [0, size),
// without overflow for any first and count.
void Clip(int64_t first, int64_t count, int64_t size, int64_t* from, int64_t* to) {
  *from = *to = 0;
  if (count <= 0 || first >= size) return;
  if (first >= 0) {
    *from = first;
    *to = count > size - first ? size : first + count;
    return;
  }
  const uint64_t before = uint64_t(0) - static_cast<uint64_t>(first);  // columns left of 0
  if (static_cast<uint64_t>(count) <= before) return;
  const uint64_t after = static_cast<uint64_t>(count) - before;
  *to = after > static_cast<uint64_t>(size) ? size : static_cast<int64_t>(after);
}

// The whole picture through the entry points' run; none when memory or the
// run fails.
CFrame* RunWholePicture(const CrazelRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride) {
  const int w = plan->width, h = plan->height, n = plan->bytesPerPixel;
  CFrame* from = CreateHostFrame(w, h, n);
  CFrame* into = CreateHostFrame(w, h, n);
  uint8_t* lineBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(w) * n + 16]();
  bool made = false;
  if (from && into && lineBuffer) {
    const size_t rowBytes = static_cast<size_t>(w) * n;
    for (int y = 0; y < h; ++y) {
      std::memcpy(from->pixels + rowBytes * y, source + sourceStride * y, rowBytes);
      std::memcpy(into->pixels + rowBytes * y, source + sourceStride * y, rowBytes);
    }
    FXEffectContext context = EffectContextFor(from, into, {0, 0, w - 1, h - 1}, n, lineBuffer, plan->resolution, nullptr);
    std::memcpy(context.fillColor, plan->fillColor, sizeof context.fillColor);
    made = ApplyEffectAtCrackScale(&context, plan->parameterString, plan->scale) == 1;
  }
  delete[] lineBuffer;
  DestroyHostFrame(from);
  if (made) return into;
  DestroyHostFrame(into);
  return nullptr;
}

}  // namespace

CrazelRegionPlan* PlanCrazelRegions(const char* parameterString, int32_t resolution, int64_t width, int64_t height,
                                    int32_t bytesPerPixel, int scale, const uint8_t fillColor[44]) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
  if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return nullptr;
  CrazelRegionPlan* plan = new (std::nothrow) CrazelRegionPlan();
  if (!plan) return nullptr;
  const size_t textBytes = parameterString ? std::strlen(parameterString) + 1 : 0;
  plan->parameterString = textBytes ? new (std::nothrow) char[textBytes] : nullptr;
  if (plan->parameterString) std::memcpy(plan->parameterString, parameterString, textBytes);
  plan->resolution = resolution;
  plan->width = static_cast<int32_t>(width);
  plan->height = static_cast<int32_t>(height);
  plan->bytesPerPixel = bytesPerPixel;
  plan->scale = scale < kMinCrackScale ? kMinCrackScale : (scale > kMaxCrackScale ? kMaxCrackScale : scale);
  if (fillColor) std::memcpy(plan->fillColor, fillColor, kFillColorBytes);
  plan->lock = CreateRunSignal();
  if (!plan->lock || (textBytes && !plan->parameterString)) {
    FreeCrazelRegionPlan(plan);
    return nullptr;
  }
  return plan;
}

void FreeCrazelRegionPlan(CrazelRegionPlan* plan) {
  if (!plan) return;
  if (plan->result) DestroyHostFrame(plan->result);
  if (plan->lock) DestroyRunSignal(plan->lock);
  delete[] plan->parameterString;
  delete plan;
}

RegionRect CrazelRegionSource(const CrazelRegionPlan* plan, const RegionRect& region) {
  int64_t left, right, top, bottom;
  Clip(region.x, region.width, plan->width, &left, &right);
  Clip(region.y, region.height, plan->height, &top, &bottom);
  if (left == right || top == bottom) return {0, 0, 0, 0};
  return {0, 0, plan->width, plan->height};
}

int RenderCrazelRegion(const CrazelRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out,
                       ptrdiff_t outStride, const RegionRect& region) {
  if (region.width <= 0 || region.height <= 0) return 1;
  const int n = plan->bytesPerPixel;
  const RegionRect needed = CrazelRegionSource(plan, region);
  const CFrame* result = nullptr;
  if (needed.width > 0) {
    // The plan is shared by the callers; only its result is made here, once.
    CrazelRegionPlan* shared = const_cast<CrazelRegionPlan*>(plan);
    LockRunSignal(shared->lock);
    if (!shared->result) shared->result = RunWholePicture(plan, source, sourceStride);
    result = shared->result;
    UnlockRunSignal(shared->lock);
    if (!result) return 0;
  }
  const uint8_t* fill = plan->fillColor + FillOffset(n);
  for (int64_t row = 0; row < region.height; ++row) {
    const int64_t y = region.y + row;
    uint8_t* line = out + outStride * row;
    for (int64_t column = 0; column < region.width; ++column) {
      const int64_t x = region.x + column;
      const bool inside = x >= 0 && x < plan->width && y >= 0 && y < plan->height;
      const uint8_t* pixel = inside ? result->pixels + static_cast<size_t>(result->rowBytes) * y + x * n : fill;
      std::memcpy(line + column * n, pixel, n);
    }
  }
  return 1;
}

uint64_t CrazelRegionPlanBytes(const CrazelRegionPlan* plan) {
  return sizeof *plan + static_cast<uint64_t>(plan->width) * plan->height * plan->bytesPerPixel;
}

uint64_t CrazelRegionWorkingBytes(const CrazelRegionPlan* plan, int64_t, int64_t) {
  // The source's frame and the run's own memory, whatever the region.
  FXParms parms;
  ReadParms(plan->parameterString, &parms, plan->resolution);
  const uint64_t frame = static_cast<uint64_t>(plan->width) * plan->height * plan->bytesPerPixel;
  return frame + static_cast<uint64_t>(plan->width) * plan->bytesPerPixel +
         EffectWorkingBytes(plan->width, plan->height, plan->bytesPerPixel, parms.crackSpacing);
}
