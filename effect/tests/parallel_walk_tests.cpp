// The parallel walk's parts against the plain one-thread walk: the draw
// tests against % for every draw, the pre-pass forms against each other and
// against the states the plain walk reaches, and whole crack maps (margins
// included) with the row the line buffer ends with.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "effect/parallel_walk.h"
#include "effect/working_tables.h"
#include "parms/parms.h"
#include "platform/platform.h"

namespace {

TEST(ParallelWalk, DrawTestsMatchTheRemainderForEveryDraw) {
  for (uint32_t r = 0; r < 32768; ++r) {
    ASSERT_EQ(DrawIsLow(r), r % 100 < 10) << r;
    ASSERT_EQ(DrawIsHigh(r), r % 100 > 90) << r;
    const uint32_t product = r * kThousandthsFactor;
    for (int32_t chance = 0; chance < 1000; ++chance)
      ASSERT_EQ(product < StampLimit(chance), static_cast<uint32_t>(chance) > r % 1000) << r << " " << chance;
  }
}

TEST(ParallelWalk, EveryPrePassFormGivesTheScalarFlags) {
  int forms = 0;
  for (int form = kPrePassScalar + 1; form < kPrePassForms; ++form) {
    if (!PrePassFormRuns(static_cast<PrePassForm>(form))) continue;
    ++forms;
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
      state = state * 1664525u + 1013904223u;
      ASSERT_EQ(ForwardBackFlags(state, static_cast<PrePassForm>(form)), ForwardBackFlags(state, kPrePassScalar))
          << form << " " << state;
    }
  }
#if defined(__x86_64__) || defined(__i386__) || defined(__wasm_simd128__)
  EXPECT_GT(forms, 0) << "no vector form on a build that has one";
#endif
}

struct WalkCase {
  const char* name;
  HostRect rect;
  int32_t spacing, depth, direction, seed;
};

const WalkCase kWalkCases[] = {
    {"default", {0, 0, 399, 299}, 15, 6, 212, 9},
    {"spacing 4 depth 10", {0, 0, 255, 200}, 4, 10, 210, 1},
    {"spacing 100", {0, 0, 899, 260}, 100, 10, 214, 4},
    {"spacing 7 at an offset", {17, 9, 315, 210}, 7, 3, 210, -1},
    {"spacing 9 odd shape", {5, 3, 644, 104}, 9, 10, 211, 77},
    {"spacing 5", {0, 0, 301, 97}, 5, 7, 215, 3},
    {"depth 0", {0, 0, 120, 90}, 6, 0, 216, 5},
    {"depth 1", {0, 0, 500, 400}, 15, 1, 217, 123456},
    {"1x1", {3, 3, 3, 3}, 15, 6, 212, 9},
    {"2x2", {3, 3, 4, 4}, 4, 10, 213, 9},
    {"one line", {0, 5, 2999, 5}, 4, 10, 212, 11},
    {"very wide", {0, 0, 20000, 15}, 15, 6, 212, 12},
    {"very tall", {0, 0, 15, 20000}, 15, 6, 212, 13},
    {"three columns", {0, 0, 2, 1500}, 4, 10, 211, 14},
};

struct StateRecorder {
  CrackRandom* random;
  std::vector<uint32_t> states;
};
int RecordState(void* argument, int, int) {
  StateRecorder& recorder = *static_cast<StateRecorder*>(argument);
  recorder.states.push_back(recorder.random->state);
  return 0;
}

// A map over the case's rectangle and the plain walk's states at every
// report, with its map left in `map`.
struct PlainWalk {
  std::vector<uint8_t> codes;
  MemoryCrackMap map;
  std::vector<uint32_t> states;
};

void WalkPlainly(const WalkCase& c, WorkingTables& tables, PlainWalk& out) {
  const SideCodes sides = SideCodesFor(c.direction);
  const int64_t width = static_cast<int64_t>(c.rect.right) - c.rect.left + 1;
  const int64_t lines = static_cast<int64_t>(c.rect.bottom) - c.rect.top + 1;
  out.codes.assign(MemoryCrackMapBytes(width, lines), 0);
  InitMemoryCrackMap(out.map, out.codes.data(), c.rect, sides);
  CrackRandom random;
  SeedCrackRandom(random, c.seed);
  const CrackPlacement placement = {c.rect, c.spacing, tables.crackChance, sides, tables.verticals, &random, &tables.draws};
  StateRecorder recorder = {&random, {}};
  int64_t done = 0;
  ASSERT_TRUE(PlaceCracksInMemoryMap(out.map, placement, done, ProgressTotal(width, lines), RecordState, &recorder));
  out.states = recorder.states;
}

WorkingTables* TablesFor(const WalkCase& c) {
  FXParms parms = {c.direction, c.spacing, c.depth, 5, c.seed};
  return CreateWorkingTables(TakeRunSettings(&parms));
}

TEST(ParallelWalk, PrePassFindsThePlainWalksStateAtEveryUnit) {
  for (const WalkCase& c : kWalkCases) {
    WorkingTables* tables = TablesFor(c);
    PlainWalk plain;
    WalkPlainly(c, *tables, plain);
    const CrackWalkShape shape = CrackWalkShapeOf(plain.map.width, plain.map.lines, c.spacing);
    ASSERT_EQ(static_cast<int64_t>(plain.states.size()), WalkUnits(shape)) << c.name;
    for (int form = 0; form < kPrePassForms; ++form) {
      if (!PrePassFormRuns(static_cast<PrePassForm>(form))) continue;
      PrePassScan scan;
      StartPrePassScan(scan, c.seed, static_cast<PrePassForm>(form));
      int64_t columnBands = 0;
      uint64_t target = 0;
      for (int64_t unit = 0; unit < WalkUnits(shape); ++unit) {
        ASSERT_EQ(ScanToAdvance(scan, target), plain.states[unit]) << c.name << ", form " << form << ", unit " << unit;
        if (unit < shape.rowBands) {
          target += static_cast<uint64_t>(shape.cracksPerBand) * shape.width;
        } else {
          target += static_cast<uint64_t>(CracksInBatch(shape, columnBands / shape.bandsPerBatch)) * (shape.lines - 1);
          columnBands += shape.bandsPerBatch;
        }
      }
    }
    FreeBlock(tables);
  }
}

// How the walk splits its units: not at all (the default for most of these
// shapes), in strips and pieces that find their cracks' sideways positions
// from a lead, at the narrowest strips and pieces with a lead that often
// finds them and sometimes not (the crack then walked from its start), and
// with no lead at all.
struct SplitSetting {
  int64_t stripColumns, pieceLines, leadIn;
};
const SplitSetting kSplitSettings[] = {{0, 0, -1}, {37, 23, 256}, {4, 4, 24}, {5, 6, 12}, {300, 200, 0}};

TEST(ParallelWalk, GivesThePlainWalksMapAndLineBufferRow) {
  // The pre-pass in one item, and in chunks of 3000 steps.
  for (const SplitSetting& split : kSplitSettings)
  for (int64_t chunkSteps : {0, 3000})
  for (const WalkCase& c : kWalkCases) {
    SetPrePassChunkStepsForTesting(chunkSteps);
    SetWalkSplitForTesting(split.stripColumns, split.pieceLines, split.leadIn);
    WorkingTables* tables = TablesFor(c);
    PlainWalk plain;
    WalkPlainly(c, *tables, plain);
    std::vector<uint8_t> codes(plain.codes.size(), 0);
    MemoryCrackMap map;
    InitMemoryCrackMap(map, codes.data(), c.rect, SideCodesFor(c.direction));
    const CrackWalkShape shape = CrackWalkShapeOf(map.width, map.lines, c.spacing);
    ParallelCrackWalk walk;
    ASSERT_TRUE(CreateParallelWalk(walk, map, shape, tables->crackChance, c.seed)) << c.name;
    WalkInParallelForm(walk);
    EXPECT_TRUE(ParallelWalkDone(walk)) << c.name;
    EXPECT_EQ(walk.unitsStamped.load(), WalkUnits(shape)) << c.name;
    DestroyParallelWalk(walk);
    SetWalkSplitForTesting(0, 0, -1);
    SetPrePassChunkStepsForTesting(0);
    const std::string what = std::string(c.name) + ", chunks of " + std::to_string(chunkSteps) + ", strips of " +
                             std::to_string(split.stripColumns) + ", pieces of " + std::to_string(split.pieceLines) +
                             ", lead " + std::to_string(split.leadIn);
    EXPECT_TRUE(codes == plain.codes) << what;
    EXPECT_EQ(map.lineBufferRow, plain.map.lineBufferRow) << what;
    FreeBlock(tables);
  }
}

TEST(ParallelWalk, SplitsOnlyTheShapesWithFewUnits) {
  // 4,000,000 x 16 has two bands of rows, split into 64 strips each; 16 x
  // 400,000 one batch, split into pieces of at least 4096 lines; 8000 x
  // 8000 has units enough of both kinds.
  const WalkSplit wide = WalkSplitOf(CrackWalkShapeOf(4000000, 16, 15));
  EXPECT_EQ(wide.strips, 64);
  EXPECT_EQ(wide.stripColumns, 62500);
  EXPECT_EQ(wide.pieces, 1);
  const WalkSplit tall = WalkSplitOf(CrackWalkShapeOf(16, 400000, 15));
  EXPECT_EQ(tall.strips, 1);
  EXPECT_EQ(tall.pieces, 97);
  EXPECT_GE(tall.pieceLines, 4096);
  EXPECT_TRUE(tall.pieces * tall.pieceLines >= 399999 && (tall.pieces - 1) * tall.pieceLines < 399999);
  const WalkSplit square = WalkSplitOf(CrackWalkShapeOf(8000, 8000, 15));
  EXPECT_EQ(square.strips, 1);
  EXPECT_EQ(square.pieces, 1);
  // One line: no strips (its band's stamps are the walk's last), nor lines
  // to split.
  const WalkSplit line = WalkSplitOf(CrackWalkShapeOf(4000000, 1, 15));
  EXPECT_EQ(line.strips, 1);
  EXPECT_EQ(line.pieces, 1);
  EXPECT_EQ(WalkSplitBytes(CrackWalkShapeOf(8000, 8000, 15)), 0u);
  EXPECT_GT(WalkSplitBytes(CrackWalkShapeOf(16, 400000, 100)), 0u);
}

// The memory figure the tool checks an image against, taken at the
// narrowest spacing, holds the walk's records at any spacing the run may
// have; the split records are a part of them.
TEST(ParallelWalk, TheWorkingFigureHoldsTheWalkAtEverySpacing) {
  const ParmInfo& spacing = kParms[kParmCrackSpacing];
  const struct {
    int64_t width, lines;
  } sizes[] = {{8000, 8000}, {16, 400000}, {4000000, 1}, {400000, 16}, {1, 1}};
  for (const auto& size : sizes) {
    const uint64_t figure = EffectWorkingBytes(size.width, size.lines, 3, spacing.minimum);
    for (int32_t pixels = spacing.minimum; pixels <= spacing.maximum; ++pixels) {
      const CrackWalkShape shape = CrackWalkShapeOf(size.width, size.lines, pixels);
      EXPECT_LT(WalkRecordBytes(shape), figure) << size.width << " x " << size.lines << " at " << pixels;
      EXPECT_GE(WalkRecordBytes(shape), WalkSplitBytes(shape));
    }
  }
}

TEST(ParallelWalk, ChunksOfThePrePassCountTheAdvancesOfEveryStep) {
  // Against the steps drawn one by one: a step after a return is forced
  // forward, a free one returns on a forward draw below 10, else advances.
  for (int form = 0; form < kPrePassForms; ++form) {
    if (!PrePassFormRuns(static_cast<PrePassForm>(form))) continue;
    const int32_t seed = 977 + form;
    const int64_t blocks = 7;
    CrackRandom random;
    SeedCrackRandom(random, seed);
    int32_t stepForced = 0, chunkForced = 0;
    uint64_t stepAdvances = 0, chunkAdvances = 0;
    for (int64_t chunk = 0; chunk < 40; ++chunk) {
      const uint32_t start = StateAfterSteps(seed, static_cast<uint64_t>(chunk * blocks * 64));
      ASSERT_EQ(start, random.state) << form << " " << chunk;
      const PrePassChunk counts = CountPrePassChunk(start, blocks, static_cast<PrePassForm>(form));
      chunkAdvances += counts.advances[chunkForced];
      chunkForced = counts.forcedAfter[chunkForced];
      for (int64_t step = 0; step < blocks * 64; ++step) {
        DrawCrackRandom(random);
        const bool back = DrawCrackRandom(random) % 100 < 10;
        DrawCrackRandom(random);
        const bool advance = !stepForced && !back;
        stepForced = !stepForced && back;
        stepAdvances += advance;
      }
      ASSERT_EQ(chunkAdvances, stepAdvances) << form << " " << chunk;
      ASSERT_EQ(chunkForced, stepForced) << form << " " << chunk;
    }
  }
}

TEST(ParallelWalk, ShapeCountsTheReportsAndTheirProgress) {
  // 10 x 10 at spacing 4: three bands of rows (0, 4, 8), one batch (12),
  // then the lines from 24 on.
  const CrackWalkShape shape = CrackWalkShapeOf(10, 10, 4);
  EXPECT_EQ(WalkUnits(shape), 4);
  const int64_t expected[] = {0, 4, 8, 12, 24};
  for (int report = 0; report <= 4; ++report) EXPECT_EQ(PlacementDoneAtReport(shape, report), expected[report]);
  EXPECT_EQ(ProgressTotal(10, 10), 30);
  // 24 bands of 4 columns fill a batch of 96 cracks; spacing 7 takes 14.
  EXPECT_EQ(CrackWalkShapeOf(97, 1, 4).batches, 2);
  EXPECT_EQ(CrackWalkShapeOf(97, 1, 4).bandsPerBatch, 24);
  EXPECT_EQ(CrackWalkShapeOf(200, 1, 7).bandsPerBatch, 14);
  EXPECT_EQ(CracksInBatch(CrackWalkShapeOf(200, 1, 7), 1), 14 * 7);  // 29 bands: 14, 14, 1
  EXPECT_EQ(CracksInBatch(CrackWalkShapeOf(200, 1, 7), 2), 1 * 7);
}

}  // namespace
