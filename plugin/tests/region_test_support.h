// Pictures, their whole runs and regions of them for the region tests, the
// fuzzer and the benchmarks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/tests/effect_test_support.h"
#include "pixel/pixel.h"
#include "plugin/plugin.h"

namespace region_test {

// A fill colour whose grey, RGB and CMYK parts differ from each other.
inline void TestFillColor(uint8_t fill[kFillColorBytes]) {
  for (int i = 0; i < kFillColorBytes; ++i) fill[i] = static_cast<uint8_t>(0xa0 + 3 * i);
}

// The picture's pattern and what the entry points make of the whole of it.
struct WholeRun {
  int width, height, bytesPerPixel;
  std::vector<uint8_t> source, result;  // rows width * bytesPerPixel apart

  WholeRun(int w, int h, int bpp, const char* parameters, int scale, uint32_t pattern) :
      width(w), height(h), bytesPerPixel(bpp) {
    effect_test::EffectRun run(w, h, bpp, {0, 0, w - 1, h - 1}, pattern);
    run.context.resolution = 1;
    run.context.progressProc = nullptr;
    TestFillColor(run.context.fillColor);
    const size_t bytes = static_cast<size_t>(w) * h * bpp;
    source.assign(run.source->pixels, run.source->pixels + bytes);
    applied = ApplyEffectAtCrackScale(&run.context, parameters, scale);
    result.assign(run.destination->pixels, run.destination->pixels + bytes);
  }
  ptrdiff_t Stride() const { return static_cast<ptrdiff_t>(width) * bytesPerPixel; }
  int applied = 0;
};

// The bytes a region of `run` should hold: the whole run's inside the
// picture, the fill colour outside it.
inline std::vector<uint8_t> ExpectedRegion(const WholeRun& run, const RegionRect& region) {
  if (region.width <= 0 || region.height <= 0) return {};
  const int n = run.bytesPerPixel;
  uint8_t fill[kFillColorBytes];
  TestFillColor(fill);
  const uint8_t* fillPixel = fill + (n == 1 ? kGreyFillOffset : n == 3 ? kRGBFillOffset : kCMYKFillOffset);
  std::vector<uint8_t> out(static_cast<size_t>(region.width * region.height * n));
  for (int64_t r = 0; r < region.height; ++r)
    for (int64_t c = 0; c < region.width; ++c) {
      const int64_t x = region.x + c, y = region.y + r;
      const bool inside = x >= 0 && y >= 0 && x < run.width && y < run.height;
      const uint8_t* from = inside ? &run.result[static_cast<size_t>((y * run.width + x) * n)] : fillPixel;
      std::memcpy(&out[static_cast<size_t>((r * region.width + c) * n)], from, n);
    }
  return out;
}

// The source pixels a plan asks for, cut out of the picture.
inline std::vector<uint8_t> SourceOf(const WholeRun& run, const RegionRect& rect) {
  const int n = run.bytesPerPixel;
  std::vector<uint8_t> out(static_cast<size_t>(rect.width * rect.height * n) + 1);
  for (int64_t r = 0; r < rect.height; ++r)
    std::memcpy(&out[static_cast<size_t>(r * rect.width * n)],
                &run.source[static_cast<size_t>(((rect.y + r) * run.width + rect.x) * n)],
                static_cast<size_t>(rect.width * n));
  return out;
}

// `region` rendered through `plan` from just the source it asks for, into
// rows `pad` bytes longer than the region's; the padding must stay as it was.
// An empty region must write nothing at all.
inline bool RenderFromItsSource(const CrazelRegionPlan* plan, const WholeRun& run, const RegionRect& region,
                                std::vector<uint8_t>* out, bool* paddingKept) {
  if (region.width <= 0 || region.height <= 0) {
    uint8_t untouched[8] = {0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
    const int done = RenderCrazelRegion(plan, nullptr, 0, untouched, 4, region);
    *paddingKept = true;
    for (uint8_t b : untouched) *paddingKept &= b == 0x5a;
    out->clear();
    return done == 1;
  }
  const RegionRect need = CrazelRegionSource(plan, region);
  const std::vector<uint8_t> source = SourceOf(run, need);
  const int n = run.bytesPerPixel;
  const int pad = 5;
  const ptrdiff_t stride = static_cast<ptrdiff_t>(region.width * n + pad);
  std::vector<uint8_t> rows(static_cast<size_t>(stride * region.height), 0x5a);
  const int done = RenderCrazelRegion(plan, source.data(), static_cast<ptrdiff_t>(need.width * n), rows.data(), stride,
                                      region);
  out->assign(static_cast<size_t>(region.width * region.height * n), 0);
  *paddingKept = true;
  for (int64_t r = 0; r < region.height; ++r) {
    std::memcpy(&(*out)[static_cast<size_t>(r * region.width * n)], &rows[static_cast<size_t>(r * stride)],
                static_cast<size_t>(region.width * n));
    for (int k = 0; k < pad; ++k) *paddingKept &= rows[static_cast<size_t>(r * stride + region.width * n + k)] == 0x5a;
  }
  return done == 1;
}

}  // namespace region_test
