// Random small pictures, parameters, crack scales, splits of the region
// walk and regions (partly or wholly outside the picture, empty ones too):
// every region made from just the source it asks for must be that part of
// the whole picture's run through the entry points, the fill colour
// outside the picture, and nothing written past its rows.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "effect/region_walk.h"
#include "plugin/plugin.h"
#include "plugin/tests/region_test_support.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int Range(int low, int high) { return low + Byte() % (high - low + 1); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const int width = in.Range(1, 48), height = in.Range(1, 48);
  const int kPixelSizes[3] = {1, 3, 4};
  const int bytesPerPixel = kPixelSizes[in.Byte() % 3];
  const int scaleByte = in.Byte();
  const int scale = scaleByte < 200 ? 1 + scaleByte % 5 : (scaleByte < 240 ? 16 : -3);
  char parameters[64];
  std::snprintf(parameters, sizeof parameters, "%d %d %d %d %d", in.Range(0, 9), in.Range(2, 101), in.Range(0, 11),
                in.Range(0, 11), static_cast<int>(static_cast<int8_t>(in.Byte())) * 977);
  const int splitByte = in.Byte();
  SetRegionWalkSplitForTesting(splitByte < 128 ? 0 : 4 + splitByte % 9, in.Range(0, 80) - 1);
  const uint32_t pattern = in.Byte();

  const int runAt = scale < 1 ? 1 : (scale > 16 ? 16 : scale);
  const region_test::WholeRun run(width, height, bytesPerPixel, parameters, runAt, pattern);
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  CrazelRegionPlan* plan = PlanCrazelRegions(parameters, 1, width, height, bytesPerPixel, scale, fill);
  if (!plan || run.applied != 1) __builtin_trap();
  const int regions = in.Range(1, 6);
  for (int k = 0; k < regions; ++k) {
    const RegionRect region = {in.Range(-8, width + 4), in.Range(-8, height + 4), in.Range(-1, width + 8),
                               in.Range(-1, height + 8)};
    std::vector<uint8_t> got;
    bool paddingKept = false;
    if (!region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept) || !paddingKept) __builtin_trap();
    if (got != region_test::ExpectedRegion(run, region)) __builtin_trap();
  }
  FreeCrazelRegionPlan(plan);
  SetRegionWalkSplitForTesting(0, -1);
  return 0;
}
