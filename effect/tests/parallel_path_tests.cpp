// The parallel path against the reference path: for every case, thread
// count and way of walking the cracks, the same destination bytes, the
// same host line buffer, the same result and the same progress calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "effect/run_paths.h"
#include "effect/tests/effect_test_support.h"

namespace {

using effect_test::EffectRun;
using effect_test::PlacementReports;
using effect_test::Progress;
using effect_test::ProgressCall;

// Stop points, resolved against the case's rectangle and spacing.
enum StopPoint { kNoStop, kFirstReport, kInPlacement, kLastPlacementReport, kFirstShadingReport, kInShading };
enum RefusedFrame { kNoRefusal, kDestinationRow, kSourceRow };

struct DifferentialCase {
  const char* name;
  int width, height;
  HostRect rect;
  FXParms parms;
  StopPoint stop;
  RefusedFrame refused;
  int refusedRow;
  int refusedOperations;
  int refusedAtReport;  // -1: before the run
};

const DifferentialCase kCases[] = {
    {"default", 48, 36, {0, 0, 47, 35}, {212, 15, 6, 9, 9}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 4 depth 10", 64, 40, {0, 0, 63, 39}, {210, 4, 10, 5, 1}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 5", 50, 41, {0, 0, 49, 40}, {211, 5, 7, 0, 2}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 7", 45, 33, {0, 0, 44, 32}, {213, 7, 8, 10, 3}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 100", 130, 20, {0, 0, 129, 19}, {214, 100, 10, 3, 4}, kNoStop, kNoRefusal, 0, 0, -1},
    {"depth 0", 40, 30, {0, 0, 39, 29}, {215, 6, 0, 7, 5}, kNoStop, kNoRefusal, 0, 0, -1},
    {"one line", 40, 30, {3, 7, 36, 7}, {216, 4, 10, 6, 6}, kNoStop, kNoRefusal, 0, 0, -1},
    {"two lines", 40, 30, {3, 7, 36, 8}, {217, 4, 10, 6, 7}, kNoStop, kNoRefusal, 0, 0, -1},
    {"one column", 40, 30, {9, 1, 9, 28}, {210, 4, 10, 6, 8}, kNoStop, kNoRefusal, 0, 0, -1},
    {"two columns", 40, 30, {9, 1, 10, 28}, {212, 5, 10, 6, 8}, kNoStop, kNoRefusal, 0, 0, -1},
    {"one pixel", 40, 30, {9, 9, 9, 9}, {212, 4, 10, 6, 8}, kNoStop, kNoRefusal, 0, 0, -1},
    {"inside a larger frame", 70, 50, {11, 7, 52, 40}, {211, 4, 10, 2, 10}, kNoStop, kNoRefusal, 0, 0, -1},
    {"at the frame's far edges", 40, 30, {20, 15, 39, 29}, {217, 4, 10, 2, 11}, kNoStop, kNoRefusal, 0, 0, -1},
    {"stop at the first report", 48, 36, {2, 2, 45, 33}, {212, 4, 10, 9, 12}, kFirstReport, kNoRefusal, 0, 0, -1},
    {"stop in placement", 48, 36, {2, 2, 45, 33}, {212, 4, 10, 9, 13}, kInPlacement, kNoRefusal, 0, 0, -1},
    {"stop at the last placement report", 48, 36, {2, 2, 45, 33}, {216, 4, 10, 9, 13}, kLastPlacementReport,
     kNoRefusal, 0, 0, -1},
    {"stop at the first shading report", 48, 36, {2, 2, 45, 33}, {210, 5, 10, 9, 14}, kFirstShadingReport,
     kNoRefusal, 0, 0, -1},
    {"stop in shading", 48, 36, {2, 2, 45, 33}, {213, 7, 10, 9, 15}, kInShading, kNoRefusal, 0, 0, -1},
    {"refused fill row", 40, 30, {1, 1, 38, 28}, {212, 4, 10, 9, 16}, kNoStop, kDestinationRow, 12, kRefuseWrite, -1},
    {"refused destination row", 40, 30, {1, 1, 38, 28}, {212, 4, 10, 9, 17}, kNoStop, kDestinationRow, 12,
     kRefuseBuildLine, -1},
    {"refused source row", 40, 30, {1, 1, 38, 28}, {212, 4, 10, 9, 18}, kNoStop, kSourceRow, 12, kRefuseBuildLine,
     -1},
    {"refused top source row", 40, 30, {1, 1, 38, 28}, {217, 4, 10, 9, 18}, kNoStop, kSourceRow, 1,
     kRefuseBuildLine, -1},
    {"destination row refused while shading", 40, 30, {1, 1, 38, 28}, {212, 6, 6, 9, 2}, kNoStop, kDestinationRow,
     9, kRefuseBuildLine, -2},
    // Shapes with few units of one kind: two bands of rows, one batch of
    // columns, two batches of 24 bands of 100.
    {"very wide", 3000, 7, {0, 0, 2999, 6}, {212, 4, 10, 9, 31}, kNoStop, kNoRefusal, 0, 0, -1},
    {"very tall", 7, 3000, {0, 0, 6, 2999}, {213, 4, 10, 9, 32}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 100, two batches", 2500, 30, {0, 0, 2499, 29}, {214, 100, 10, 9, 33}, kNoStop, kNoRefusal, 0, 0, -1},
    {"spacing 4 at odd offsets", 150, 90, {3, 5, 146, 86}, {215, 4, 10, 9, 34}, kNoStop, kNoRefusal, 0, 0, -1},
    {"two by two", 10, 10, {4, 4, 5, 5}, {216, 4, 10, 9, 35}, kNoStop, kNoRefusal, 0, 0, -1},
    {"stop in placement of a wide one", 3000, 7, {0, 0, 2999, 6}, {212, 4, 10, 9, 36}, kInPlacement, kNoRefusal, 0,
     0, -1},
    // Wide and tall enough that the walk splits its bands into strips of
    // columns and its batch into pieces of lines by itself.
    {"wide enough for strips", 33000, 3, {0, 0, 32999, 2}, {215, 4, 10, 9, 37}, kNoStop, kNoRefusal, 0, 0, -1},
    {"tall enough for pieces", 6, 8200, {0, 0, 5, 8199}, {216, 5, 10, 9, 38}, kNoStop, kNoRefusal, 0, 0, -1},
    {"stop in placement of a tall one", 6, 8200, {0, 0, 5, 8199}, {217, 100, 10, 9, 39}, kInPlacement, kNoRefusal,
     0, 0, -1},
};

// The ways the parallel path may walk: on the caller's thread, whole on one
// worker (a short walk), or unit by unit on every thread, its pre-pass in
// one piece or in chunks; and its bands in one chunk of columns or several
// (the relief of each chunk takes its neighbours' edge luminance).
// The parallel walk's bands in strips of columns and batches in pieces of
// lines, as the walk splits units where they are few, with a lead that
// finds the cracks' sideways positions or one too short to.
struct WalkSetting {
  int threads;
  int64_t smallestParallelWalk;  // -1: the default
  int64_t prePassChunkSteps;     // 0: the default
  int64_t chunkColumns;          // 0: the default
  int64_t stripColumns, pieceLines, leadIn;  // 0, 0, -1: the default
};
const WalkSetting kWalkSettings[] = {{1, -1, 0, 0, 0, 0, -1},  {1, -1, 0, 3, 0, 0, -1},     {2, -1, 0, 0, 0, 0, -1},
                                     {2, 0, 0, 1, 11, 9, 256}, {7, 0, 0, 0, 0, 0, -1},      {7, 0, 0, 5, 4, 4, 24},
                                     {15, 0, 0, 0, 0, 0, -1},  {15, 0, 1000, 7, 90, 70, 0}};

int StopReport(const DifferentialCase& c) {
  const int spacing = c.parms.crackSpacing < 4 ? 4 : (c.parms.crackSpacing > 100 ? 100 : c.parms.crackSpacing);
  const int placement = PlacementReports(c.rect, spacing);
  const int lines = c.rect.bottom - c.rect.top + 1;
  switch (c.stop) {
    case kFirstReport: return 0;
    case kInPlacement: return placement / 2;
    case kLastPlacementReport: return placement - 1;
    case kFirstShadingReport: return placement;
    case kInShading: return placement + lines / 2;
    default: return -1;
  }
}

CFrame* lateFrame = nullptr;
int lateRow = 0, lateOperations = 0, lateReport = -1;
void RefuseLate(int index) {
  if (index == lateReport) RefuseHostFrameRow(lateFrame, lateRow, lateOperations);
}

struct Outcome {
  int result;
  std::vector<uint8_t> destination;
  std::vector<uint8_t> lineBuffer;
  std::vector<ProgressCall> calls;
};

Outcome RunCase(const DifferentialCase& c, int bpp, int direction, bool stepByStep, int stopAt, int stopShift) {
  EffectRun run(c.width, c.height, bpp, c.rect, static_cast<uint32_t>(direction));
  run.parms = c.parms;
  run.parms.direction = direction;
  Progress().stopAt = stopAt >= 0 ? stopAt + stopShift : -1;
  if (c.refused != kNoRefusal) {
    CFrame* frame = c.refused == kDestinationRow ? run.destination : run.source;
    if (c.refusedAtReport == -1) {
      RefuseHostFrameRow(frame, c.refusedRow, c.refusedOperations);
    } else {
      lateFrame = frame;
      lateRow = c.refusedRow;
      lateOperations = c.refusedOperations;
      lateReport = PlacementReports(c.rect, c.parms.crackSpacing);
      Progress().onReport = RefuseLate;
    }
  }
  Outcome out;
  out.result = stepByStep ? run.ApplyStepByStep() : run.Apply();
  out.destination.assign(run.destination->pixels,
                         run.destination->pixels + static_cast<size_t>(run.destination->rowBytes) * c.height);
  out.lineBuffer = run.lineBuffer;
  out.calls = Progress().calls;
  return out;
}

void ExpectSameOutcome(const DifferentialCase& c, int bpp, int direction, const WalkSetting& walk, int stopShift) {
  const int stopAt = StopReport(c);
  const Outcome reference = RunCase(c, bpp, direction, true, stopAt, stopShift);
  SetEffectThreads(walk.threads);
  SetSmallestParallelWalkForTesting(walk.smallestParallelWalk);
  SetPrePassChunkStepsForTesting(walk.prePassChunkSteps);
  SetWorkChunkColumnsForTesting(walk.chunkColumns);
  SetWalkSplitForTesting(walk.stripColumns, walk.pieceLines, walk.leadIn);
  // A stop during placement re-stamps all but a tail of 1500 advances.
  SetStopTailForTesting(1500);
  const Outcome fast = RunCase(c, bpp, direction, false, stopAt, stopShift);
  SetStopTailForTesting(0);
  SetWalkSplitForTesting(0, 0, -1);
  SetWorkChunkColumnsForTesting(0);
  SetPrePassChunkStepsForTesting(0);
  SetSmallestParallelWalkForTesting(-1);
  SetEffectThreads(0);
  const std::string what = std::string(c.name) + ", bpp " + std::to_string(bpp) + ", direction " +
                           std::to_string(direction) + ", " + std::to_string(walk.threads) + " threads, " +
                           (walk.smallestParallelWalk == 0 ? "parallel walk" : "plain walk") + ", pre-pass chunks of " +
                           std::to_string(walk.prePassChunkSteps) + ", chunks of " +
                           std::to_string(walk.chunkColumns) + " columns, strips of " +
                           std::to_string(walk.stripColumns) + ", pieces of " + std::to_string(walk.pieceLines) +
                           ", lead " + std::to_string(walk.leadIn) + ", stop shift " +
                           std::to_string(stopShift);
  ASSERT_EQ(fast.result, reference.result) << what;
  ASSERT_EQ(fast.calls.size(), reference.calls.size()) << what;
  for (size_t i = 0; i < fast.calls.size(); ++i) {
    ASSERT_EQ(fast.calls[i].value, reference.calls[i].value) << what << ", report " << i;
    ASSERT_EQ(fast.calls[i].total, reference.calls[i].total) << what << ", report " << i;
    ASSERT_EQ(fast.calls[i].flag, reference.calls[i].flag) << what << ", report " << i;
  }
  ASSERT_EQ(fast.destination, reference.destination) << what;
  ASSERT_EQ(fast.lineBuffer, reference.lineBuffer) << what;
}

TEST(ParallelPath, SameAsTheReferenceOnEveryCase) {
  for (const WalkSetting& walk : kWalkSettings)
    for (const DifferentialCase& c : kCases)
      for (int bpp : {1, 3, 4})
        for (int direction : {c.parms.direction, 210 + (c.parms.direction + 3) % 8})
          ExpectSameOutcome(c, bpp, direction, walk, 0);
}

TEST(ParallelPath, SameAsTheReferenceAtEveryPlacementStop) {
  // Enough stamps for several of the queue's flushes, so that a stop finds
  // rows written back, a row still in the line buffer and stamps queued;
  // and shapes where every flush touches the same row or two.
  const DifferentialCase shapes[] = {
      {"busy", 160, 120, {3, 2, 156, 117}, {210, 4, 10, 4, 21}, kFirstReport, kNoRefusal, 0, 0, -1},
      {"one wide row", 4000, 3, {0, 1, 3999, 1}, {212, 4, 10, 4, 22}, kFirstReport, kNoRefusal, 0, 0, -1},
      {"three wide rows", 3000, 5, {0, 1, 2999, 3}, {217, 4, 10, 4, 23}, kFirstReport, kNoRefusal, 0, 0, -1},
      {"one tall column", 3, 3000, {1, 0, 1, 2999}, {211, 4, 10, 4, 24}, kFirstReport, kNoRefusal, 0, 0, -1},
      {"spacing 100", 900, 260, {0, 0, 899, 259}, {214, 100, 10, 4, 25}, kFirstReport, kNoRefusal, 0, 0, -1},
  };
  const int64_t reStampedBefore = StopsReStampedForTesting();
  for (const DifferentialCase& c : shapes) {
    const int reports = PlacementReports(c.rect, c.parms.crackSpacing);
    const int step = reports > 40 ? reports / 40 : 1;
    for (const WalkSetting& walk : kWalkSettings)
      for (int shift = 0; shift <= reports + 1; shift += shift < 3 || shift + step > reports - 2 ? 1 : step)
        ExpectSameOutcome(c, 3, 210 + shift % 8, walk, shift);
  }
  // Some of those stops were re-stamped on the threads, not all replayed.
  EXPECT_GT(StopsReStampedForTesting(), reStampedBefore);
}

#if !defined(_WIN32)
TEST(ParallelPath, AnyRefusedBlockGivesTheReferenceOutcomeOrNone) {
  // Each block of the run refused in turn, until a run needs no more than
  // the ones let through: a block of the parallel path or its walk leaves
  // the run to the reference path or to the plain walk, with the same
  // bytes; the tables or the crack map's record end the run before the
  // host sees anything, as they do on the reference path.
  for (const DifferentialCase& c : {kCases[1], kCases[14]}) {
    const int stopAt = StopReport(c);
    const Outcome reference = RunCase(c, 3, 210, true, stopAt, 0);
    EffectRun untouched(c.width, c.height, 3, c.rect, 210);
    int same = 0, none = 0;
    SetEffectThreads(4);
    SetSmallestParallelWalkForTesting(0);
    for (int skip = 0;; ++skip) {
      FailBlockAllocationsForTesting(skip, 1);
      const Outcome fast = RunCase(c, 3, 210, false, stopAt, 0);
      const bool refused = RefusedBlockAllocationsForTesting() == 1;
      FailBlockAllocationsForTesting(0, 0);
      if (!refused) break;
      const bool sameOutcome = fast.result == reference.result && fast.destination == reference.destination &&
                               fast.lineBuffer == reference.lineBuffer && fast.calls.size() == reference.calls.size();
      const bool noOutcome = fast.result == 0 && fast.calls.empty() &&
                             std::memcmp(fast.destination.data(), untouched.destination->pixels,
                                         fast.destination.size()) == 0;
      EXPECT_TRUE(sameOutcome || noOutcome) << c.name << ", refused block " << skip;
      same += sameOutcome;
      none += noOutcome;
    }
    SetSmallestParallelWalkForTesting(-1);
    SetEffectThreads(0);
    EXPECT_GT(same, 2) << c.name;
    EXPECT_GT(none, 0) << c.name;
  }
}
#endif

#if !defined(_WIN32)
TEST(ParallelPath, ThreadCountFollowsTheCallAndTheEnvironment) {
  SetEffectThreads(5);
  EXPECT_EQ(EffectThreadCount(), 5);
  setenv("CRAZEL_THREADS", "3", 1);
  EXPECT_EQ(EffectThreadCount(), 3);
  setenv("CRAZEL_THREADS", "1", 1);
  EXPECT_EQ(EffectThreadCount(), 1);
  setenv("CRAZEL_THREADS", "junk", 1);
  EXPECT_EQ(EffectThreadCount(), 5);
  unsetenv("CRAZEL_THREADS");
  SetEffectThreads(0);
  const int processors = MachineProcessorCount();
  EXPECT_EQ(EffectThreadCount(), processors < kMaxEffectThreads ? processors : kMaxEffectThreads);
}
#endif

}  // namespace
