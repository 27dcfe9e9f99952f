// The effect by regions for hosts that work in tiles: the parameter string
// read as FXBeginEffect reads it, the scale brought into range as
// ApplyEffectAtCrackScale brings it, the region clipped to the picture
// (effect/region_run.cpp makes that part) and the rest of it the fill
// colour.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/effect.h"
#include "pixel/pixel.h"
#include "plugin/plugin.h"

struct CrazelRegionPlan {
  EffectRegionPlan* effect;
  int64_t width, height;
  int32_t bytesPerPixel;
  uint8_t fillColor[kFillColorBytes];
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

// The part of `region` inside the picture; empty (width or height 0) when
// it misses it.
RegionRect InsidePicture(const CrazelRegionPlan* plan, const RegionRect& region) {
  int64_t left, right, top, bottom;
  Clip(region.x, region.width, plan->width, &left, &right);
  Clip(region.y, region.height, plan->height, &top, &bottom);
  if (left == right || top == bottom) return {0, 0, 0, 0};
  return {left, top, right - left, bottom - top};
}

}  // namespace

CrazelRegionPlan* PlanCrazelRegions(const char* parameterString, int32_t resolution, int64_t width, int64_t height,
                                    int32_t bytesPerPixel, int scale, const uint8_t fillColor[44]) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return nullptr;
  if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return nullptr;
  FXParms parms;
  ReadParms(parameterString, &parms, resolution);
  const int n = scale < kMinCrackScale ? kMinCrackScale : (scale > kMaxCrackScale ? kMaxCrackScale : scale);
  auto* plan = static_cast<CrazelRegionPlan*>(AllocBlock(sizeof(CrazelRegionPlan)));
  if (!plan) return nullptr;
  plan->effect = PlanEffectRegions(&parms, width, height, bytesPerPixel, n);
  if (!plan->effect) {
    FreeBlock(plan);
    return nullptr;
  }
  plan->width = width;
  plan->height = height;
  plan->bytesPerPixel = bytesPerPixel;
  if (fillColor)
    std::memcpy(plan->fillColor, fillColor, kFillColorBytes);
  else
    std::memset(plan->fillColor, 0, kFillColorBytes);
  return plan;
}

void FreeCrazelRegionPlan(CrazelRegionPlan* plan) {
  if (!plan) return;
  FreeEffectRegionPlan(plan->effect);
  FreeBlock(plan);
}

RegionRect CrazelRegionSource(const CrazelRegionPlan* plan, const RegionRect& region) {
  const RegionRect inside = InsidePicture(plan, region);
  if (inside.width == 0) return inside;
  return EffectRegionSource(plan->effect, inside);
}

int RenderCrazelRegion(const CrazelRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out,
                       ptrdiff_t outStride, const RegionRect& region) {
  if (region.width <= 0 || region.height <= 0) return 1;
  const int n = plan->bytesPerPixel;
  const RegionRect inside = InsidePicture(plan, region);
  if (inside.width > 0) {
    uint8_t* at = out + outStride * (inside.y - region.y) + (inside.x - region.x) * n;
    if (!RenderEffectRegion(plan->effect, source, sourceStride, at, outStride, inside)) return 0;
  }
  // The rest of the region, outside the picture.
  const uint8_t* fill = plan->fillColor + FillOffset(n);
  for (int64_t row = 0; row < region.height; ++row) {
    const int64_t y = region.y + row;
    const bool rowInside = inside.width > 0 && y >= inside.y && y < inside.y + inside.height;
    uint8_t* line = out + outStride * row;
    for (int64_t column = 0; column < region.width; ++column) {
      if (rowInside && column == inside.x - region.x) column += inside.width;
      if (column >= region.width) break;
      std::memcpy(line + column * n, fill, n);
    }
  }
  return 1;
}

uint64_t CrazelRegionPlanBytes(const CrazelRegionPlan* plan) {
  return sizeof *plan + EffectRegionPlanBytes(plan->effect);
}

uint64_t CrazelRegionWorkingBytes(const CrazelRegionPlan* plan, int64_t width, int64_t height) {
  const int64_t w = width < plan->width ? width : plan->width, h = height < plan->height ? height : plan->height;
  return EffectRegionWorkingBytes(plan->effect, w > 0 ? w : 0, h > 0 ? h : 0);
}
