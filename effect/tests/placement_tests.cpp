// Crack placement: the generator, the walks' draws and stamps, bands and
// batches, and the progress they report.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "effect/tests/effect_test_support.h"

namespace {

using effect_test::EffectRun;
using effect_test::Progress;

// One wrong step of the generator shifts the rest of a row, so five draws per seed are enough to
// pin it. Seeds 0 and 1 check that small neighbouring seeds give unrelated streams.
TEST(CrackRandom, TheClassicSequence) {
  struct Case {
    int32_t seed;
    int draws[5];
  } cases[] = {{1, {41, 18467, 6334, 26500, 19169}}, {0, {38, 7719, 21238, 2437, 8855}}};
  for (const Case& c : cases) {
    CrackRandom random;
    SeedCrackRandom(random, c.seed);
    for (int expected : c.draws) EXPECT_EQ(DrawCrackRandom(random), expected) << "seed " << c.seed;
  }
  CrackRandom negative;
  // A negative seed is kept as its bit pattern, -1 becoming 0xffffffff, and draws must still fall
  // in 0 to 32767 because they index the draw tables directly.
  SeedCrackRandom(negative, -1);
  EXPECT_EQ(negative.state, 0xffffffffu);
  for (int i = 0; i < 1000; ++i) {
    const int r = DrawCrackRandom(negative);
    ASSERT_TRUE(r >= 0 && r <= 32767);
  }
}

TEST(CrackRandom, DrawTablesHoldTheRemainders) {
  static CrackDrawTables draws;
  BuildCrackDrawTables(draws);
  struct Case {
    uint32_t r;
    uint8_t hundredths;
    uint16_t thousandths;
  } cases[] = {{0, kDrawLow, 0},     {9, kDrawLow, 9},  {10, 0, 10},   {90, 0, 90},
               {91, kDrawHigh, 91},   {99, kDrawHigh, 99}, {100, kDrawLow, 100},
               {999, kDrawHigh, 999}, {1000, kDrawLow, 0}, {32767, 0, 767}, {32709, kDrawLow, 709}};
  for (const Case& c : cases) {
    EXPECT_EQ(draws.hundredths[c.r], c.hundredths) << c.r;
    EXPECT_EQ(draws.thousandths[c.r], c.thousandths) << c.r;
  }
}

// Crack placement alone over a destination frame, with its queue kept.
struct Placement {
  // Declared before the map because the map is created from this run's context; the destructor
  // frees the map while the run still exists.
  EffectRun run;
  CrackMap* map = nullptr;
  int32_t chance[kChanceTableEntries];
  VerticalCrack verticals[kVerticalCrackCapacity];
  CrackRandom random;
  CrackDrawTables draws;
  CrackPlacement placement;
  // Handed to each placement call and read afterwards as the progress reached.
  int64_t done = 0;

  Placement(int width, int height, HostRect rect, int spacing, int depth, int direction = 212, int32_t seed = 3)
      : run(width, height, 1, rect) {
    map = CreateCrackMap(&run.context);
    ResetCrackQueue(map);
    BuildCrackChanceTable(chance, spacing, depth);
    SeedCrackRandom(random, seed);
    BuildCrackDrawTables(draws);
    // The placement points into this object's own arrays, generator and tables, so a copied or
    // moved object would still refer to the old one.
    placement = {rect, spacing, chance, SideCodesFor(direction), verticals, &random, &draws};
  }
  ~Placement() { DestroyCrackMap(map); }
  // Gives 1 when the walk finishes and 0 when the host stops it. The total is only passed on to
  // the progress calls, so most tests can leave it at 1000.
  int Place(int64_t total = 1000) { return PlaceCracks(&run.context, map, placement, done, total); }
};

// Entries queued before the first vertical batch's report.
int horizontalEntries = -1;
CrackMap* watchedMap = nullptr;
int firstVerticalReport = 0;
// The callback receives nothing but the report's index, so a test must set the map and the awaited
// index before placing. A batch reports before it is walked, hence the count covers the horizontal
// cracks alone.
void NoteQueueAtReport(int index) {
  if (index == firstVerticalReport) horizontalEntries = watchedMap->queueCount;
}

TEST(Placement, DepthZeroStampsNothingButDrawsAlike) {
  Placement none(30, 20, {0, 0, 29, 19}, 6, 0);
  Placement deep(30, 20, {0, 0, 29, 19}, 6, 10);
  EXPECT_EQ(none.Place(), 1);
  EXPECT_EQ(deep.Place(), 1);
  EXPECT_EQ(none.map->queueCount, 0);
  EXPECT_GT(deep.map->queueCount, 0);
  // Depth may change what is stamped but not how many draws are taken, so crack paths and the
  // final state depend on the seed and shape only.
  EXPECT_EQ(none.random.state, deep.random.state) << "three draws per step either way";
  EXPECT_EQ(none.done, deep.done);
}

TEST(Placement, ProgressAfterPlacementIsBandsTimesSpacing) {
  struct Case {
    HostRect rect;
    int spacing;
  } cases[] = {{{0, 0, 29, 19}, 4}, {{3, 2, 28, 18}, 7}, {{0, 0, 0, 0}, 15}, {{5, 1, 5, 19}, 100}, {{0, 0, 29, 0}, 9}};
  for (const Case& c : cases) {
    Placement p(30, 20, c.rect, c.spacing, 5);
    ASSERT_EQ(p.Place(), 1);
    const int lines = c.rect.bottom - c.rect.top + 1, width = c.rect.right - c.rect.left + 1;
    const int s = c.spacing;
    // Both band counts round up, so progress can pass the rectangle's size: 20 lines and 30
    // columns at spacing 4 give 5 * 4 + 8 * 4 = 52.
    EXPECT_EQ(p.done, (lines + s - 1) / s * s + (width + s - 1) / s * s) << "spacing " << s;
  }
}

TEST(Placement, VerticalBatchesBySpacing) {
  // 4 cracks a band give batches of 24 bands (96 cracks), 5 a band 20 (100),
  // 7 a band 14 (98).
  struct Case {
    // The first three widths leave one band for the last batch: 195 columns at spacing 4 make 49
    // bands, split 24, 24 and 1. At spacing 15 the four bands fit in one batch.
    int spacing, width, bandsPerBatch, batches;
  } cases[] = {{4, 195, 24, 3}, {5, 205, 20, 3}, {7, 203, 14, 3}, {15, 60, 20, 1}};
  for (const Case& c : cases) {
    Placement p(c.width, 10, {0, 0, c.width - 1, 9}, c.spacing, 3);
    ASSERT_EQ(p.Place(777), 1);
    const int horizontalBands = (10 + c.spacing - 1) / c.spacing;
    const auto& calls = Progress().calls;
    ASSERT_EQ(static_cast<int>(calls.size()), horizontalBands + c.batches) << "spacing " << c.spacing;
    for (int b = 0; b < c.batches; ++b) {
      const auto& call = calls[horizontalBands + b];
      // Each report carries the progress before its batch: at spacing 4 the three horizontal bands
      // give 12, then the batches report 12, 108 and 204.
      EXPECT_EQ(call.value, horizontalBands * c.spacing + b * c.bandsPerBatch * c.spacing) << "batch " << b;
      EXPECT_EQ(call.total, 777);
      EXPECT_EQ(call.flag, 1);
    }
  }
}

TEST(Placement, StampsComeInFivesAroundTheirCentre) {
  Placement p(40, 30, {4, 3, 35, 26}, 9, 10, 215);
  watchedMap = p.map;
  firstVerticalReport = 3;  // 24 lines, spacing 9: three bands
  Progress().onReport = NoteQueueAtReport;
  ASSERT_EQ(p.Place(), 1);
  // A flush would empty the queue and make the entry positions below meaningless.
  ASSERT_LT(p.map->queueCount, kCrackQueueCapacity) << "nothing flushed: the whole queue is here";
  ASSERT_GT(horizontalEntries, 0);
  ASSERT_EQ(p.map->queueCount % 5, 0);
  const SideCodes sides = SideCodesFor(215);
  for (int i = 0; i < p.map->queueCount; i += 5) {
    // The centre is third in its group, after left and right and before below and above; the other
    // four are checked relative to it.
    const CrackQueueEntry* e = &p.map->queue[i];
    const int x = e[2].x, y = e[2].y;
    ASSERT_EQ(e[2].code, 64);
    EXPECT_TRUE(e[0].x == x - 1 && e[0].y == y && e[0].code == sides.leftCode);
    EXPECT_TRUE(e[1].x == x + 1 && e[1].y == y && e[1].code == sides.rightCode);
    EXPECT_TRUE(e[3].x == x && e[3].y == y + 1 && e[3].code == sides.belowCode);
    EXPECT_TRUE(e[4].x == x && e[4].y == y - 1 && e[4].code == sides.aboveCode);
    if (i < horizontalEntries) {
      // Horizontal cracks end with the step past the right edge; their rows
      // stay within one of their start rows (3 .. 3 + 2 * 9 + 8).
      EXPECT_TRUE(x >= 3 && x <= 36) << x;
      // The limit lies below the rectangle's bottom row, 26, because the last band is walked at
      // full spacing and not trimmed.
      EXPECT_TRUE(y >= 2 && y <= 30) << y;
    } else {
      // Vertical cracks stop at the bottom row and stay within one column of
      // their start columns (4 .. 4 + 3 * 9 + 8).
      EXPECT_TRUE(y >= 2 && y <= 26) << y;
      EXPECT_TRUE(x >= 3 && x <= 40) << x;
    }
  }
}

TEST(Placement, OnePixelWideRectangle) {
  Placement p(5, 40, {2, 0, 2, 39}, 4, 10);
  watchedMap = p.map;
  // 40 lines at spacing 4 make ten bands, reports 0 to 9, so report 10 opens the vertical batch.
  firstVerticalReport = 10;
  Progress().onReport = NoteQueueAtReport;
  ASSERT_EQ(p.Place(), 1);
  ASSERT_GT(horizontalEntries, 0);
  bool endsPastTheEdge = false;
  for (int i = 0; i < horizontalEntries; i += 5) {
    const int x = p.map->queue[i + 2].x;
    // From the only column, 2, a crack can step back to 1 or end at 3.
    EXPECT_TRUE(x >= 1 && x <= 3) << x;
    endsPastTheEdge |= x == 3;
  }
  // The range check alone would also pass if cracks stopped on the edge, so at least one stamp
  // must be centred past it.
  EXPECT_TRUE(endsPastTheEdge);
}

TEST(Placement, SameSeedSameQueue) {
  Placement a(30, 20, {0, 0, 29, 19}, 5, 7, 211, 1234);
  Placement b(30, 20, {0, 0, 29, 19}, 5, 7, 211, 1234);
  Placement c(30, 20, {0, 0, 29, 19}, 5, 7, 211, 1235);
  ASSERT_EQ(a.Place(), 1);
  ASSERT_EQ(b.Place(), 1);
  ASSERT_EQ(c.Place(), 1);
  ASSERT_EQ(a.map->queueCount, b.map->queueCount);
  for (int i = 0; i < a.map->queueCount; ++i) {
    ASSERT_EQ(a.map->queue[i].x, b.map->queue[i].x);
    ASSERT_EQ(a.map->queue[i].y, b.map->queue[i].y);
  }
  // Differing counts already settle the question, and skipping the loop then keeps the index
  // inside both queues.
  bool differs = a.map->queueCount != c.map->queueCount;
  for (int i = 0; !differs && i < a.map->queueCount; ++i)
    differs = a.map->queue[i].x != c.map->queue[i].x || a.map->queue[i].y != c.map->queue[i].y;
  EXPECT_TRUE(differs);
}

TEST(Placement, StopsAtTheHostsAnswer) {
  // Reports 0 and 2 stop among the horizontal bands, 4 at the vertical batch.
  for (int stopAt : {0, 2, 4}) {  // four bands, then one batch
    Placement p(30, 20, {0, 0, 29, 19}, 5, 7);
    Progress().stopAt = stopAt;
    EXPECT_EQ(p.Place(), 0);
    // The report that is answered with a stop is itself counted, and none may follow it.
    EXPECT_EQ(static_cast<int>(Progress().calls.size()), stopAt + 1);
  }
}

}  // namespace
