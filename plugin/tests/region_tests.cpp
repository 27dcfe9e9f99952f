// The effect by regions: every region of a plan is the same rectangle of the
// whole picture's run through the entry points, from just the source the
// plan asks for, on any number of threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "plugin/plugin.h"
#include "plugin/tests/region_test_support.h"

namespace {

using region_test::WholeRun;

struct Picture {
  const char* name;
  int width, height, bytesPerPixel;
  const char* parameters;
  int scale;
  uint32_t pattern;
};

const Picture kPictures[] = {
    {"grey spacing 4 deepest", 64, 48, 1, "0 4 10 0 1", 1, 11},
    {"rgb batches spacing 5 at 2", 300, 200, 3, "0 5 9 6 11", 2, 28},
    {"cmyk defaults at 4", 64, 48, 4, "2 15 6 9 15", 4, 34},
    {"rgb 1 x 1", 1, 1, 3, "2 15 6 9 9", 1, 5},
    {"grey 2 x 2 at 3", 2, 2, 1, "2 4 10 9 9", 3, 6},
};

// Regions in terms of the picture's width and height.
std::vector<RegionRect> RegionsOf(int64_t w, int64_t h) {
  return {
      {0, 0, w, h},                  // the whole picture
      {0, 0, 1, 1},                  // a corner pixel
      {w - 1, h - 1, 1, 1},          // the opposite corner
      {0, h / 2, w, 1},              // a one-pixel row
      {w / 3, 0, 1, h},              // a one-pixel column
      {w / 3, h / 5, w / 2 + 1, 3},  // odd offsets
      {-3, -2, 10, 7},               // over the top left edge
      {w - 2, h - 3, 9, 8},          // over the bottom right edge
      {-4, -4, w + 8, h + 8},        // the picture and a margin all round
      {w + 5, 0, 4, 4},              // right of the picture
      {0, -10, 3, 10},               // above it
  };
}

TEST(CrazelRegions, EveryRegionIsThatPartOfTheWholeRun) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  for (const Picture& p : kPictures) {
    const WholeRun run(p.width, p.height, p.bytesPerPixel, p.parameters, p.scale, p.pattern);
    ASSERT_EQ(run.applied, 1) << p.name;
    CrazelRegionPlan* plan = PlanCrazelRegions(p.parameters, 1, p.width, p.height, p.bytesPerPixel, p.scale, fill);
    ASSERT_NE(plan, nullptr) << p.name;
    for (const RegionRect& region : RegionsOf(p.width, p.height)) {
      if (region.width <= 0 || region.height <= 0) continue;
      std::vector<uint8_t> got;
      bool paddingKept = false;
      EXPECT_TRUE(region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept))
          << p.name << " at " << region.x << "," << region.y;
      EXPECT_TRUE(paddingKept) << p.name << " at " << region.x << "," << region.y;
      EXPECT_EQ(got, region_test::ExpectedRegion(run, region))
          << p.name << " region " << region.x << "," << region.y << " " << region.width << "x" << region.height;
    }
    FreeCrazelRegionPlan(plan);
  }
}

TEST(CrazelRegions, TheSourceIsWithinThePictureAndEmptyWhenTheRegionMissesIt) {
  const struct {
    RegionRect region;
    bool empty;
  } cases[] = {
      {{0, 0, 100, 80}, false}, {{99, 79, 1, 1}, false},  {{-5, -5, 6, 6}, false}, {{100, 0, 5, 5}, true},
      {{0, 80, 5, 5}, true},    {{-5, 0, 5, 5}, true},    {{10, 10, 0, 4}, true},  {{10, 10, -3, 4}, true},
      {{INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX}, true}, {{INT64_MAX, 0, INT64_MAX, 1}, true},
      {{-10, -10, INT64_MAX, INT64_MAX}, false},
  };
  CrazelRegionPlan* plan = PlanCrazelRegions("2 15 6 9 9", 1, 100, 80, 3, 1, nullptr);
  ASSERT_NE(plan, nullptr);
  for (const auto& c : cases) {
    const RegionRect s = CrazelRegionSource(plan, c.region);
    EXPECT_EQ(s.width == 0 || s.height == 0, c.empty) << c.region.x << "," << c.region.y;
    EXPECT_GE(s.x, 0);
    EXPECT_GE(s.y, 0);
    EXPECT_LE(s.x + s.width, 100);
    EXPECT_LE(s.y + s.height, 80);
    if (c.empty) continue;
    // It holds the part of the region inside the picture.
    const int64_t left = c.region.x < 0 ? 0 : c.region.x, top = c.region.y < 0 ? 0 : c.region.y;
    EXPECT_LE(s.x, left);
    EXPECT_LE(s.y, top);
    EXPECT_GT(s.x + s.width, left);
    EXPECT_GT(s.y + s.height, top);
  }
  FreeCrazelRegionPlan(plan);
}

TEST(CrazelRegions, PlansAreRefusedForPicturesNoFrameHolds) {
  const struct {
    int64_t width, height;
    int bytesPerPixel;
  } cases[] = {{0, 10, 3}, {10, 0, 3}, {-1, 10, 1}, {10, 10, 2}, {10, 10, 0}, {10, 10, 5},
               {int64_t(INT32_MAX) + 1, 1, 1}, {1, int64_t(INT32_MAX) + 1, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(PlanCrazelRegions("2 15 6 9 9", 1, c.width, c.height, c.bytesPerPixel, 1, nullptr), nullptr)
        << c.width << " x " << c.height << " x " << c.bytesPerPixel;
}

// A region outside the picture is the fill colour alone and needs no source.
TEST(CrazelRegions, ARegionOutsideThePictureIsTheFillColour) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  const int offsets[5] = {0, kGreyFillOffset, 0, kRGBFillOffset, kCMYKFillOffset};
  for (int n : {1, 3, 4}) {
    CrazelRegionPlan* plan = PlanCrazelRegions("2 15 6 9 9", 1, 20, 20, n, 1, fill);
    ASSERT_NE(plan, nullptr);
    std::vector<uint8_t> out(6 * n, 0);
    ASSERT_EQ(RenderCrazelRegion(plan, nullptr, 0, out.data(), 3 * n, {20, 4, 3, 2}), 1);
    for (int i = 0; i < 6; ++i)
      for (int c = 0; c < n; ++c) EXPECT_EQ(out[i * n + c], fill[offsets[n] + c]) << n << " pixel " << i;
    FreeCrazelRegionPlan(plan);
  }
}

TEST(CrazelRegions, ScalesOutsideTheRangeAreBroughtIntoIt) {
  const struct {
    int asked, runAt;
  } cases[] = {{0, 1}, {-7, 1}, {17, 16}, {INT32_MAX, 16}};
  for (const auto& c : cases) {
    const WholeRun run(40, 30, 3, "2 4 6 9 9", c.runAt, 3);
    uint8_t fill[kFillColorBytes];
    region_test::TestFillColor(fill);
    CrazelRegionPlan* plan = PlanCrazelRegions("2 4 6 9 9", 1, 40, 30, 3, c.asked, fill);
    ASSERT_NE(plan, nullptr);
    std::vector<uint8_t> got;
    bool paddingKept = false;
    ASSERT_TRUE(region_test::RenderFromItsSource(plan, run, {0, 0, 40, 30}, &got, &paddingKept));
    EXPECT_EQ(got, run.result) << "scale " << c.asked;
    FreeCrazelRegionPlan(plan);
  }
}

#if !defined(__EMSCRIPTEN__)  // WebAssembly's threads come from a pool only its main thread hands out
// Callers on several threads at once, each with regions of its own, on one
// plan, from its first region on.
TEST(CrazelRegions, ThreadsShareAPlan) {
  uint8_t fill[kFillColorBytes];
  region_test::TestFillColor(fill);
  const WholeRun run(300, 200, 3, "0 5 9 6 11", 1, 28);
  CrazelRegionPlan* plan = PlanCrazelRegions("0 5 9 6 11", 1, 300, 200, 3, 1, fill);
  ASSERT_NE(plan, nullptr);
  const int kCallers = 6;
  std::vector<int> wrong(kCallers, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      for (int k = 0; k < 12; ++k) {
        const RegionRect region = {(37 * t + 53 * k) % 300 - 8, (29 * k + 11 * t) % 200 - 8, 40 + t, 24 + k};
        std::vector<uint8_t> got;
        bool paddingKept = false;
        const bool done = region_test::RenderFromItsSource(plan, run, region, &got, &paddingKept);
        if (!done || !paddingKept || got != region_test::ExpectedRegion(run, region)) ++wrong[t];
      }
    });
  for (std::thread& caller : callers) caller.join();
  for (int t = 0; t < kCallers; ++t) EXPECT_EQ(wrong[t], 0) << "caller " << t;
  FreeCrazelRegionPlan(plan);
}
#endif

#if !defined(_WIN32)  // refused allocations are a native build's
// Every allocation of a plan and of a region refused in turn: no plan, or
// a region that says so; once memory comes back the same plan makes it.
TEST(CrazelRegions, MemoryThatRunsOutIsSaid) {
  const WholeRun run(120, 90, 3, "2 4 6 9 9", 2, 7);
  int refusedPlans = 0, refusedRegions = 0;
  for (int skip = 0; skip < 12; ++skip) {
    FailBlockAllocationsForTesting(skip, 1);
    CrazelRegionPlan* plan = PlanCrazelRegions("2 4 6 9 9", 1, 120, 90, 3, 2, nullptr);
    if (!plan) {
      ++refusedPlans;
      FailBlockAllocationsForTesting(0, 0);
      continue;
    }
    std::vector<uint8_t> got;
    bool paddingKept = false;
    const bool made = region_test::RenderFromItsSource(plan, run, {10, 10, 60, 50}, &got, &paddingKept);
    const bool refused = RefusedBlockAllocationsForTesting() > 0;
    FailBlockAllocationsForTesting(0, 0);
    EXPECT_EQ(made, !refused) << "skip " << skip;
    if (!made) ++refusedRegions;
    ASSERT_TRUE(region_test::RenderFromItsSource(plan, run, {10, 10, 60, 50}, &got, &paddingKept));
    EXPECT_EQ(got, region_test::ExpectedRegion(run, {10, 10, 60, 50})) << "skip " << skip;
    FreeCrazelRegionPlan(plan);
  }
  EXPECT_GT(refusedPlans, 0);
  EXPECT_GT(refusedRegions, 0);
}
#endif

TEST(CrazelRegions, MemoryFiguresCoverAtLeastTheRegion) {
  CrazelRegionPlan* plan = PlanCrazelRegions("2 15 6 9 9", 1, 400, 300, 3, 1, nullptr);
  ASSERT_NE(plan, nullptr);
  EXPECT_GT(CrazelRegionPlanBytes(plan), 0u);
  // At least a crack code a pixel of the region, and no less for a larger one.
  EXPECT_GE(CrazelRegionWorkingBytes(plan, 256, 256), 256u * 256u);
  EXPECT_LE(CrazelRegionWorkingBytes(plan, 16, 16), CrazelRegionWorkingBytes(plan, 256, 256));
  FreeCrazelRegionPlan(plan);
}

}  // namespace
