// How far a crack's stamps reach: the reach derived from the stamp's shape,
// and the walk's own bounds that every margin and shared edge rests on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effect/crack_walks.h"
#include "effect/walk_geometry.h"

namespace {

TEST(StampReach, IsTheFarthestOffsetOfTheShape) {
  const StampOffset centre[] = {{0, 0}};
  const StampOffset wide[] = {{-2, 0}, {0, 0}, {1, 1}};
  const StampOffset tall[] = {{0, 0}, {0, 3}, {1, -1}};
  struct Case {
    const StampOffset* shape;
    int codes;
    int reach;
  } cases[] = {{centre, 1, 0}, {wide, 3, 2}, {tall, 3, 3}, {kStampShape, kStampCodes, 1}};
  for (const Case& c : cases) EXPECT_EQ(StampReachOf(c.shape, c.codes), c.reach) << c.codes;
  EXPECT_EQ(kStampReach, 1);
}

// Takes every stamp the walk records.
struct RecordingSink {
  enum { kRoom = 64 };
  StampPoint buffer[kRoom + 1];
  StampPoint* points = buffer;
  int32_t count = 0, room = kRoom;
  std::vector<StampPoint> stamps;
  void Overflow(int32_t recorded, int64_t, int64_t) {
    stamps.insert(stamps.end(), points, points + recorded);
    count = 0;
  }
  void Finish() { stamps.insert(stamps.end(), points, points + count); }
};

// A horizontal crack never strays more than kCrackSway lines from its
// start line nor more than kCrackStepBack columns behind the farthest it
// reached: the shared edges and the map's margin rest on both.
TEST(WalkReach, ACrackKeepsWithinItsSwayAndStepBack) {
  static CrackDrawTables draws;
  BuildCrackDrawTables(draws);
  struct Case {
    int32_t seed;
    int32_t left, right, row;
  } cases[] = {{1, 0, 4000, 10}, {77, -5, 3000, -3}, {-1, 100, 6000, 500}, {123456, 0, 2, 0}};
  int64_t backSteps = 0;
  for (const Case& c : cases) {
    CrackRandom random;
    SeedCrackRandom(random, c.seed);
    CrackPlacement p = {};
    p.rect = {c.left, c.row, c.right, c.row};
    p.random = &random;
    p.draws = &draws;
    RecordingSink sink;
    crack_walks::WalkHorizontalCrack<int32_t>(sink, p, c.row, 999);
    sink.Finish();
    ASSERT_FALSE(sink.stamps.empty()) << c.seed;
    int32_t farthest = c.left;
    int32_t lowest = c.row, highest = c.row;
    for (const StampPoint& s : sink.stamps) {
      EXPECT_GE(s.x, farthest - kCrackStepBack) << c.seed;
      backSteps += s.x < farthest;
      farthest = std::max(farthest, s.x);
      lowest = std::min(lowest, s.y);
      highest = std::max(highest, s.y);
    }
    EXPECT_GE(lowest, c.row - kCrackSway) << c.seed;
    EXPECT_LE(highest, c.row + kCrackSway) << c.seed;
    EXPECT_GE(sink.stamps.front().x, c.left - kCrackStepBack) << c.seed;
    EXPECT_LE(farthest, c.right + 1) << c.seed;
  }
  EXPECT_GT(backSteps, 0) << "no crack stepped back: the bound was never tried";
}

}  // namespace
