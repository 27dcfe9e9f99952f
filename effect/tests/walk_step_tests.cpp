// The walk's step rule in each of its forms against the rule written
// plainly, and how far a crack's stamps reach: the reach derived from the
// stamp's shape, and the walk's own bounds that every margin and shared
// edge rests on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effect/crack_walks.h"
#include "effect/walk_geometry.h"
#include "effect/walk_steps.h"

namespace {

// The rule as one would first write it: the generator one draw at a time,
// the remainders by division.
int PlainSide(int side, int r) {
  const int hundredth = r % 100;
  if (hundredth < 10) return side > 0 ? side - 1 : side;
  if (hundredth > 90) return side < 2 ? side + 1 : side;
  return side;
}
struct PlainStep {
  int side, forward;
  bool stamps;
};
PlainStep PlainStepOf(CrackRandom& random, int side, bool atFront, int chance) {
  const int sideways = DrawCrackRandom(random), forward = DrawCrackRandom(random), stamp = DrawCrackRandom(random);
  return {PlainSide(side, sideways), forward % 100 < 10 && atFront ? -1 : 1, chance > stamp % 1000};
}

TEST(StepRule, SidewaysMovesFollowThePlainRuleForEveryDraw) {
  static CrackDrawTables draws;
  BuildCrackDrawTables(draws);
  for (int side = 0; side <= 2; ++side)
    for (uint32_t r = 0; r < 32768; ++r) {
      const int plain = PlainSide(side, static_cast<int>(r));
      ASSERT_EQ(kSideMoves.to[side][DrawFlagsOfHundredth(r % 100)], plain) << side << " " << r;
      ASSERT_EQ(kSideMoves.to[side][draws.hundredths[r]], plain) << side << " " << r;
      ASSERT_EQ(SideAfter(side, DrawIsLow(r), DrawIsHigh(r)), plain) << side << " " << r;
      ASSERT_EQ(DrawFlags(r), DrawFlagsOfHundredth(r % 100)) << r;
    }
}

// The positions a crack may be at, moved together, are the plain moves of
// each of them.
TEST(StepRule, MovingSeveralSidesMovesEachOfThem) {
  for (uint32_t sides = 1; sides <= walk_steps::kSideUnknown; ++sides)
    for (uint32_t r : {0u, 9u, 10u, 50u, 90u, 91u, 99u, 109u, 32767u, 32709u}) {
      uint32_t plain = 0;
      for (int side = 0; side <= 2; ++side)
        if (sides & (1u << side)) plain |= 1u << PlainSide(side, static_cast<int>(r));
      EXPECT_EQ(walk_steps::MoveSides(sides, r), plain) << sides << " " << r;
    }
}

// Whole runs of steps: the plain walk's table form and the stamping's
// multiplications take the plain rule's steps, draw for draw.
TEST(StepRule, EveryFormTakesThePlainSteps) {
  static CrackDrawTables draws;
  BuildCrackDrawTables(draws);
  struct Case {
    int32_t seed;
    int32_t chance;
  } cases[] = {{1, 150}, {-1, 999}, {123456, 0}, {2147483647, 600}};
  for (const Case& c : cases) {
    CrackRandom plain, table;
    SeedCrackRandom(plain, c.seed);
    SeedCrackRandom(table, c.seed);
    uint32_t state = static_cast<uint32_t>(c.seed);
    int plainSide = 1, tableSide = 1, multipliedSide = 1, front = 1;
    bool atFront = true;
    int64_t at = 0, farthest = 0, backs = 0;
    for (int step = 0; step < 20000; ++step) {
      const PlainStep expected = PlainStepOf(plain, plainSide, atFront, c.chance);
      plainSide = expected.side;

      const crack_walks::StepDraws r = crack_walks::DrawStep(table, draws);
      tableSide = kSideMoves.to[tableSide][r.sideways];
      ASSERT_EQ(tableSide, expected.side) << c.seed << " step " << step;
      ASSERT_EQ(ForwardMove(StepsBack(r.forward & kDrawLow, at >= farthest)), expected.forward)
          << c.seed << " step " << step;
      ASSERT_EQ(c.chance > static_cast<int32_t>(r.stamp), expected.stamps) << c.seed << " step " << step;

      const walk_steps::Step taken = walk_steps::TakeStep(state, multipliedSide, front, StampLimit(c.chance));
      ASSERT_EQ(multipliedSide, expected.side) << c.seed << " step " << step;
      ASSERT_EQ(taken.forward, expected.forward) << c.seed << " step " << step;
      ASSERT_EQ(taken.stamps, expected.stamps) << c.seed << " step " << step;
      ASSERT_EQ(state, plain.state) << c.seed << " step " << step;
      ASSERT_EQ(table.state, plain.state) << c.seed << " step " << step;

      at += expected.forward;
      backs += expected.forward < 0;
      farthest = std::max(farthest, at);
      atFront = at >= farthest;
    }
    EXPECT_GT(backs, 0) << c.seed;
  }
}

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
