// The crack scale: scale 1 is the entry points' effect, byte for byte; any
// other scale against a plain reference written from its definition, whose
// cracks come from the effect itself run on a grid of cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "effect/tests/effect_test_support.h"
#include "plugin/plugin.h"
#include "plugin/tests/digest_cases.h"

namespace {

using effect_test::DigestCase;
using effect_test::EffectRun;
using effect_test::kDigestCases;

TEST(AutoCrackScale, LongSideOverScaleNearest1200) {
  struct Case {
    int64_t width, height;
    int scale;
  } cases[] = {
      {0, 0, 1},         {-5, 3, 1},       {1, 1, 1},        {1200, 800, 1},     {1600, 10, 1},  // 400 off either way
      {1601, 10, 2},     {10, 1601, 2},    {2400, 1800, 2},  {4000, 3000, 3},    {3000, 4000, 3},
      {4300, 2000, 4},   {6000, 4000, 5},  {18000, 10, 15},  {19200, 19200, 16}, {100000, 1, 16},
      {INT64_MAX, INT64_MAX, 16},          {INT64_MIN, 5000, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(AutoCrackScale(c.width, c.height), c.scale) << c.width << " x " << c.height;
}

// ---- Scale 1 ----

uint64_t DigestAtScale(const DigestCase& c, int scale, std::vector<effect_test::ProgressCall>* reports) {
  EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, c.pattern);
  run.context.resolution = 1;
  EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, scale), 1) << c.name;
  EXPECT_EQ(run.context.parms, nullptr);
  if (reports) *reports = effect_test::Progress().calls;
  return effect_test::FrameDigest(run.destination);
}

TEST(CrackScaleOne, IsTheDigestTableWithTheEntryPointsReports) {
  for (const DigestCase& c : kDigestCases) {
    std::vector<effect_test::ProgressCall> scaled, plain;
    EXPECT_EQ(DigestAtScale(c, 1, &scaled), c.digest) << c.name;
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, c.pattern);
    run.context.resolution = 1;
    FXBeginEffect(&run.context, c.parameters);
    FXApplyEffect(&run.context);
    FXEndEffect(&run.context);
    plain = effect_test::Progress().calls;
    ASSERT_EQ(scaled.size(), plain.size()) << c.name;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(scaled[i].value, plain[i].value) << c.name << " report " << i;
      EXPECT_EQ(scaled[i].total, plain[i].total) << c.name << " report " << i;
    }
  }
}

TEST(CrackScaleOne, ScalesBelowTheRangeAreScaleOne) {
  for (int scale : {0, -1, INT32_MIN}) EXPECT_EQ(DigestAtScale(kDigestCases[1], scale, nullptr), kDigestCases[1].digest);
}

// The scaled run's own code at scale 1 is the effect too: its definition
// holds at the scale where both exist.
TEST(CrackScaleOne, TheScaledRunAtOneIsTheDigestTable) {
  for (const DigestCase& c : kDigestCases) {
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, c.pattern);
    ReadParms(c.parameters, &run.parms, 1);
    EXPECT_EQ(RunEffectAtCrackScale(&run.context, &run.parms, 1), 1) << c.name;
    EXPECT_EQ(effect_test::FrameDigest(run.destination), c.digest) << c.name;
  }
}

// ---- The reference of the definition ----

struct Cells {
  int wide, high;
  std::vector<uint8_t> codes;
  uint8_t At(int column, int row) const { return codes[static_cast<size_t>(row) * wide + column]; }
};

// The crack codes of a grid of cells as the effect places them on pixels:
// the effect through the entry points on a flat grey frame of the grid's
// size, where no relief arises and each code shades grey 100 to its own
// value.
Cells CellCodesOfTheEffect(int wide, int high, const char* parameters) {
  Cells cells = {wide, high, {}};
  EffectRun run(wide, high, 1, {0, 0, wide - 1, high - 1});
  for (int y = 0; y < high; ++y)
    for (int x = 0; x < wide; ++x) *run.Src(x, y) = *run.Dst(x, y) = 100;
  run.context.resolution = 1;
  FXBeginEffect(&run.context, parameters);
  const int brightness = ClampParm(kParms[kParmBrightness], run.context.parms->brightness);
  EXPECT_EQ(FXApplyEffect(&run.context), 1);
  FXEndEffect(&run.context);
  int32_t table[256];
  BuildPercentageTable(table);
  const uint8_t kinds[] = {kCodeNoCrack, kCodeCrack, kCodeTowardLight, kCodeAwayFromLight};
  for (int y = 0; y < high; ++y)
    for (int x = 0; x < wide; ++x) {
      int found = -1;
      for (uint8_t code : kinds)
        if (ShadeGrey(code, 100, CrackDivisorFor(brightness), table) == *run.Dst(x, y)) found = code;
      EXPECT_GE(found, 0) << "cell " << x << ", " << y;
      cells.codes.push_back(static_cast<uint8_t>(found));
    }
  return cells;
}

// Pixel (x, y) by the definition: its cell's code, and the relief of the
// pixels `scale` away when none of them lies outside the rectangle.
void ReferencePixel(CFrame* source, const HostRect& rect, int bpp, const FXParms& parms, const Cells& cells,
                    int scale, int x, int y, uint8_t* out) {
  const uint8_t code = cells.At((x - rect.left) / scale, (y - rect.top) / scale);
  const bool relief = x - rect.left >= scale && rect.right - x >= scale && y - rect.top >= scale &&
                      rect.bottom - y >= scale;
  // The neighbourhood `scale` apart as a 3 x 3 frame of its own.
  CFrame* sample = CreateHostFrame(3, 3, bpp);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) {
      const bool centre = j == 1 && k == 1;
      if (!relief && !centre) continue;
      const uint8_t* from = HostFramePixel(source, x + (j - 1) * scale, y + (k - 1) * scale);
      std::memcpy(HostFramePixel(sample, j, k), from, bpp);
    }
  effect_test::ExpectedPixel(sample, bpp, parms.direction, ClampParm(kParms[kParmBrightness], parms.brightness), code,
                             1, 1, relief, out);
  DestroyHostFrame(sample);
}

struct ScaledCase {
  const char* name;
  int width, height, bytesPerPixel;
  HostRect rect;
  const char* parameters;  // read at resolution 1
  int scale;
};

const ScaledCase kScaledCases[] = {
    {"grey odd size, scale 2, spacing 4, deepest", 37, 23, 1, {0, 0, 36, 22}, "0 4 10 0 1", 2},
    {"grey inner rectangle, scale 3", 64, 48, 1, {5, 3, 50, 40}, "3 6 8 9 2", 3},
    {"grey spacing 100, scale 2", 64, 48, 1, {0, 0, 63, 47}, "6 100 8 4 3", 2},
    {"grey scale larger than the image", 9, 5, 1, {0, 0, 8, 4}, "1 4 10 9 6", 16},
    {"grey one line", 40, 10, 1, {2, 4, 37, 4}, "2 4 10 5 7", 3},
    {"grey one column", 10, 40, 1, {4, 1, 4, 38}, "4 4 10 5 8", 2},
    {"rgb odd size, scale 4", 41, 29, 3, {0, 0, 40, 28}, "2 5 9 5 3", 4},
    {"rgb inner rectangle, scale 5", 50, 40, 3, {3, 2, 45, 33}, "5 4 10 2 4", 5},
    {"rgb one inner line at scale 7", 20, 15, 3, {0, 0, 19, 14}, "7 4 10 8 9", 7},
    {"rgb no inner line at scale 16", 40, 20, 3, {0, 0, 39, 19}, "0 4 10 8 10", 16},
    {"rgb direction 219 acts as se, scale 3", 33, 27, 3, {0, 0, 32, 26}, "9 6 7 6 11", 3},
    {"cmyk odd size, scale 2", 45, 31, 4, {0, 0, 44, 30}, "6 7 7 7 5", 2},
    {"cmyk inner rectangle, scale 3", 48, 36, 4, {4, 5, 43, 30}, "3 4 10 10 12", 3},
    {"cmyk scale larger than the image", 7, 11, 4, {0, 0, 6, 10}, "7 4 10 1 13", 12},
};

void ExpectTheReference(const ScaledCase& c, CFrame* source, CFrame* destination) {
  const int s = c.scale;
  const int rectWidth = c.rect.right - c.rect.left + 1, rectLines = c.rect.bottom - c.rect.top + 1;
  const Cells cells = CellCodesOfTheEffect((rectWidth + s - 1) / s, (rectLines + s - 1) / s, c.parameters);
  FXParms parms;
  ReadParms(c.parameters, &parms, 1);
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      uint8_t expected[4];
      const bool inside = x >= c.rect.left && x <= c.rect.right && y >= c.rect.top && y <= c.rect.bottom;
      if (inside)
        ReferencePixel(source, c.rect, c.bytesPerPixel, parms, cells, s, x, y, expected);
      else
        std::memcpy(expected, HostFramePixel(source, x, y), c.bytesPerPixel);
      const uint8_t* got = HostFramePixel(destination, x, y);
      for (int k = 0; k < c.bytesPerPixel; ++k)
        if (got[k] != expected[k] && ++wrong <= 5)
          ADD_FAILURE() << c.name << ": pixel " << x << ", " << y << " channel " << k << " is " << int(got[k])
                        << ", the definition gives " << int(expected[k]);
    }
}

TEST(CrackScale, FollowsItsDefinition) {
  for (const ScaledCase& c : kScaledCases) {
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 40 + c.scale);
    run.context.resolution = 1;
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, c.scale), 1) << c.name;
    ExpectTheReference(c, run.source, run.destination);
  }
}

TEST(CrackScale, ASourceThatIsTheDestinationIsReadAsItWas) {
  for (const ScaledCase& c : kScaledCases) {
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 40 + c.scale);
    run.context.resolution = 1;
    run.context.srcFrame = run.destination;
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, c.scale), 1) << c.name;
    ExpectTheReference(c, run.source, run.destination);
  }
}

TEST(CrackScale, ScalesAboveTheRangeAreSixteen) {
  const ScaledCase& c = kScaledCases[6];
  uint64_t digests[3];
  int scales[3] = {16, 17, INT32_MAX};
  for (int i = 0; i < 3; ++i) {
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 7);
    run.context.resolution = 1;
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, scales[i]), 1);
    digests[i] = effect_test::FrameDigest(run.destination);
  }
  EXPECT_EQ(digests[1], digests[0]);
  EXPECT_EQ(digests[2], digests[0]);
}

// ---- Progress, stops, refusals ----

TEST(CrackScale, ReportsEveryBandBatchAndLineThenStopsWhenAsked) {
  const HostRect rect = {0, 0, 299, 199};
  const int scale = 3, spacing = 5, rowBytes = 300 * 3;
  const HostRect cells = {0, 0, 99, 66};
  const int placementReports = effect_test::PlacementReports(cells, spacing);
  const int64_t total = FirstShadingReport(cells, spacing) + 200;
  std::vector<effect_test::ProgressCall> calls;
  std::vector<uint8_t> finished;
  {
    EffectRun run(300, 200, 3, rect, 3);
    run.context.resolution = 1;
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", scale), 1);
    calls = effect_test::Progress().calls;
    finished.assign(run.Dst(0, 0), run.Dst(0, 0) + 200 * rowBytes);
  }
  ASSERT_EQ(static_cast<int>(calls.size()), placementReports + 200);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].total, total);
    EXPECT_EQ(calls[i].flag, 1);
    if (i > 0) {
      EXPECT_GT(calls[i].value, calls[i - 1].value) << i;
    }
  }
  EXPECT_EQ(calls[placementReports].value, FirstShadingReport(cells, spacing));
  EXPECT_EQ(calls.back().value, total - 1);

  for (int stopAt : {0, 1, placementReports - 1, placementReports, placementReports + 57, placementReports + 199}) {
    EffectRun run(300, 200, 3, rect, 3);
    run.context.resolution = 1;
    effect_test::Progress().stopAt = stopAt;
    EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", scale), 0) << stopAt;
    EXPECT_EQ(static_cast<int>(effect_test::Progress().calls.size()), stopAt + 1);
    // The lines before the stopping report are finished, the others untouched.
    const int shaded = stopAt > placementReports ? stopAt - placementReports : 0;
    for (int y = 0; y < 200; ++y) {
      const uint8_t* expected = y < shaded ? &finished[static_cast<size_t>(y) * rowBytes] : run.Src(0, y);
      EXPECT_EQ(std::memcmp(run.Dst(0, y), expected, rowBytes), 0) << "stop at " << stopAt << ", line " << y;
    }
  }
}

TEST(CrackScale, RefusesWhatItCannotRunWithoutWriting) {
  {
    EXPECT_EQ(ApplyEffectAtCrackScale(nullptr, "0 5 9 6 11", 4), 0);
    EffectRun run(20, 20, 3, {0, 0, 19, 19});
    EXPECT_EQ(RunEffectAtCrackScale(&run.context, nullptr, 4), 0);
  }
  const HostRect outside[] = {{0, 0, 20, 19}, {-1, 0, 19, 19}, {0, 0, 19, 20}, {0, -1, 19, 19}};
  for (const HostRect& rect : outside) {
    EffectRun run(20, 20, 3, rect);
    EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", 4), 0);
    EXPECT_EQ(effect_test::FrameDigest(run.destination), effect_test::FrameDigest(run.source));
  }
  for (int bpp : {2, 5}) {
    EffectRun run(20, 20, bpp, {0, 0, 19, 19});
    EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", 4), 0);
    EXPECT_EQ(effect_test::FrameDigest(run.destination), effect_test::FrameDigest(run.source));
  }
  EffectRun empty(20, 20, 1, {5, 5, 4, 9});
  EXPECT_EQ(ApplyEffectAtCrackScale(&empty.context, "0 5 9 6 11", 4), 1);
  EXPECT_EQ(effect_test::FrameDigest(empty.destination), effect_test::FrameDigest(empty.source));
}

TEST(CrackScale, ASourceRowTheHostRefusesEndsTheRun) {
  EffectRun run(30, 30, 1, {0, 0, 29, 29});
  RefuseHostFrameRow(run.source, 20, kRefuseBuildLine);
  EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", 2), 0);
}

TEST(CrackScale, ADestinationRowTheHostRefusesIsSkipped) {
  EffectRun run(30, 30, 1, {0, 0, 29, 29});
  RefuseHostFrameRow(run.destination, 12, kRefuseBuildLine);
  EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", 2), 1);
  RefuseHostFrameRow(run.destination, 12, 0);
  for (int x = 0; x < 30; ++x) EXPECT_EQ(*run.Dst(x, 12), *run.Src(x, 12));
  EXPECT_NE(*run.Dst(3, 11), *run.Src(3, 11));
}

TEST(CrackScale, MemoryRefusedAtAnyBlockEndsTheRunCleanly) {
  for (int skip = 0; skip < 6; ++skip) {
    EffectRun run(60, 40, 4, {0, 0, 59, 39});
    run.context.resolution = 1;
    FailBlockAllocationsForTesting(skip, 1);
    const int result = ApplyEffectAtCrackScale(&run.context, "2 6 8 8 3", 3);
    const int refused = RefusedBlockAllocationsForTesting();
    FailBlockAllocationsForTesting(0, 0);
    EXPECT_EQ(result, refused ? 0 : 1) << skip;
    EXPECT_EQ(run.context.parms, nullptr);
  }
}

}  // namespace
