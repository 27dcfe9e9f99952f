// The crack map: fill, row switching and write-back, the queue and its rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "effect/tests/crack_queue_reference.h"
#include "effect/tests/effect_test_support.h"

namespace {

using effect_test::EffectRun;
using effect_test::GetCrackCode;
using effect_test::QueueCrackCode;
using effect_test::SetCrackCode;

// A run's frames with a crack map over its destination frame. Create is apart from the constructor
// so that a test can refuse rows first, and returns false when the map could not be made.
struct Map {
  EffectRun run;
  CrackMap* map = nullptr;
  Map(int width, int height, int bpp, HostRect rect) : run(width, height, bpp, rect) {}
  bool Create() {
    map = CreateCrackMap(&run.context);
    if (map) ResetCrackQueue(map);
    return map != nullptr;
  }
  // The map is destroyed while the frames it works on still exist, as members go after this body;
  // it is null when Create failed or was never called.
  ~Map() { DestroyCrackMap(map); }
  uint8_t FrameCode(int x, int y) { return run.Dst(x, y)[0]; }
  // Whether `row` is the one the line buffer holds: reading a code of it
  // needs no frame access then, so it succeeds with the row's reads refused.
  bool RowIsCurrent(int row) {
    // The row's refusals are put back afterwards, so a test that has refused other operations on
    // the row can call this midway.
    const unsigned char kept = run.destination->refusedOperations[row];
    RefuseHostFrameRow(run.destination, row, kept | kRefuseBuildLine);
    uint8_t code;
    const bool current = GetCrackCode(map, run.context.rect.left, row, &code) == 1;
    RefuseHostFrameRow(run.destination, row, kept);
    return current;
  }
};

TEST(CrackMap, FillSetsEveryFirstByteTo127AndMakesTheTopRowCurrent) {
  for (int bpp : {1, 3, 4}) {
    Map m(12, 9, bpp, {2, 1, 9, 6});
    // The marker shows where the other bytes of each pixel come from: the fill sets only first
    // bytes in the line buffer and writes the buffer out to each row.
    std::fill(m.run.lineBuffer.begin(), m.run.lineBuffer.end(), 0x5a);
    ASSERT_TRUE(m.Create());
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x <= 9 && y >= 1 && y <= 6;
        const uint8_t* pixel = m.run.Dst(x, y);
        EXPECT_EQ(pixel[0], inside ? 127 : m.run.Src(x, y)[0]);
        for (int c = 1; c < bpp; ++c) EXPECT_EQ(pixel[c], inside ? 0x5a : m.run.Src(x, y)[c]);
      }
    EXPECT_TRUE(m.RowIsCurrent(1));
    // Nothing is queued, and nothing is written back on the next row change.
    const std::vector<uint8_t> before(m.run.destination->pixels,
                                      m.run.destination->pixels + m.run.destination->rowBytes * 9);
    FlushCrackQueue(m.map);
    uint8_t code;
    *m.run.Dst(4, 1) = 77;  // behind the map's back
    // Reading row 2 leaves row 1. Had the fill left row 1 marked as changed, the write-back would
    // have put 127 over the 77.
    EXPECT_EQ(GetCrackCode(m.map, 4, 2, &code), 1);
    EXPECT_EQ(*m.run.Dst(4, 1), 77) << "the top row was not written back";
    *m.run.Dst(4, 1) = before[static_cast<size_t>(m.run.destination->rowBytes) + 4 * bpp];
    EXPECT_TRUE(std::equal(before.begin(), before.end(), m.run.destination->pixels));
  }
}

TEST(CrackMap, OneRowNeedsNoReadAtCreation) {
  // Refusing the row's reads shows whether creation reads it.
  Map one(10, 5, 1, {1, 2, 8, 2});
  RefuseHostFrameRow(one.run.destination, 2, kRefuseBuildLine);
  ASSERT_TRUE(one.Create());
  EXPECT_TRUE(one.RowIsCurrent(2));
  uint8_t code = 0;
  EXPECT_EQ(GetCrackCode(one.map, 4, 2, &code), 1);
  EXPECT_EQ(code, 127);
  // With two rows the buffer ends the fill on row 3. The failed read of row 2 does not fail the
  // creation; it leaves row 3 current.
  Map two(10, 5, 1, {1, 2, 8, 3});
  RefuseHostFrameRow(two.run.destination, 2, kRefuseBuildLine);
  ASSERT_TRUE(two.Create());
  EXPECT_TRUE(two.RowIsCurrent(3)) << "the top row could not be read";
}

// In turn: pixel sizes of frame and context that differ both ways, a column left of the frame,
// column 12 of a frame 12 wide, and a width that overflows 32 bits.
TEST(CrackMap, FailsWithoutTouchingAFrameThatCantHoldTheRectangle) {
  struct Case {
    int frameBpp, contextBpp;
    HostRect rect;
  } cases[] = {{3, 4, {0, 0, 5, 5}}, {4, 3, {0, 0, 5, 5}}, {1, 1, {-1, 0, 5, 5}}, {1, 1, {0, 0, 12, 5}},
               {1, 1, {INT_MIN, 0, INT_MAX, 5}}};
  for (const Case& c : cases) {
    EffectRun run(12, 8, c.frameBpp, c.rect);
    run.context.bytesPerPixel = c.contextBpp;
    run.SetRect(c.rect);
    EXPECT_EQ(CreateCrackMap(&run.context), nullptr);
    EXPECT_EQ(std::memcmp(run.destination->pixels, run.source->pixels, 12 * 8 * c.frameBpp), 0);
  }
}

// The fill runs from the top and stops at the first refused row: rows 2 to 4 hold 127, row 5 and
// those below it keep the source's bytes.
TEST(CrackMap, RefusedFillRowKeepsTheRowsBefore) {
  Map m(10, 10, 3, {0, 2, 9, 8});
  RefuseHostFrameRow(m.run.destination, 5, kRefuseWrite);
  EXPECT_FALSE(m.Create());
  for (int y = 0; y < 10; ++y) EXPECT_EQ(m.FrameCode(3, y), y >= 2 && y < 5 ? 127 : m.run.Src(3, y)[0]) << y;
}

TEST(CrackMap, RowsAreWrittenBackOnlyWhenChanged) {
  Map m(10, 10, 1, {1, 1, 8, 8});
  ASSERT_TRUE(m.Create());
  // Codes go to the line buffer first; row 2 reaches the frame once the read of row 5 below makes
  // another row current.
  EXPECT_EQ(SetCrackCode(m.map, 3, 2, 64), 1);
  EXPECT_EQ(m.FrameCode(3, 2), 127) << "not yet written";
  uint8_t code;
  EXPECT_EQ(GetCrackCode(m.map, 3, 5, &code), 1);
  EXPECT_EQ(m.FrameCode(3, 2), 64) << "written back on the row change";
  EXPECT_TRUE(m.RowIsCurrent(5));
  // An unchanged row is not written back: a pixel changed behind the map's
  // back survives the next row change.
  *m.run.Dst(4, 5) = 99;
  EXPECT_EQ(GetCrackCode(m.map, 3, 6, &code), 1);
  EXPECT_EQ(*m.run.Dst(4, 5), 99);
  EXPECT_EQ(GetCrackCode(m.map, 3, 2, &code), 1);
  EXPECT_EQ(code, 64) << "read back from the frame";
  // WriteCrackRow writes the current row, changed or not.
  *m.run.Dst(4, 2) = 33;
  WriteCrackRow(m.map);
  EXPECT_EQ(*m.run.Dst(4, 2), 127);
}

TEST(CrackMap, AnUnreadableRowKeepsThePreviousRowCurrent) {
  Map m(10, 10, 1, {1, 1, 8, 8});
  ASSERT_TRUE(m.Create());
  RefuseHostFrameRow(m.run.destination, 4, kRefuseBuildLine);
  EXPECT_EQ(SetCrackCode(m.map, 2, 1, 255), 1);
  // Changing rows first writes back the changed row 1 and then reads row 4. The refused read gives
  // 0, and row 1 stays in the buffer as the current row.
  EXPECT_EQ(SetCrackCode(m.map, 2, 4, 64), 0);
  EXPECT_TRUE(m.RowIsCurrent(1));
  EXPECT_EQ(m.FrameCode(2, 1), 255) << "the changed row was written back before the read";
  EXPECT_EQ(m.FrameCode(2, 4), 127);
}

TEST(CrackMap, PositionsOutsideGiveZeroAndChangeNothing) {
  Map m(12, 12, 1, {2, 2, 9, 9});
  ASSERT_TRUE(m.Create());
  EXPECT_EQ(SetCrackCode(m.map, 5, 2, 0), 1);  // row 2 current and changed
  const std::vector<uint8_t> buffer(m.run.lineBuffer);
  uint8_t code = 7;
  // Rows outside: no frame access, so the changed row is not written back.
  for (int y : {1, 10, INT_MIN, INT_MAX}) {
    EXPECT_EQ(GetCrackCode(m.map, 5, y, &code), 0);
    EXPECT_EQ(SetCrackCode(m.map, 5, y, 64), 0);
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(m.FrameCode(5, 2), 127);
  EXPECT_TRUE(m.RowIsCurrent(2));
  EXPECT_EQ(m.run.lineBuffer, buffer);
  // A column outside in the current row: 0, nothing stored.
  EXPECT_EQ(SetCrackCode(m.map, 10, 2, 64), 0);
  EXPECT_EQ(SetCrackCode(m.map, 1, 2, 64), 0);
  EXPECT_EQ(m.run.lineBuffer, buffer);
  // A column outside in another row inside: that row becomes current first.
  EXPECT_EQ(GetCrackCode(m.map, 10, 6, &code), 0);
  // The row change came before the column was refused, so the pending 0 of row 2 is in the frame
  // now.
  EXPECT_EQ(m.FrameCode(5, 2), 0);
  EXPECT_TRUE(m.RowIsCurrent(6));
}

TEST(CrackQueue, HoldsFiveThousandThenFlushesBeforeTheNext) {
  Map m(40, 40, 1, {0, 0, 39, 39});
  ASSERT_TRUE(m.Create());
  // Each stamp queues five entries, so 1000 stamps fill the 5000 exactly. Their centres are all
  // different: columns 1 to 38 and rows 1 to 27, with i = 999 at column 12, row 27.
  for (int i = 0; i < 1000; ++i) StampCrack(m.map, SideCodesFor(210), 1 + i % 38, 1 + (i / 38) % 38);
  EXPECT_EQ(m.map->queueCount, kCrackQueueCapacity);
  WriteCrackRow(m.map);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(m.FrameCode(x, y), 127) << "nothing applied yet";
  // Entry 5001 finds the queue full: the 5000 are applied first, and it then stands alone at index
  // 0.
  QueueCrackCode(m.map, 7, 7, 64);
  EXPECT_EQ(m.map->queueCount, 1);
  EXPECT_EQ(m.map->queue[0].x, 7);
  EXPECT_EQ(m.map->queue[0].code, 64);
  WriteCrackRow(m.map);
  int cracks = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) cracks += m.FrameCode(x, y) == 64;
  EXPECT_EQ(cracks, 1000) << "the centres of the 1000 stamps";
}

TEST(CrackQueue, CracksAlwaysLandSideCodesOnlyOn127) {
  Map m(10, 10, 3, {0, 0, 9, 9});
  ASSERT_TRUE(m.Create());
  QueueCrackCode(m.map, 2, 2, 64);
  FlushCrackQueue(m.map);
  // Second flush: a side code on the crack, a crack on side codes, two side
  // codes for one untouched pixel (the first queued wins), side code 127.
  QueueCrackCode(m.map, 2, 2, 0);
  QueueCrackCode(m.map, 5, 5, 255);
  QueueCrackCode(m.map, 5, 5, 64);
  QueueCrackCode(m.map, 6, 6, 0);
  QueueCrackCode(m.map, 6, 6, 255);
  QueueCrackCode(m.map, 7, 7, 127);
  QueueCrackCode(m.map, 3, 8, 255);
  QueueCrackCode(m.map, 3, 1, 0);
  FlushCrackQueue(m.map);
  QueueCrackCode(m.map, 3, 8, 64);  // a crack replaces an applied side code
  QueueCrackCode(m.map, 3, 1, 255);  // a side code does not
  FlushCrackQueue(m.map);
  EXPECT_EQ(m.map->queueCount, 0);
  WriteCrackRow(m.map);
  EXPECT_EQ(m.FrameCode(2, 2), 64);
  EXPECT_EQ(m.FrameCode(5, 5), 64);
  EXPECT_EQ(m.FrameCode(6, 6), 0);
  EXPECT_EQ(m.FrameCode(7, 7), 127);
  EXPECT_EQ(m.FrameCode(3, 8), 64);
  EXPECT_EQ(m.FrameCode(3, 1), 0);
}

TEST(CrackQueue, EntriesOutsideAreDropped) {
  Map m(12, 12, 1, {2, 2, 9, 9});
  ASSERT_TRUE(m.Create());
  // HostRect serves only as a pair here: left is x and top is y. Four positions lie one pixel
  // outside 2..9, one on each side, and the last is as far out as int goes.
  for (HostRect p : {HostRect{5, 1, 0, 0}, HostRect{5, 10, 0, 0}, HostRect{1, 5, 0, 0}, HostRect{10, 5, 0, 0},
                     HostRect{INT_MAX, INT_MAX, 0, 0}})
    QueueCrackCode(m.map, p.left, p.top, 64);
  FlushCrackQueue(m.map);
  WriteCrackRow(m.map);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 2 && x <= 9 && y >= 2 && y <= 9;
      ASSERT_EQ(m.FrameCode(x, y), inside ? 127 : m.run.Src(x, y)[0]) << x << "," << y;
    }
}

TEST(CrackQueue, SortByRowKeepsTheQueuedOrderWithinARow) {
  // Counting (narrow spans) and merging (wide spans) give the stable order.
  CrackRandom random;
  SeedCrackRandom(random, 99);
  static CrackQueueEntry entries[kCrackQueueCapacity], scratch[kCrackQueueCapacity];
  static int32_t counts[kCountingSortRows + 1];
  for (int64_t span : {1ll, 3ll, 40ll, 8192ll, 8193ll, 100000ll, 4294967295ll}) {
    for (int count : {0, 1, 2, 17, 4999, 5000}) {
      std::vector<CrackQueueEntry> reference(count);
      for (int i = 0; i < count; ++i) {
        const int64_t r = (static_cast<int64_t>(DrawCrackRandom(random)) << 15 | DrawCrackRandom(random)) % span;
        // x is the place in the queue, so comparing it after the sort shows whether entries of one
        // row kept their order. Narrower spans start 1000 past the smallest int32, the widest at
        // that value itself; the sum is made in 64 bits.
        entries[i] = {i, static_cast<int32_t>(INT32_MIN + (span > 0xffffffffll / 2 ? r : r + 1000)),
                      static_cast<uint8_t>(i)};
        reference[i] = entries[i];
      }
      std::stable_sort(reference.begin(), reference.end(),
                       [](const CrackQueueEntry& a, const CrackQueueEntry& b) { return a.y < b.y; });
      SortCrackQueue(entries, count, scratch, counts);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(entries[i].y, reference[i].y) << "span " << span << " count " << count << " at " << i;
        ASSERT_EQ(entries[i].x, reference[i].x) << "span " << span << " count " << count << " at " << i;
      }
    }
  }
}

TEST(CrackQueue, StampFlushAppliesLikeTheEntryFlush) {
  // The same stamps through StampCrack (sorted as stamps) and as single
  // entries (sorted as entries), with crowded pixels, stamps across the
  // rectangle's edges, mixed side codes and a row whose write-back is
  // refused: the frames must come out alike.
  CrackRandom random;
  SeedCrackRandom(random, 7);
  for (int round = 0; round < 12; ++round) {
    const HostRect rect = {3, 2, 26, 17};
    Map stamps(30, 20, round % 2 ? 3 : 1, rect);
    Map entries(30, 20, round % 2 ? 3 : 1, rect);
    ASSERT_TRUE(stamps.Create());
    ASSERT_TRUE(entries.Create());
    if (round % 3 == 2) {
      RefuseHostFrameRow(stamps.run.destination, 9, kRefuseWrite);
      RefuseHostFrameRow(entries.run.destination, 9, kRefuseWrite);
    }
    const int count = 300 + 400 * round;  // more than one flush from the fifth round on
    for (int i = 0; i < count; ++i) {
      // Centres lie in columns 1 to 28 and rows 0 to 19, the rectangle in columns 3 to 26 and rows
      // 2 to 17, so a stamp can cross an edge or fall wholly outside.
      const int x = 1 + DrawCrackRandom(random) % 28, y = DrawCrackRandom(random) % 20;
      const SideCodes sides = SideCodesFor(210 + DrawCrackRandom(random) % 8);
      StampCrack(stamps.map, sides, x, y);
      // These five must follow StampCrack's own order, left, right, centre, below, above: the
      // first side code to reach an untouched pixel stays, so another order could give another
      // frame.
      QueueCrackCode(entries.map, x - 1, y, sides.leftCode);
      QueueCrackCode(entries.map, x + 1, y, sides.rightCode);
      QueueCrackCode(entries.map, x, y, kCodeCrack);
      QueueCrackCode(entries.map, x, y + 1, sides.belowCode);
      QueueCrackCode(entries.map, x, y - 1, sides.aboveCode);
      // Equal counts after each stamp mean that both queues filled up and flushed at the same
      // point.
      ASSERT_EQ(stamps.map->queueCount, entries.map->queueCount);
    }
    // The flags show that the two ways of flushing are really being compared, not one with itself.
    EXPECT_EQ(stamps.map->onlyStamps, 1);
    EXPECT_EQ(entries.map->onlyStamps, 0);
    FlushCrackQueue(stamps.map);
    FlushCrackQueue(entries.map);
    // The current row, its changed mark and the buffer must match as well, since later calls go on
    // from them.
    EXPECT_EQ(stamps.map->currentRow, entries.map->currentRow);
    EXPECT_EQ(stamps.map->rowChanged, entries.map->rowChanged);
    EXPECT_EQ(stamps.run.lineBuffer, entries.run.lineBuffer);
    WriteCrackRow(stamps.map);
    WriteCrackRow(entries.map);
    ASSERT_EQ(std::memcmp(stamps.run.destination->pixels, entries.run.destination->pixels,
                          static_cast<size_t>(stamps.run.destination->rowBytes) * 20),
              0)
        << "round " << round;
  }
}

TEST(CrackQueue, StampsSpanningTooManyRowsAreFlushedAsEntries) {
  Map m(10, 10, 1, {0, 0, 9, 9});
  ASSERT_TRUE(m.Create());
  StampCrack(m.map, SideCodesFor(217), 4, 5);
  // The second stamp lies far below the rectangle. It makes the queued rows span more than
  // kCountingSortRows, so FlushStampQueue returns 0 and leaves both stamps, ten entries, in the
  // queue.
  StampCrack(m.map, SideCodesFor(217), 4, 5 + kCountingSortRows + 10);
  EXPECT_EQ(FlushStampQueue(m.map), 0);
  EXPECT_EQ(m.map->queueCount, 10) << "nothing done";
  FlushCrackQueue(m.map);
  WriteCrackRow(m.map);
  EXPECT_EQ(m.FrameCode(4, 5), 64);
  EXPECT_EQ(m.FrameCode(3, 5), 255);
  EXPECT_EQ(m.FrameCode(4, 6), 0);
}

TEST(CrackQueue, ReadFrameLineCopiesWholePixels) {
  EffectRun run(8, 4, 3, {0, 0, 7, 3});
  uint8_t buffer[3 * 5 + 1];
  // Five pixels of 3 bytes fill bytes 0 to 14; byte 15 is a guard that shows a copy running on.
  buffer[15] = 0xcc;
  EXPECT_EQ(ReadFrameLine(run.source, 2, 1, buffer, 5), 1);
  EXPECT_EQ(std::memcmp(buffer, run.Src(2, 1), 15), 0);
  EXPECT_EQ(buffer[15], 0xcc);
  // Five pixels from column 4 would need column 8 of a frame whose last is 7, so the read is
  // refused.
  EXPECT_EQ(ReadFrameLine(run.source, 4, 1, buffer, 5), 0) << "not wholly inside";
  // Map's destructor relies on null being accepted after a failed Create.
  EXPECT_EQ(DestroyCrackMap(nullptr), 0);
}

}  // namespace
