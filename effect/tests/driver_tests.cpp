// The effect driver: progress, stops, refusals, rectangles, shading of every
// pixel by its code, and the bounds of the values a run uses.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "effect/tests/effect_test_support.h"
#include "parms/parms.h"

namespace {

using effect_test::EffectRun;
using effect_test::ExpectedPixel;
using effect_test::PlacementReports;
using effect_test::Progress;

// The crack map of a run: the destination after a stop at the first shaded
// line, when every code is in place and nothing is shaded yet.
std::vector<uint8_t> CrackCodes(int width, int height, int bpp, HostRect rect, const FXParms& parms) {
  EffectRun run(width, height, bpp, rect);
  run.parms = parms;
  // PlacementReports takes the spacing a run works with, which is raised to 4 when the record
  // holds less, so the same raise is made here. With the raw value the stop would fall on another
  // report, and the frame would hold a half-placed map or shaded lines.
  Progress().stopAt = PlacementReports(rect, parms.crackSpacing < 4 ? 4 : parms.crackSpacing);
  EXPECT_EQ(run.Apply(), 0);
  std::vector<uint8_t> codes(static_cast<size_t>(width) * height);
  // The code is the first byte of a pixel whatever its size. Outside the rectangle this picks up
  // source bytes instead, so callers must look up codes inside the rectangle only.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) codes[static_cast<size_t>(y) * width + x] = run.Dst(x, y)[0];
  return codes;
}

// Both edges belong to the rectangle: {2, 2, 17, 13} is 16 pixels wide and 12 high. The loops and
// the width sums in these tests count on that.
bool Inside(HostRect r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Every pixel of the rectangle is its source pixel shaded by its code (with
// relief inside); every pixel outside is the source.
void ExpectShadedByCodes(int width, int height, int bpp, HostRect rect, const FXParms& parms) {
  // Shading overwrites the codes, so they come from a separate run that was stopped early. This
  // works because the same parameters and seed place the same cracks again.
  const std::vector<uint8_t> codes = CrackCodes(width, height, bpp, rect, parms);
  EffectRun run(width, height, bpp, rect);
  run.parms = parms;
  ASSERT_EQ(run.Apply(), 1);
  int cracked = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* got = run.Dst(x, y);
      uint8_t expected[4];
      if (Inside(rect, x, y)) {
        const uint8_t code = codes[static_cast<size_t>(y) * width + x];
        // A failed ASSERT leaves this function but not the test that called it, so the caller
        // still goes on to its next case.
        ASSERT_TRUE(code == 0 || code == 64 || code == 127 || code == 255) << int(code);
        cracked += code != 127;
        // Relief needs a neighbour on all four sides within the rectangle, not merely within the
        // frame. The first and last line and column are therefore shaded by their code alone.
        const bool relief = y > rect.top && y < rect.bottom && x > rect.left && x < rect.right;
        ExpectedPixel(run.source, bpp, parms.direction, parms.brightness, code, x, y, relief, expected);
      } else {
        std::memcpy(expected, run.Src(x, y), bpp);
      }
      ASSERT_EQ(std::memcmp(got, expected, bpp), 0)
          << "pixel " << x << "," << y << " bpp " << bpp << " direction " << parms.direction;
    }
  // Inclusive edges make this at least 10 pixels each way. Smaller rectangles may end up without a
  // crack, and depth 0 places none, so neither is asked for one. Without this check a run that
  // placed nothing would pass the whole comparison.
  if (parms.crackDepth > 0 && rect.right - rect.left > 8 && rect.bottom - rect.top > 8) {
    EXPECT_GT(cracked, 0);
  }
}

// Brightness is direction % 11, which gives 1 for 210 up to 8 for 217, and the seed moves with the
// direction too, so the eight directions also cover eight brightnesses and eight crack patterns.
TEST(Shading, EveryPixelByItsCodeForEveryFormatAndDirection) {
  for (int bpp : {1, 3, 4})
    for (int direction = 210; direction <= 217; ++direction)
      ExpectShadedByCodes(40, 30, bpp, {2, 3, 36, 27}, {direction, 7, 8, direction % 11, 77 + direction});
}

TEST(Shading, NarrowAndShortRectanglesHaveNoRelief) {
  // One row, two rows, one column, two columns and a single pixel: with top 5 and bottom 6 no y
  // lies strictly between them, so no pixel has relief. The last entry is the whole 40 x 30 frame,
  // which does have relief and touches every frame edge.
  const HostRect rects[] = {{3, 5, 30, 5}, {3, 5, 30, 6}, {7, 2, 7, 25}, {7, 2, 8, 25}, {9, 9, 9, 9}, {0, 0, 39, 29}};
  for (int bpp : {1, 3, 4})
    for (const HostRect& rect : rects) ExpectShadedByCodes(40, 30, bpp, rect, {210, 4, 10, 5, 3});
}

TEST(Shading, DepthZeroLeavesEveryCodeAt127) {
  for (int bpp : {1, 3, 4}) {
    const HostRect rect = {1, 1, 30, 20};
    const std::vector<uint8_t> codes = CrackCodes(32, 22, bpp, rect, {212, 15, 0, 9, 1});
    // The loops keep to the rectangle, since the frame's outer ring of pixels still holds source
    // bytes in the codes vector.
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 30; ++x) ASSERT_EQ(codes[y * 32 + x], 127) << x << "," << y;
    ExpectShadedByCodes(32, 22, bpp, rect, {212, 15, 0, 9, 1});
  }
}

TEST(Shading, ReliefThresholdsOnAGreyStep) {
  // A horizontal step from 100 to 255: light from above sees the row below
  // rise by 3 * 155 = 465 (clamped 255) going away from it.
  EffectRun run(6, 6, 1, {0, 0, 5, 5});
  // Rows 0 to 2 are 100 and rows 3 to 5 are 255. Both frames get the step, as they would hold the
  // same picture before a run.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) *run.Src(x, y) = *run.Dst(x, y) = y < 3 ? 100 : 255;
  // Depth 0 keeps every code at 127, so relief and the small lift of code 127 are the only things
  // that change a pixel. At brightness 9 that lift is 6, as the flat 100 turning into 106 shows.
  run.parms = {211, 15, 0, 9, 1};
  ASSERT_EQ(run.Apply(), 1);
  EXPECT_EQ(*run.Dst(2, 2), 255) << "100 + trunc(155 * 255 / 255), then + 6 saturated";
  EXPECT_EQ(*run.Dst(2, 3), 255) << "already 255";
  EXPECT_EQ(*run.Dst(2, 1), 106) << "flat: code 127 only";
  EXPECT_EQ(*run.Dst(0, 2), 106) << "first column: no relief";
  // Light from below: the same step rises toward the light, so it goes black
  // (0, then + 6).
  EffectRun below(6, 6, 1, {0, 0, 5, 5});
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) *below.Src(x, y) = *below.Dst(x, y) = y < 3 ? 100 : 255;
  below.parms = {216, 15, 0, 9, 1};
  ASSERT_EQ(below.Apply(), 1);
  // Rows 2 and 3 both have the step within their three-row window, so both go black and are then
  // lifted to 6.
  EXPECT_EQ(*below.Dst(2, 2), 6);
  EXPECT_EQ(*below.Dst(2, 3), 6);
  // Row 4 sees rows 3 to 5, all 255, so it is flat and the lift saturates at 255.
  EXPECT_EQ(*below.Dst(2, 4), 255);
}

TEST(Progress, TenByTenWithSpacingFour) {
  EffectRun run(12, 12, 3, {1, 1, 10, 10});
  run.parms.crackSpacing = 4;
  ASSERT_EQ(run.Apply(), 1);
  // Four placement reports come first, then one report for each of the ten lines, counting up from
  // 24. The last three counts pass the total of 30, which is expected and not clamped.
  const std::vector<int> expected = {0, 4, 8, 12, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
  ASSERT_EQ(Progress().calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Progress().calls[i].value, expected[i]) << "report " << i;
    EXPECT_EQ(Progress().calls[i].total, 30);
    EXPECT_EQ(Progress().calls[i].flag, 1);
  }
}

TEST(Progress, FirstShadingReportIsTheCountBeforeTheFirstShadedLine) {
  struct Case {
    int width, height;
    HostRect rect;
    int32_t spacing;  // as the record holds it
  } cases[] = {
      {12, 12, {1, 1, 10, 10}, 4}, {40, 30, {0, 0, 39, 29}, 15}, {40, 30, {3, 2, 38, 27}, 7},
      {20, 9, {0, 0, 19, 8}, 2},   {30, 25, {1, 1, 28, 23}, 250}, {5, 300, {0, 0, 4, 299}, 100},
      {1, 1, {0, 0, 0, 0}, 15},    {300, 3, {0, 0, 299, 2}, 4},
  };
  for (const Case& c : cases) {
    // Both paths must report the same counts, since a host can't tell which one it got.
    for (bool stepByStep : {false, true}) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " spacing " +
                   std::to_string(c.spacing) + (stepByStep ? " step by step" : ""));
      EffectRun run(c.width, c.height, 3, c.rect);
      run.parms.crackSpacing = c.spacing;
      // FirstShadingReport is given the spacing as the record holds it, so the case with spacing 2
      // checks that it raises the value itself, unlike PlacementReports, whose callers pass the
      // raised one.
      const int64_t first = FirstShadingReport(c.rect, c.spacing);
      ASSERT_EQ(stepByStep ? run.ApplyStepByStep() : run.Apply(), 1);
      // The last report of every line is the shading's, one a line.
      const size_t lines = static_cast<size_t>(c.rect.bottom - c.rect.top + 1);
      const std::vector<effect_test::ProgressCall>& calls = Progress().calls;
      // At least one placement report must precede the lines' reports. This also keeps the
      // unsigned index calls.size() - lines - 1 below from wrapping round.
      ASSERT_GT(calls.size(), lines);
      for (size_t i = 0; i < lines; ++i)
        EXPECT_EQ(calls[calls.size() - lines + i].value, first + static_cast<int64_t>(i)) << "line " << i;
      // Every report before them is the placement's, below the first count.
      EXPECT_LT(calls[calls.size() - lines - 1].value, first);
    }
  }
}

// A run at crack scale N walks its cracks on the cells of CrackScaleCells:
// its first shaded line reports the count a run over those cells would.
TEST(Progress, ACrackScaleWalksTheCellsOfItsGrid) {
  // Cells start at 0, 0 and a partly covered cell counts as a whole one. At scale 4, 40 columns
  // make 10 cells (right 9), 41 make 11 (right 10), and 30 rows make 7.5, so 8 (bottom 7).
  struct Case {
    HostRect rect;
    int scale;
    HostRect cells;
  } cases[] = {
      {{0, 0, 39, 29}, 1, {0, 0, 39, 29}}, {{3, 2, 38, 27}, 1, {0, 0, 35, 25}},
      {{0, 0, 39, 29}, 4, {0, 0, 9, 7}},   {{3, 2, 38, 27}, 5, {0, 0, 7, 5}},
      {{0, 0, 0, 0}, 6, {0, 0, 0, 0}},     {{5, 5, 44, 9}, 16, {0, 0, 2, 0}},
      {{0, 0, 40, 29}, 4, {0, 0, 10, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scale " + std::to_string(c.scale) + " right " + std::to_string(c.rect.right));
    const HostRect cells = CrackScaleCells(c.rect, c.scale);
    EXPECT_EQ(cells.left, c.cells.left);
    EXPECT_EQ(cells.top, c.cells.top);
    EXPECT_EQ(cells.right, c.cells.right);
    EXPECT_EQ(cells.bottom, c.cells.bottom);
    // The frame reaches one pixel past the rectangle's right and bottom edges.
    EffectRun run(c.rect.right + 2, c.rect.bottom + 2, 3, c.rect);
    run.parms.crackSpacing = 4;
    ASSERT_EQ(RunEffectAtCrackScale(&run.context, &run.parms, c.scale), 1);
    // Shading goes by the pixels of the real rectangle whatever the scale, so the lines are
    // counted from c.rect, while the count they start from comes from the cells.
    const size_t lines = static_cast<size_t>(c.rect.bottom - c.rect.top + 1);
    const std::vector<effect_test::ProgressCall>& calls = Progress().calls;
    ASSERT_GE(calls.size(), lines);
    EXPECT_EQ(calls[calls.size() - lines].value, FirstShadingReport(cells, 4));
  }
}

TEST(Progress, ThroughTheHostsRange) {
  EffectRun run(12, 12, 1, {1, 1, 10, 10});
  run.parms.crackSpacing = 4;
  // Start, end and full scale. A count maps onto start to end, and the full scale is passed on as
  // the total: 4 of 30 gives 1000 + 4000 / 30 = 1133, and the last count, 33, gives 2100, past the
  // end.
  FXProgressRange range = {1000, 2000, 5000};
  run.context.progressRange = &range;
  ASSERT_EQ(run.Apply(), 1);
  const std::vector<int> done = {0, 4, 8, 12, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
  ASSERT_EQ(Progress().calls.size(), done.size());
  for (size_t i = 0; i < done.size(); ++i) {
    EXPECT_EQ(Progress().calls[i].value, 1000 + 1000 * done[i] / 30) << "report " << i;
    EXPECT_EQ(Progress().calls[i].total, 5000);
  }
}

TEST(Progress, ReportProgressFormsTheProductIn64Bits) {
  FXEffectContext context;
  std::memset(&context, 0, sizeof context);
  context.progressProc = effect_test::RecordProgress;
  // No EffectRun is made in this test, so the log is emptied by hand; the stop index set further
  // down is a position in this log.
  Progress() = effect_test::ProgressLog();
  struct Case {
    FXProgressRange range;
    int done, total, value;
  } cases[] = {
      {{0, 100000, 7}, 60000, 70000, 85714},          // 6e9 overflows 32 bits
      {{-2000000000, 2000000000, 1}, 3, 4, 1000000000},
      {{10, 20, 3}, 45, 30, 25},                      // done may pass total
      {{500, 0, 3}, 1, 3, 334},                       // truncated toward zero
      {{7, 9, 3}, 5, 0, 7},                           // no total: the start
  };
  for (const Case& c : cases) {
    // The context holds a pointer to this copy, which dies with the loop body. It is valid for the
    // one call below, and progressRange is set to null after the loop, before the next report.
    FXProgressRange range = c.range;
    context.progressRange = &range;
    EXPECT_EQ(ReportProgress(&context, c.done, c.total, 1), 0);
    ASSERT_FALSE(Progress().calls.empty());
    EXPECT_EQ(Progress().calls.back().value, c.value);
    EXPECT_EQ(Progress().calls.back().total, c.range.fullScale);
  }
  // Without a range the count and the total go to the host unchanged.
  context.progressRange = nullptr;
  EXPECT_EQ(ReportProgress(&context, 5, 9, 0), 0);
  EXPECT_EQ(Progress().calls.back().value, 5);
  EXPECT_EQ(Progress().calls.back().total, 9);
  EXPECT_EQ(Progress().calls.back().flag, 0);
  // Report indexes start at 0, so the number of calls so far is the index of the next report,
  // which is then the one answered with a stop.
  Progress().stopAt = static_cast<int>(Progress().calls.size());
  EXPECT_EQ(ReportProgress(&context, 6, 9, 1), 1) << "the host's answer";
}

TEST(Stop, AtTheFirstReportEveryCodeIs127) {
  for (int bpp : {1, 3, 4}) {
    EffectRun run(20, 16, bpp, {2, 2, 17, 13});
    // The fill is finished before the first report is made. A stop there leaves a complete fill
    // and no cracks, and no further report follows it.
    Progress().stopAt = 0;
    EXPECT_EQ(run.Apply(), 0);
    EXPECT_EQ(Progress().calls.size(), 1u);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= 2 && x <= 17 && y >= 2 && y <= 13;
        EXPECT_EQ(run.Dst(x, y)[0], inside ? 127 : run.Src(x, y)[0]) << x << "," << y;
        // The fill writes the host's zero-filled line buffer over each row.
        for (int c = 1; c < bpp; ++c) EXPECT_EQ(run.Dst(x, y)[c], inside ? 0 : run.Src(x, y)[c]);
      }
  }
}

TEST(Stop, DuringPlacementKeepsTheCracksAppliedSoFar) {
  // Spacing 4 and depth 10 on 200 x 120 queue far more than 5000 entries per
  // band, so flushes happen before the stop.
  const HostRect rect = {0, 0, 199, 119};
  const FXParms parms = {215, 4, 10, 9, 5};
  // The finished map is the yardstick: a stopped map must be an earlier state of it, pixel by
  // pixel.
  const std::vector<uint8_t> full = CrackCodes(200, 120, 1, rect, parms);
  for (int stopAt : {5, 29, 31}) {
    EffectRun run(200, 120, 1, rect);
    run.parms = parms;
    Progress().stopAt = stopAt;
    EXPECT_EQ(run.Apply(), 0);
    int cracked = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 200; ++x) {
        const uint8_t code = run.Dst(x, y)[0];
        const uint8_t last = full[y * 200 + x];
        // A pixel still at 127 proves nothing, since a later crack may yet reach it.
        if (code == 127) continue;
        ++cracked;
        // 64 is final once it is in the map. A 0 or 255 either stays as it is or gives way to 64,
        // but does not change into the other one or back to 127. Applying queued entries in a
        // different order could break this.
        if (code == 64) {
          ASSERT_EQ(last, 64) << x << "," << y;
        } else {
          ASSERT_TRUE(last == code || last == 64) << x << "," << y;
        }
      }
    EXPECT_GT(cracked, 0) << "stop at " << stopAt;
  }
}

TEST(Stop, DuringShadingLeavesTheLaterLinesAsCodes) {
  const HostRect rect = {1, 1, 30, 20};
  const FXParms parms = {213, 5, 7, 4, 11};
  const std::vector<uint8_t> codes = CrackCodes(32, 22, 3, rect, parms);
  EffectRun finished(32, 22, 3, rect);
  finished.parms = parms;
  ASSERT_EQ(finished.Apply(), 1);
  const int firstLineReport = PlacementReports(rect, 5);
  EffectRun run(32, 22, 3, rect);
  run.parms = parms;
  Progress().stopAt = firstLineReport + 7;  // before line 8 of the rectangle
  EXPECT_EQ(run.Apply(), 0);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 30; ++x) {
      if (y < 8) {
        // Shading reads the source frame and not the lines below it in the destination, so a line
        // done before the stop already has its final bytes.
        ASSERT_EQ(std::memcmp(run.Dst(x, y), finished.Dst(x, y), 3), 0) << x << "," << y;
      } else {
        ASSERT_EQ(run.Dst(x, y)[0], codes[y * 32 + x]) << x << "," << y;
        ASSERT_EQ(run.Dst(x, y)[1] | run.Dst(x, y)[2], 0) << "the line buffer's other bytes";
      }
    }
}

TEST(Refusal, OfTheInitialFill) {
  EffectRun run(20, 16, 3, {2, 2, 17, 13});
  // Rows are filled from the top down, so rows 2 to 5 hold 127 when row 6 is refused. The run ends
  // there with 0, before its first report.
  RefuseHostFrameRow(run.destination, 6, kRefuseWrite);
  EXPECT_EQ(run.Apply(), 0);
  EXPECT_TRUE(Progress().calls.empty());
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x) {
      const bool filled = x >= 2 && x <= 17 && y >= 2 && y < 6;
      EXPECT_EQ(run.Dst(x, y)[0], filled ? 127 : run.Src(x, y)[0]) << x << "," << y;
    }
}

// RefuseAtReport is handed nothing but the report's index, so the frame, row, report and
// operations reach it through these variables. Set all four before Apply.
CFrame* refuseFrame = nullptr;
int refuseRow = 0;
int refuseAtReport = 0;
int refuseOperations = 0;
void RefuseAtReport(int index) {
  if (index == refuseAtReport) RefuseHostFrameRow(refuseFrame, refuseRow, refuseOperations);
}

TEST(Refusal, OfADestinationLineDuringShading) {
  const HostRect rect = {1, 1, 30, 20};
  const FXParms parms = {210, 6, 6, 9, 2};
  const std::vector<uint8_t> codes = CrackCodes(32, 22, 1, rect, parms);
  EffectRun finished(32, 22, 1, rect);
  finished.parms = parms;
  ASSERT_EQ(finished.Apply(), 1);
  EffectRun run(32, 22, 1, rect);
  run.parms = parms;
  refuseFrame = run.destination;
  refuseRow = 9;
  // The refusal starts with the first shading report. By then the fill and the placement have had
  // their use of row 9, so its codes are complete and only its shading is lost.
  refuseAtReport = PlacementReports(rect, 6);
  refuseOperations = kRefuseBuildLine;
  Progress().onReport = RefuseAtReport;
  // A line that can't be had during shading is skipped and the run still counts as finished,
  // unlike a refused fill, which ends it with 0.
  EXPECT_EQ(run.Apply(), 1);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 30; ++x)
      ASSERT_EQ(*run.Dst(x, y), y == 9 ? codes[y * 32 + x] : *finished.Dst(x, y)) << x << "," << y;
}

TEST(Refusal, OfASourceLine) {
  // Row 9 can't be had: it keeps its codes; rows 8 and 10 have no window
  // and are shaded like border lines.
  const HostRect rect = {1, 1, 30, 20};
  const FXParms parms = {217, 8, 5, 9, 4};
  const std::vector<uint8_t> codes = CrackCodes(32, 22, 3, rect, parms);
  EffectRun run(32, 22, 3, rect);
  run.parms = parms;
  // Refused from the beginning, and yet the codes match those of an undisturbed run: placing
  // cracks doesn't depend on the source rows.
  RefuseHostFrameRow(run.source, 9, kRefuseBuildLine);
  EXPECT_EQ(run.Apply(), 1);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 30; ++x) {
      const uint8_t code = codes[y * 32 + x];
      if (y == 9) {
        ASSERT_EQ(run.Dst(x, y)[0], code);
        continue;
      }
      uint8_t expected[3];
      const bool relief = y != 8 && y != 10 && y > 1 && y < 20 && x > 1 && x < 30;
      ExpectedPixel(run.source, 3, 217, 9, code, x, y, relief, expected);
      ASSERT_EQ(std::memcmp(run.Dst(x, y), expected, 3), 0) << x << "," << y;
    }
}

TEST(Refusal, ASourceThatCantHoldTheRectangleGivesNoLine) {
  // A narrower source, or one of another pixel size, is never read past.
  for (int sourceWidth : {20, 32}) {
    EffectRun run(32, 22, 3, {1, 1, 30, 20});
    CFrame* narrow = CreateHostFrame(sourceWidth, 22, sourceWidth == 20 ? 3 : 1);
    run.context.srcFrame = narrow;
    EXPECT_EQ(run.Apply(), 1);
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 30; ++x) {
        // No source line means no shaded line, so the first byte of every pixel in the rectangle
        // must still be one of the four codes, although the run returns 1.
        const uint8_t code = run.Dst(x, y)[0];
        ASSERT_TRUE(code == 0 || code == 64 || code == 127 || code == 255);
      }
    DestroyHostFrame(narrow);
  }
}

TEST(Rectangle, OutsideTheFrameFailsAtTheFill) {
  // The frame has rows 0 to 15 and the rectangle asks for 10 to 19. Rows 10 to 15 are filled
  // before row 16 fails, and they stay filled.
  EffectRun run(20, 16, 1, {2, 10, 17, 19});
  EXPECT_EQ(run.Apply(), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(*run.Dst(x, y), y >= 10 && x >= 2 && x <= 17 ? 127 : *run.Src(x, y)) << x << "," << y;
  // None of these gets even its first row. The extreme ones are also hard on plain int arithmetic:
  // the width from INT_MIN to INT_MAX doesn't fit in an int, and a loop up to a bottom of INT_MAX
  // can't step past it.
  const HostRect wild[] = {{-3, 2, 5, 8},  {15, 2, 25, 8},       {0, -1, 5, 3},
                           {0, 0, INT_MAX, 3}, {INT_MIN, 0, INT_MAX, INT_MAX}, {5, INT_MAX - 1, 6, INT_MAX}};
  for (const HostRect& rect : wild) {
    EffectRun outside(20, 16, 3, {0, 0, 0, 0});
    outside.SetRect(rect);
    EXPECT_EQ(outside.Apply(), 0);
    EXPECT_TRUE(Progress().calls.empty());
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(std::memcmp(outside.Dst(x, y), outside.Src(x, y), 3), 0);
  }
}

TEST(Bounds, RefusalsUpFrontTouchNothing) {
  EffectRun run(10, 10, 3, {0, 0, 9, 9});
  // A spacing below 4 is something a real run would change in the record, so finding 2 afterwards
  // shows that the refusals stopped before that point.
  run.parms.crackSpacing = 2;
  EXPECT_EQ(RunEffect(&run.context, nullptr), 0);
  for (int bpp : {0, 2, 5, -1, 16}) {
    run.context.bytesPerPixel = bpp;
    EXPECT_EQ(run.Apply(), 0) << bpp;
  }
  // A supported pixel size has to be back in place first, or the empty rectangles would be refused
  // with 0 instead of being accepted.
  run.context.bytesPerPixel = 3;
  // Right below left, or bottom below top, means there is nothing to do, which counts as success.
  // In the last one right - left doesn't fit in an int, so the edges have to be compared and not
  // subtracted.
  for (HostRect empty : {HostRect{5, 0, 4, 9}, HostRect{0, 5, 9, 4}, HostRect{INT_MAX, 0, INT_MIN, 9}}) {
    run.context.rect = empty;
    EXPECT_EQ(run.Apply(), 1);
  }
  EXPECT_TRUE(Progress().calls.empty());
  EXPECT_EQ(run.parms.crackSpacing, 2) << "refusals leave the record alone";
  // 300 is 10 x 10 pixels of 3 bytes, the whole frame in one compare.
  EXPECT_EQ(std::memcmp(run.destination->pixels, run.source->pixels, 300), 0);
  run.context.rect = {0, 0, 9, 9};
  EXPECT_EQ(run.Apply(), 1);
  EXPECT_EQ(run.parms.crackSpacing, 4) << "a run raises a spacing below 4 in the record";
}

// Takes the record by value and gives back a digest of the finished frame, so two sets of
// parameters can be compared by their images alone.
uint64_t DigestOf(FXParms parms, int bpp = 3) {
  EffectRun run(40, 30, bpp, {1, 2, 38, 27});
  run.parms = parms;
  EXPECT_EQ(run.Apply(), 1);
  return effect_test::FrameDigest(run.destination);
}

// A crack scale outside the range the grooves' tables are sized for is
// refused before anything is touched; the range's ends run.
TEST(Bounds, CrackScalesOutsideTheRangeAreRefused) {
  for (int scale : {kMinCrackScale - 1, -5, kMaxCrackScale + 1, 1000}) {
    EffectRun run(40, 40, 3, {0, 0, 39, 39});
    EXPECT_EQ(RunEffectAtCrackScale(&run.context, &run.parms, scale), 0) << scale;
    EXPECT_TRUE(Progress().calls.empty()) << scale;
    EXPECT_EQ(std::memcmp(run.destination->pixels, run.source->pixels, 40 * 40 * 3), 0) << scale;
  }
  for (int scale : {kMinCrackScale, kMaxCrackScale}) {
    EffectRun run(40, 40, 3, {0, 0, 39, 39});
    EXPECT_EQ(RunEffectAtCrackScale(&run.context, &run.parms, scale), 1) << scale;
    EXPECT_FALSE(Progress().calls.empty()) << scale;
  }
}

TEST(Bounds, ValuesOutOfRangeActAsTheirBounds) {
  // A direction out of range on either side becomes 217, the upper bound, and not the nearer one:
  // -210 doesn't turn into 210.
  EXPECT_EQ(DigestOf({300, 9, 5, 5, 1}), DigestOf({217, 9, 5, 5, 1}));
  EXPECT_EQ(DigestOf({-210, 9, 5, 5, 1}), DigestOf({217, 9, 5, 5, 1}));
  // Shows that the direction does change this image; otherwise the two equalities above would hold
  // for any value.
  EXPECT_NE(DigestOf({210, 9, 5, 5, 1}), DigestOf({217, 9, 5, 5, 1}));
  EXPECT_EQ(DigestOf({212, 9, 5, 15, 1}), DigestOf({212, 9, 5, 10, 1}));
  EXPECT_EQ(DigestOf({212, 9, 5, -3, 1}), DigestOf({212, 9, 5, 0, 1}));
  EXPECT_EQ(DigestOf({212, 9, 25, 5, 1}), DigestOf({212, 9, 10, 5, 1}));
  EXPECT_EQ(DigestOf({212, 9, -1, 5, 1}), DigestOf({212, 9, 0, 5, 1}));
  EXPECT_EQ(DigestOf({212, 150, 5, 5, 1}), DigestOf({212, 100, 5, 5, 1}));
  EXPECT_EQ(DigestOf({212, INT_MIN, 5, 5, 1}), DigestOf({212, 4, 5, 5, 1}));
  EffectRun run(10, 10, 1, {0, 0, 9, 9});
  run.parms = {212, 150, 5, 5, 1};
  EXPECT_EQ(run.Apply(), 1);
  EXPECT_EQ(run.parms.crackSpacing, 150) << "only a spacing below 4 is changed in the record";
}

TEST(Bounds, SameSeedSameImageOtherSeedOtherImage) {
  EXPECT_EQ(DigestOf({214, 7, 8, 5, 42}, 4), DigestOf({214, 7, 8, 5, 42}, 4));
  EXPECT_NE(DigestOf({214, 7, 8, 5, 42}, 4), DigestOf({214, 7, 8, 5, 43}, 4));
}

TEST(Tables, PercentageTable) {
  int32_t table[256];
  BuildPercentageTable(table);
  // An entry is the largest percentage up to 129 that keeps v * p / 100 at 254 or less. 197 * 129
  // / 100 is 254, so 197 still gets 129; 198 * 129 / 100 would be 255, so 198 gets 128.
  for (int v = 0; v <= 197; ++v) EXPECT_EQ(table[v], 129) << v;
  EXPECT_EQ(table[198], 128);
  EXPECT_EQ(table[199], 128);
  EXPECT_EQ(table[253], 100);
  EXPECT_EQ(table[254], 100);
  EXPECT_EQ(table[255], 99);
  for (int v = 0; v < 256; ++v) {
    EXPECT_LE(v * table[v] / 100, 254) << v;
    // An entry below the cap of 129 must be tight: one percent more has to push the result over
    // 254.
    EXPECT_TRUE(table[v] == 129 || v * (table[v] + 1) / 100 > 254) << "largest such p at " << v;
  }
}

TEST(Tables, SideCodesDivisorsAndChances) {
  // One row for each direction from 210 to 217, with the columns in the order left, right, below,
  // above.
  const uint8_t expected[8][4] = {{0, 255, 255, 0},   {127, 127, 255, 0}, {255, 0, 255, 0}, {0, 255, 127, 127},
                                  {255, 0, 127, 127}, {0, 255, 0, 255},   {127, 127, 0, 255}, {255, 0, 0, 255}};
  for (int d = 0; d < 8; ++d) {
    const SideCodes s = SideCodesFor(210 + d);
    EXPECT_EQ(s.leftCode, expected[d][0]);
    EXPECT_EQ(s.rightCode, expected[d][1]);
    EXPECT_EQ(s.belowCode, expected[d][2]);
    EXPECT_EQ(s.aboveCode, expected[d][3]);
  }
  // Directions outside the range still get a set of codes. Its left code is 255, as it is for 217.
  for (int direction : {0, 209, 218}) EXPECT_EQ(SideCodesFor(direction).leftCode, 255);
  // A white crack pixel by brightness: 10 * 255 / divisor, from 10/25 of it
  // at 0 up to 10/11 at 10.
  const uint8_t whiteCrack[11] = {102, 106, 115, 121, 127, 141, 159, 182, 196, 212, 231};
  int32_t table[256];
  BuildPercentageTable(table);
  // The division truncates: at brightness 10 it is 2550 / 11 = 231.8, so 231.
  for (int b = 0; b <= 10; ++b) EXPECT_EQ(ShadeGrey(kCodeCrack, 255, CrackDivisorFor(b), table), whiteCrack[b]) << b;
  int32_t chance[kChanceTableEntries];
  BuildCrackChanceTable(chance, 7, 6);
  // The first entry is set apart from the rest: 450 against 120 for the six that follow.
  EXPECT_EQ(chance[0], 450);
  for (int k = 1; k < 7; ++k) EXPECT_EQ(chance[k], 120);
  // With 0 as the last argument the chances are all 0, which is how depth 0 comes to place no
  // crack.
  BuildCrackChanceTable(chance, 15, 0);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(chance[k], 0);
}

#if !defined(_WIN32)
// Allocation failures (the native memory blocks can be made to fail), on
// the step-by-step path: whichever block is refused, a run ends in one of
// three ways, never anything between them.
TEST(Memory, EachAllocationFailing) {
  const HostRect rect = {1, 1, 30, 20};
  const FXParms parms = {211, 6, 7, 8, 9};
  const std::vector<uint8_t> codes = CrackCodes(32, 22, 3, rect, parms);
  EffectRun finished(32, 22, 3, rect);
  finished.parms = parms;
  ASSERT_EQ(finished.Apply(), 1);
  int untouched = 0, crackMapOnly = 0, complete = 0;
  // Until a run makes fewer blocks than the ones let through.
  for (int skip = 0;; ++skip) {
    SCOPED_TRACE(skip);
    EffectRun run(32, 22, 3, rect);
    run.parms = parms;
    // Armed after the frames are set up and disarmed straight after the run, so that the refused
    // block is one of the run's own. The refusal count is read before the reset.
    FailBlockAllocationsForTesting(skip, 1);
    const int result = run.ApplyStepByStep();
    const bool refused = RefusedBlockAllocationsForTesting() == 1;
    FailBlockAllocationsForTesting(0, 0);
    if (!refused) {
      EXPECT_EQ(result, 1);
      break;
    }
    bool holdsCodes = true;
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 30; ++x) holdsCodes = holdsCodes && run.Dst(x, y)[0] == codes[y * 32 + x];
    if (result == 1) {
      // A block the run can do without (its faster rows): the same image.
      EXPECT_EQ(std::memcmp(run.destination->pixels, finished.destination->pixels, 32 * 22 * 3), 0);
      ++complete;
    } else if (std::memcmp(run.destination->pixels, run.source->pixels, 32 * 22 * 3) == 0) {
      ++untouched;  // refused before the crack map was made
    } else {
      EXPECT_TRUE(holdsCodes) << "refused after the crack map: its codes, nothing shaded";
      ++crackMapOnly;
    }
  }
  // All three endings must have come up, or the loop would have passed without testing one of
  // them.
  EXPECT_GT(untouched, 0);
  EXPECT_GT(crackMapOnly, 0);
  EXPECT_GT(complete, 0);
}

TEST(Memory, LuminanceRowsAndPlainGathersMakeTheSameBytes) {
  // Without its luminance rows every neighbourhood comes from the per-pixel
  // gathers: any refused block after which a run still finishes must leave
  // the image the fast path makes.
  for (int bpp : {1, 3})
    for (int direction = 210; direction <= 217; ++direction)
      for (const HostRect& rect : {HostRect{0, 0, 63, 47}, HostRect{5, 3, 50, 40}, HostRect{2, 2, 4, 40}}) {
        // Spacing runs from 4 to 12 and brightness from 1 to 8 over the eight directions, so the
        // two paths are compared on varied crack patterns.
        const FXParms parms = {direction, 4 + direction % 9, 6, direction % 11, direction * 7};
        EffectRun fast(64, 48, bpp, rect, direction);
        fast.parms = parms;
        ASSERT_EQ(fast.Apply(), 1);
        int finishedWithoutABlock = 0;
        for (int skip = 0;; ++skip) {
          EffectRun plain(64, 48, bpp, rect, direction);
          plain.parms = parms;
          FailBlockAllocationsForTesting(skip, 1);
          const int result = plain.ApplyStepByStep();
          const bool refused = RefusedBlockAllocationsForTesting() == 1;
          FailBlockAllocationsForTesting(0, 0);
          if (!refused) break;
          // The refused block was one the run needs, so there is no finished image to compare.
          if (result != 1) continue;
          ++finishedWithoutABlock;
          ASSERT_EQ(std::memcmp(fast.destination->pixels, plain.destination->pixels, 64 * 48 * bpp), 0)
              << "bpp " << bpp << " direction " << direction << " refused block " << skip;
        }
        // Exactly one: 0 would mean that the plain gathers were not exercised at all, and 2 that
        // another block had become optional, which this comparison would then have to account for.
        EXPECT_EQ(finishedWithoutABlock, 1) << "the luminance rows are the one block a run can do without";
      }
}
#endif

int cmykCalls = 0;
void CountCMYKCall(const _cmyk*) { ++cmykCalls; }

TEST(Shading, CMYKAsksTheHostOnceForEverySourcePixel) {
  for (int threads : {1, 3}) {
    SetEffectThreads(threads);
    EffectRun run(14, 12, 4, {2, 1, 11, 10});
    cmykCalls = 0;
    SetCMYKtoLObserver(CountCMYKCall);
    const int result = run.Apply();
    // The observer and the thread count outlive the run, so both are put back before the checks
    // and the next test starts from the defaults.
    SetCMYKtoLObserver(nullptr);
    SetEffectThreads(0);
    EXPECT_EQ(result, 1);
    // A source pixel lies in the neighbourhoods of the pixels around it, yet its conversion is
    // asked for once. The count must also stay the same when three threads share the lines.
    EXPECT_EQ(cmykCalls, 10 * 10) << "10 x 10 rectangle";
  }
}

TEST(SourceIsDestination, RunsToTheEndInsideTheFrame) {
  EffectRun run(24, 18, 3, {1, 1, 22, 16});
  // Shading now reads rows that already hold codes or shaded pixels, so the picture inside the
  // rectangle isn't checked. What must hold is that the run finishes and leaves the pixels outside
  // alone.
  run.context.srcFrame = run.destination;
  EXPECT_EQ(run.Apply(), 1);
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 24; ++x)
      if (!Inside({1, 1, 22, 16}, x, y)) {
        ASSERT_EQ(std::memcmp(run.Dst(x, y), run.Src(x, y), 3), 0);
      }
}

}  // namespace
