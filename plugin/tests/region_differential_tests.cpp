// Regions made from the rows they need against the whole picture's run,
// byte for byte: rectangles at edges and corners, one-pixel rows and
// columns, odd offsets, the whole picture and rectangles across the walk's
// strips and pieces, on the effect's shapes, at several crack scales, in
// grey, RGB and CMYK, with the walk's strips and pieces fine and coarse and
// their leads long, short and none.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "effect/region_walk.h"
#include "plugin/plugin.h"
#include "plugin/tests/region_test_support.h"

namespace {

using region_test::WholeRun;

struct Shape {
  const char* name;
  int width, height, bytesPerPixel;
  const char* parameters;
  uint32_t pattern;
};

const Shape kShapes[] = {
    {"grey very wide", 2400, 9, 1, "2 15 6 9 9", 41},
    {"rgb very tall", 7, 1500, 3, "5 9 8 5 8", 42},
    {"cmyk spacing 4 deepest", 150, 110, 4, "0 4 10 3 5", 43},
    {"rgb spacing 100", 420, 310, 3, "6 100 8 4 3", 44},
    {"rgb defaults", 233, 171, 3, "3 15 6 9 -7", 45},
    {"grey several strips and pieces", 1100, 700, 1, "4 12 7 8 19", 48},
    {"grey 1 x 1", 1, 1, 1, "1 4 10 9 2", 46},
    {"cmyk 2 x 2", 2, 2, 4, "7 4 10 9 3", 47},
};

// A few regions of a picture: the whole, corners, edges, one-pixel rows
// and columns, odd offsets, and some scattered by a fixed generator.
std::vector<RegionRect> RegionsFor(int64_t w, int64_t h, uint32_t seed) {
  std::vector<RegionRect> regions = {
      {0, 0, w, h},
      {0, 0, 1, 1},
      {w - 1, h - 1, 1, 1},
      {w - 1, 0, 1, h},
      {0, h - 1, w, 1},
      {w / 2, 0, 1, h},
      {0, h / 2, w, 1},
      {w / 3 + 1, h / 3 + 1, w / 3 + 2, h / 4 + 3},
      {-2, -3, w / 2 + 3, 5},
      {w - w / 3, h - 4, w, 9},
      {1, 1, w - 2, h - 2},
  };
  uint32_t state = seed;
  auto next = [&](int64_t bound) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int64_t>((state >> 8) % static_cast<uint32_t>(bound > 0 ? bound : 1));
  };
  for (int k = 0; k < 10; ++k) {
    const int64_t x = next(w), y = next(h);
    regions.push_back({x, y, 1 + next(w - x + 2), 1 + next(h - y + 2)});
  }
  return regions;
}

// The walk's strips and pieces for the regions: the default, and fine ones
// (so that regions cross many) with no lead, a short one and a long one.
struct Split {
  int64_t columns, leadIn;
};
const Split kSplits[] = {{0, -1}, {5, 0}, {6, 3}, {7, 40}};

struct SplitFor {
  explicit SplitFor(const Split& s) { SetRegionWalkSplitForTesting(s.columns, s.leadIn); }
  ~SplitFor() { SetRegionWalkSplitForTesting(0, -1); }
};

TEST(CrazelRegionsAgainstTheWholeRun, EveryShapeScaleSplitAndRegion) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  for (const Shape& shape : kShapes)
    for (int scale : {1, 2, 4}) {
      const WholeRun run(shape.width, shape.height, shape.bytesPerPixel, shape.parameters, scale, shape.pattern);
      ASSERT_EQ(run.applied, 1) << shape.name;
      const std::vector<RegionRect> regions = RegionsFor(shape.width, shape.height, shape.pattern + scale);
      for (const Split& split : kSplits) {
        const SplitFor splitFor(split);
        CrazelRegionPlan* plan =
            PlanCrazelRegions(shape.parameters, 1, shape.width, shape.height, shape.bytesPerPixel, scale, fill);
        ASSERT_NE(plan, nullptr) << shape.name;
        int wrong = 0;
        for (const RegionRect& region : regions) {
          std::vector<uint8_t> got;
          bool paddingKept = false;
          const bool done = region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept);
          const bool same = done && paddingKept && got == region_test::ExpectedRegion(run, region);
          if (!same && ++wrong <= 3)
            ADD_FAILURE() << shape.name << " scale " << scale << " split " << split.columns << "/" << split.leadIn
                          << ": region " << region.x << "," << region.y << " " << region.width << " x "
                          << region.height << (done ? "" : " not made") << (paddingKept ? "" : " wrote past its rows");
        }
        FreeCrazelRegionPlan(plan);
      }
    }
}

// The scales the table leaves out, the largest among them, on one shape.
TEST(CrazelRegionsAgainstTheWholeRun, OtherScales) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  for (int scale : {3, 7, 16}) {
    const WholeRun run(300, 260, 3, "1 7 9 6 21", scale, 51);
    CrazelRegionPlan* plan = PlanCrazelRegions("1 7 9 6 21", 1, 300, 260, 3, scale, fill);
    ASSERT_NE(plan, nullptr);
    for (const RegionRect& region : RegionsFor(300, 260, 52 + scale)) {
      std::vector<uint8_t> got;
      bool paddingKept = false;
      ASSERT_TRUE(region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept));
      EXPECT_TRUE(paddingKept);
      EXPECT_EQ(got, region_test::ExpectedRegion(run, region))
          << "scale " << scale << " region " << region.x << "," << region.y << " " << region.width << " x "
          << region.height;
    }
    FreeCrazelRegionPlan(plan);
  }
}

// Regions that begin or end just beside where one batch of vertical cracks
// gives way to the next (every 300 columns at spacing 15): a crack of
// either batch may reach them.
TEST(CrazelRegionsAgainstTheWholeRun, RegionsBesideBatchBoundaries) {
  const WholeRun run(640, 400, 1, "2 15 10 9 9", 1, 81);
  CrazelRegionPlan* plan = PlanCrazelRegions("2 15 10 9 9", 1, 640, 400, 1, 1, nullptr);
  ASSERT_NE(plan, nullptr);
  for (int64_t boundary : {300, 600})
    for (int64_t offset = -3; offset <= 3; ++offset) {
      const RegionRect regions[] = {{boundary + offset, 0, 1, 400}, {boundary + offset - 40, 0, 40, 400}};
      for (const RegionRect& region : regions) {
        std::vector<uint8_t> got;
        bool paddingKept = false;
        ASSERT_TRUE(region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept));
        EXPECT_EQ(got, region_test::ExpectedRegion(run, region)) << region.x << " + " << region.width;
      }
    }
  FreeCrazelRegionPlan(plan);
}

// Tiles that cover the picture put together are the whole run.
TEST(CrazelRegionsAgainstTheWholeRun, TilesMakeThePicture) {
  const struct {
    int scale;
    int64_t tileWidth, tileHeight;
  } cases[] = {{1, 64, 64}, {1, 37, 5}, {2, 50, 31}, {4, 256, 1}, {4, 1, 256}};
  for (const auto& c : cases) {
    const WholeRun run(301, 203, 3, "0 5 9 6 11", c.scale, 61);
    CrazelRegionPlan* plan = PlanCrazelRegions("0 5 9 6 11", 1, 301, 203, 3, c.scale, nullptr);
    ASSERT_NE(plan, nullptr);
    std::vector<uint8_t> picture(run.result.size(), 0);
    for (int64_t y = 0; y < 203; y += c.tileHeight)
      for (int64_t x = 0; x < 301; x += c.tileWidth) {
        const RegionRect tile = {x, y, c.tileWidth < 301 - x ? c.tileWidth : 301 - x,
                                 c.tileHeight < 203 - y ? c.tileHeight : 203 - y};
        const RegionRect need = CrazelRegionSource(plan, tile);
        const std::vector<uint8_t> source = region_test::SourceOf(run, need);
        ASSERT_EQ(RenderCrazelRegion(plan, source.data(), need.width * 3, &picture[(y * 301 + x) * 3], 301 * 3, tile),
                  1);
      }
    EXPECT_EQ(picture, run.result) << "scale " << c.scale << ", tiles " << c.tileWidth << " x " << c.tileHeight;
    FreeCrazelRegionPlan(plan);
  }
}

#if !defined(__EMSCRIPTEN__)  // WebAssembly's threads come from a pool only its main thread hands out
// Several threads at once on one plan, each with regions of its own, at
// scale 1 and above.
TEST(CrazelRegionsAgainstTheWholeRun, ThreadsAtOnce) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  for (int scale : {1, 3}) {
    const WholeRun run(640, 480, 4, "4 6 9 6 31", scale, 71);
    CrazelRegionPlan* plan = PlanCrazelRegions("4 6 9 6 31", 1, 640, 480, 4, scale, fill);
    ASSERT_NE(plan, nullptr);
    const int kCallers = 8;
    std::vector<int> wrong(kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
      callers.emplace_back([&, t] {
        for (const RegionRect& region : RegionsFor(640, 480, 100 + t)) {
          std::vector<uint8_t> got;
          bool paddingKept = false;
          const bool done = region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept);
          if (!done || !paddingKept || got != region_test::ExpectedRegion(run, region)) ++wrong[t];
        }
      });
    for (std::thread& caller : callers) caller.join();
    for (int t = 0; t < kCallers; ++t) EXPECT_EQ(wrong[t], 0) << "scale " << scale << ", caller " << t;
    FreeCrazelRegionPlan(plan);
  }
}
#endif

}  // namespace
