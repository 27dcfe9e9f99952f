// The crack scale: scale 1 is the entry points' effect, byte for byte; any
// other scale against a plain reference written from its definition, whose
// cracks come from the effect itself run on a grid of cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The long side divided by the scale should come nearest 1200, a tie going to the smaller scale,
// and the result stays within 1 to 16. 1600 is 400 off at scale 1 and at scale 2 (800), so 1 wins.
// 1601 is 401 off at 1 but 399.5 at 2. 4300 gives 1433 at 3 and 1075 at 4, so 4. A negative side
// loses to the other one.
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
  // Copied out at once, because the caller makes a second run and reads its reports from the same
  // recorder.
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
    // An assertion and not an expectation: the loop below indexes both lists by the length of one.
    ASSERT_EQ(scaled.size(), plain.size()) << c.name;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(scaled[i].value, plain[i].value) << c.name << " report " << i;
      EXPECT_EQ(scaled[i].total, plain[i].total) << c.name << " report " << i;
    }
  }
}

// Zero and negative scales, down to the smallest int, are brought up to 1 and must give the digest
// in the table.
TEST(CrackScaleOne, ScalesBelowTheRangeAreScaleOne) {
  for (int scale : {0, -1, INT32_MIN}) EXPECT_EQ(DigestAtScale(kDigestCases[1], scale, nullptr), kDigestCases[1].digest);
}

// The scaled run's own code at scale 1 is the effect too: its definition
// holds at the scale where both exist.
TEST(CrackScaleOne, TheScaledRunAtOneIsTheDigestTable) {
  for (const DigestCase& c : kDigestCases) {
    EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, c.pattern);
    // ApplyEffectAtCrackScale is left out here, so the parameters are read by hand, at the
    // resolution 1 the digests were made with.
    ReadParms(c.parameters, &run.parms, 1);
    EXPECT_EQ(RunEffectAtCrackScale(&run.context, &run.parms, 1), 1) << c.name;
    EXPECT_EQ(effect_test::FrameDigest(run.destination), c.digest) << c.name;
  }
}

// ---- The reference of the definition ----

struct Cells {
  // One code per cell, row after row, wide * high in all. At checks no bounds, so callers test the
  // column and row first, as CentreLine does.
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
  // The source and the destination start alike, and 100 everywhere leaves no difference between
  // neighbours for relief to work on.
  for (int y = 0; y < high; ++y)
    for (int x = 0; x < wide; ++x) *run.Src(x, y) = *run.Dst(x, y) = 100;
  run.context.resolution = 1;
  FXBeginEffect(&run.context, parameters);
  // Has to be read between begin and end, since the context holds no parameters once FXEndEffect
  // has run.
  const int brightness = ClampParm(kParms[kParmBrightness], run.context.parms->brightness);
  EXPECT_EQ(FXApplyEffect(&run.context), 1);
  FXEndEffect(&run.context);
  int32_t table[256];
  BuildPercentageTable(table);
  const uint8_t kinds[] = {kCodeNoCrack, kCodeCrack, kCodeTowardLight, kCodeAwayFromLight};
  for (int y = 0; y < high; ++y)
    for (int x = 0; x < wide; ++x) {
      // Works the shading backwards: each code is tried on grey 100 and the one that gives the
      // pixel's value is kept. This needs the four shades to differ at this brightness; of two
      // equal ones the later in the list would win.
      int found = -1;
      for (uint8_t code : kinds)
        if (ShadeGrey(code, 100, CrackDivisorFor(brightness), table) == *run.Dst(x, y)) found = code;
      // A shade that no code explains fails the test, but a byte is still pushed so that the later
      // cells keep their places.
      EXPECT_GE(found, 0) << "cell " << x << ", " << y;
      cells.codes.push_back(static_cast<uint8_t>(found));
    }
  return cells;
}

// ---- The grooves, the plain way: every segment for every pixel ----

struct Segment {
  // Measured from the rectangle's top left corner. Both ends are equal for a crack cell that has
  // no neighbour to join.
  int64_t ax, ay, bx, by;  // 1/8 pixel
};

// The centre line of the crack cells by the definition (crack_groove.h):
// vertices at the cells' centres, edges to the right, below and diagonally
// where no side cell joins the two, one smoothing pass over the vertices of
// two edges, then the segments by owning cell.
std::vector<Segment> CentreLine(const Cells& cells, int64_t s) {
  // Cells outside the grid count as free of cracks, so no edge leaves the grid and At is never
  // called out of range.
  auto crack = [&](int i, int j) {
    return i >= 0 && j >= 0 && i < cells.wide && j < cells.high && cells.At(i, j) == kCodeCrack;
  };
  // A diagonal counts only when neither cell beside it is a crack. With cracks at (0,0), (1,0) and
  // (1,1) the line runs through (1,0), and a direct edge from (0,0) to (1,1) would close a small
  // triangle.
  auto joined = [&](int i, int j, int di, int dj) {
    if (!crack(i, j) || !crack(i + di, j + dj)) return false;
    return di == 0 || dj == 0 || (!crack(i + di, j) && !crack(i, j + dj));
  };
  auto place = [&](int i, int j, int64_t& x, int64_t& y) {
    // The middle of cell i lies (i + 1/2) * s pixels in, which is 4 * s * (2 * i + 1) eighths. At
    // s = 2, cell 1 covers pixels 2 and 3 and its middle is 24 eighths, or 3 pixels.
    const int64_t cx = 4 * s * (2 * i + 1), cy = 4 * s * (2 * j + 1);
    int64_t sumX = 0, sumY = 0;
    int degree = 0;
    for (int dj = -1; dj <= 1; ++dj)
      for (int di = -1; di <= 1; ++di)
        if ((di || dj) && joined(i, j, di, dj)) {
          ++degree;
          sumX += 4 * s * (2 * (i + di) + 1);
          sumY += 4 * s * (2 * (j + dj) + 1);
        }
    // A vertex with two edges moves to half its own centre plus a quarter of each neighbour's. At
    // s = 2, a centre at 24 with neighbours at 8 and 24 goes to (48 + 32) / 4 = 20. The
    // neighbours' unsmoothed centres are used, so the order of the cells has no effect. Ends and
    // junctions stay in place. All terms are multiples of 4, so the division is exact.
    x = degree == 2 ? (2 * cx + sumX) / 4 : cx;
    y = degree == 2 ? (2 * cy + sumY) / 4 : cy;
    return degree;
  };
  // Four of the eight directions, one from each opposite pair, so that an edge is listed once and
  // not again from its far end.
  const int owned[4][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}};
  std::vector<Segment> segments;
  for (int j = 0; j < cells.high; ++j)
    for (int i = 0; i < cells.wide; ++i) {
      if (!crack(i, j)) continue;
      int64_t x, y;
      // A lone cell becomes a segment of no length, which the distance code treats as a point.
      if (place(i, j, x, y) == 0) segments.push_back({x, y, x, y});
      for (const auto& o : owned)
        if (joined(i, j, o[0], o[1])) {
          int64_t bx, by;
          // The far end is smoothed by its own edges too, so segments that share a vertex meet at
          // exactly the same point.
          place(i + o[0], j + o[1], bx, by);
          segments.push_back({x, y, bx, by});
        }
    }
  return segments;
}

// The root rounded down, found by counting up: 10 gives 3 and 0 gives 0. Integers keep the
// reference free of floating-point rounding.
int64_t IntegerSqrt(int64_t n) {
  int64_t r = 0;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// What is left of 64 after these three is the share of the shading without a crack, so their sum
// must not pass 64.
struct Weights {
  int64_t crack, toward, away;  // 1/64
};

// Here x and y count from the rectangle's corner, as the segments do. The nearest segment gives a
// distance, which sets how much is crack and how much is side, and a vector from the line to the
// pixel, which decides between the lit and the dark side.
Weights GrooveWeightsOfPixel(const std::vector<Segment>& segments, int64_t s, int towardX, int towardY, int64_t x,
                             int64_t y) {
  // The pixel's centre in eighths: pixel 0 is at 4, pixel 1 at 12.
  const int64_t px = 8 * x + 4, py = 8 * y + 4;
  // The nearest by its exact squared distance num / den, in 1/64 pixel squared.
  int64_t bestNum = -1, bestDen = 1, vx = 0, vy = 0;
  for (const Segment& g : segments) {
    const int64_t ex = g.bx - g.ax, ey = g.by - g.ay, rx = px - g.ax, ry = py - g.ay;
    const int64_t length = ex * ex + ey * ey, along = rx * ex + ry * ey;
    int64_t num, den, nx, ny;
    // True when the foot of the perpendicular falls strictly between the ends. For e = (16, 0) and
    // r = (4, 3), length is 256 and along is 64, so num = 256 * 25 - 4096 = 2304, and 2304 / 256 =
    // 9, the square of 3.
    if (length > 0 && along > 0 && along < length) {
      // |r|^2 - (r . e)^2 / |e|^2, the squared distance to the line.
      num = length * (rx * rx + ry * ry) - along * along;
      den = length;
      // The sign of the cross product tells the side of the line, and the normal is turned to
      // point at the pixel. For e = (16, 0) and r = (4, 3) it is -48, which gives (0, 16). Its
      // length does not matter, as facing divides by it. A pixel exactly on the line gets no side.
      const bool plus = ey * rx - ex * ry > 0;
      const bool minus = ey * rx - ex * ry < 0;
      nx = plus ? ey : (minus ? -ey : 0);
      ny = plus ? -ex : (minus ? ex : 0);
    } else {
      // Beyond an end, or for a single point, the distance is measured to that end and the vector
      // runs from it to the pixel.
      const bool first = length == 0 || along <= 0;
      nx = first ? rx : px - g.bx;
      ny = first ? ry : py - g.by;
      num = nx * nx + ny * ny;
      den = 1;
    }
    // Fractions are compared by cross multiplication, so nothing is rounded; both denominators are
    // positive. On a tie the earlier segment stays, which makes the order built by CentreLine part
    // of the result, because the vectors of two tied segments can differ.
    if (bestNum < 0 || num * bestDen < bestNum * den) bestNum = num, bestDen = den, vx = nx, vy = ny;
  }
  if (bestNum < 0) return {0, 0, 0};
  // Times 64 turns 1/64 pixel squared into 1/4096, whose root is in 1/64 pixel. One pixel away is
  // 8 eighths: 64 becomes 4096, and d is 64.
  const int64_t best = 64 * bestNum / bestDen;
  const int64_t d = IntegerSqrt(best);
  // Three radii in 1/64 pixel: the crack's half width, the end of the full side shading and the
  // end of all shading. At scale 4 they are 102, 256 and 461.
  const int64_t rc = std::llround(0.4 * 64 * s), rf = 64 * s, rs = std::llround(1.8 * 64 * s);
  // The crack's edge fades over one pixel centred on rc. At scale 4 it is full up to d = 70, half
  // at 102 and gone from 134.
  const int64_t crack = std::clamp<int64_t>(rc - d + 32, 0, 64);
  // Full up to rf, then a straight fall to 0 at rs. At scale 4, d = 320 gives 64 * 141 / 205 = 44.
  const int64_t band = d >= rs ? 0 : std::clamp<int64_t>(64 * (rs - d) / (rs - rf), 0, 64);
  const int64_t dot = vx * towardX + vy * towardY;
  // 64 times the cosine of the angle to the light when the light is along one axis; for a diagonal
  // light the larger value is clamped. With toward (1, 0) and v = (3, 4) it is 4096 * 3 / 320 =
  // 38. A zero vector has dot 0, so the division by zero is never reached.
  const int64_t facing = dot == 0 ? 0 : std::clamp<int64_t>(4096 * dot / IntegerSqrt(4096 * (vx * vx + vy * vy)), -64, 64);
  // The sides share only what the crack leaves over. Band 64, crack 32 and facing 38 give 19. Even
  // with the rounding the result cannot exceed 64 - crack.
  const int64_t side = (band * (64 - crack) * std::abs(facing) + 2048) / 4096;
  if (d >= rs) return {0, 0, 0};
  return {crack, facing > 0 ? side : 0, facing < 0 ? side : 0};
}

// What a run is checked against: the cells and their centre line.
struct Reference {
  Cells cells;
  std::vector<Segment> segments;
  int towardX, towardY;
};

// Pixel (x, y) by the definition: the shadings of the four codes (at scale
// 1, of its cell's code alone) blended by its weights, after the relief of
// the pixels `scale` away when none of them lies outside the rectangle.
void ReferencePixel(CFrame* source, const HostRect& rect, int bpp, const FXParms& parms, const Reference& ref,
                    int scale, int x, int y, uint8_t* out) {
  // The right and bottom edges belong to the rectangle, so x + scale may equal rect.right. For
  // columns 5 to 50 at scale 3, relief is possible from 8 to 47.
  const bool relief = x - rect.left >= scale && rect.right - x >= scale && y - rect.top >= scale &&
                      rect.bottom - y >= scale;
  // The neighbourhood `scale` apart as a 3 x 3 frame of its own.
  CFrame* sample = CreateHostFrame(3, 3, bpp);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) {
      const bool centre = j == 1 && k == 1;
      // Without relief the outer samples are not fetched, as they may lie outside the picture.
      if (!relief && !centre) continue;
      const uint8_t* from = HostFramePixel(source, x + (j - 1) * scale, y + (k - 1) * scale);
      std::memcpy(HostFramePixel(sample, j, k), from, bpp);
    }
  const int brightness = ClampParm(kParms[kParmBrightness], parms.brightness);
  auto shade = [&](uint8_t code, uint8_t* bytes) {
    effect_test::ExpectedPixel(sample, bpp, parms.direction, brightness, code, 1, 1, relief, bytes);
  };
  const int cx = (x - rect.left) / scale, cy = (y - rect.top) / scale;
  if (scale == 1) {
    shade(ref.cells.At(cx, cy), out);
  } else {
    const Weights w = GrooveWeightsOfPixel(ref.segments, scale, ref.towardX, ref.towardY, x - rect.left, y - rect.top);
    uint8_t crack[4], toward[4], away[4], none[4];
    shade(kCodeCrack, crack);
    shade(kCodeTowardLight, toward);
    shade(kCodeAwayFromLight, away);
    shade(kCodeNoCrack, none);
    const bool ink = bpp == 4;  // blended as light, the inks complemented
    auto light = [&](uint8_t b) { return static_cast<int64_t>(ink ? 255 - b : b); };
    for (int c = 0; c < bpp; ++c) {
      // Adding 32 rounds to the nearest, with halves going towards more light. For inks this
      // matters: an even blend of inks 0 and 1 is 255 as light and so ink 0, where blending the
      // inks directly would give 1.
      const int64_t v = (w.crack * light(crack[c]) + w.toward * light(toward[c]) + w.away * light(away[c]) +
                         (64 - w.crack - w.toward - w.away) * light(none[c]) + 32) / 64;
      out[c] = static_cast<uint8_t>(ink ? 255 - v : v);
    }
  }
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
    {"rgb many cracks, scale 4", 121, 90, 3, {0, 0, 120, 89}, "2 4 10 9 3", 4},
    {"grey many cracks, scale 6, light from the left", 130, 75, 1, {0, 0, 129, 74}, "3 4 9 5 21", 6},
    {"cmyk many cracks, scale 2, light from below", 70, 64, 4, {2, 1, 66, 62}, "6 4 10 6 8", 2},
};

void ExpectTheReference(const ScaledCase& c, CFrame* source, CFrame* destination) {
  const int s = c.scale;
  const int rectWidth = c.rect.right - c.rect.left + 1, rectLines = c.rect.bottom - c.rect.top + 1;
  Reference ref;
  // Rounded up, so that a partial cell at the right or bottom is still a cell: 37 columns at scale
  // 2 make 19 cells, the last one half filled.
  ref.cells = CellCodesOfTheEffect((rectWidth + s - 1) / s, (rectLines + s - 1) / s, c.parameters);
  ref.segments = CentreLine(ref.cells, s);
  FXParms parms;
  ReadParms(c.parameters, &parms, 1);
  const SideCodes sides = SideCodesFor(parms.direction);
  // Each component is 1, 0 or -1: towards the right or below when that side is the lit one, the
  // other way when the opposite side is, and 0 when neither is.
  ref.towardX = (sides.rightCode == kCodeTowardLight) - (sides.leftCode == kCodeTowardLight);
  ref.towardY = (sides.belowCode == kCodeTowardLight) - (sides.aboveCode == kCodeTowardLight);
  // Only the first five wrong bytes are reported, which is enough to fail without flooding the
  // log.
  int wrong = 0;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      uint8_t expected[4];
      // Pixels outside the rectangle must still hold the source's bytes.
      const bool inside = x >= c.rect.left && x <= c.rect.right && y >= c.rect.top && y <= c.rect.bottom;
      if (inside)
        ReferencePixel(source, c.rect, c.bytesPerPixel, parms, ref, s, x, y, expected);
      else
        std::memcpy(expected, HostFramePixel(source, x, y), c.bytesPerPixel);
      const uint8_t* got = HostFramePixel(destination, x, y);
      for (int k = 0; k < c.bytesPerPixel; ++k)
        if (got[k] != expected[k] && ++wrong <= 5)
          ADD_FAILURE() << c.name << ": pixel " << x << ", " << y << " channel " << k << " is " << int(got[k])
                        << ", the definition gives " << int(expected[k]);
    }
}

// On the caller's thread alone (the lines in turn), and with workers (the
// lines from a copy, the walk on the workers too when every walk counts as
// long enough).
TEST(CrackScale, FollowsItsDefinitionOnAnyNumberOfThreads) {
  for (int threads : {1, 2, 5}) {
    SetEffectThreads(threads);
    SetSmallestParallelWalkForTesting(threads == 5 ? 0 : -1);
    for (const ScaledCase& c : kScaledCases) {
      EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 40 + c.scale);
      run.context.resolution = 1;
      ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, c.scale), 1) << c.name << ", " << threads;
      ExpectTheReference(c, run.source, run.destination);
    }
  }
  // Both settings outlive the test, so they are put back for those that follow.
  SetSmallestParallelWalkForTesting(-1);
  SetEffectThreads(0);
}

TEST(CrackScale, ASourceThatIsTheDestinationIsReadAsItWas) {
  for (int threads : {1, 3}) {
    SetEffectThreads(threads);
    for (const ScaledCase& c : kScaledCases) {
      EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 40 + c.scale);
      run.context.resolution = 1;
      // The run reads and writes one frame, while run.source keeps the original pixels for the
      // reference. A line read after it was overwritten would show up as a wrong relief.
      run.context.srcFrame = run.destination;
      ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, c.scale), 1) << c.name;
      ExpectTheReference(c, run.source, run.destination);
    }
  }
  SetEffectThreads(0);
}

// The same bytes on every build (native, 32-bit Windows, WebAssembly) and at
// any thread count: digests of scaled runs, as the digest table holds the
// module's own.
TEST(CrackScale, TheSameBytesOnEveryBuild) {
  const struct {
    int width, height, bytesPerPixel;
    HostRect rect;
    const char* parameters;
    int scale;
    uint64_t digest;
  } cases[] = {
      {241, 180, 1, {0, 0, 240, 179}, "2 4 10 9 3", 2, 0x951f0606d2c8ec59ull},
      {301, 200, 3, {5, 3, 290, 196}, "5 6 8 4 17", 4, 0xf0429a7ba897a3a6ull},
      {160, 210, 4, {0, 0, 159, 209}, "0 5 9 6 11", 6, 0xfd5f33a12d09205bull},
      {400, 90, 3, {0, 0, 399, 89}, "7 4 10 10 123", 16, 0x77eb5c147c040d2full},
  };
  for (int threads : {1, 4}) {
    SetEffectThreads(threads);
    for (const auto& c : cases) {
      EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, 7 + c.scale);
      run.context.resolution = 1;
      ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, c.parameters, c.scale), 1);
      EXPECT_EQ(effect_test::FrameDigest(run.destination), c.digest) << c.parameters << ", " << threads;
    }
  }
  SetEffectThreads(0);
}

// The grooves leave no trace of the cell grid: on a flat grey picture the
// mean difference of neighbouring samples across the grid's lines is at most
// 1.5 times the mean within the cells (the squares had all of it on the
// lines), and the cracks keep most of their strength.
TEST(CrackScale, OnFlatGreyTheGridDoesNotShow) {
  for (int scale : {4, 6}) {
    const int width = 1203, height = 901;
    EffectRun run(width, height, 1, {0, 0, width - 1, height - 1});
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) *run.Src(x, y) = *run.Dst(x, y) = 131;
    run.context.resolution = 1;
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, "2 15 6 9 3", scale), 1);
    double across = 0, inside = 0;
    int64_t acrossCount = 0, insideCount = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = *run.Dst(x, y);
        // A pair lies across a grid line when its second pixel starts a cell. At scale 4 the pair
        // 3 and 4 does, while 4 and 5 lies within a cell.
        if (x + 1 < width) {
          const int d = std::abs(*run.Dst(x + 1, y) - v);
          ((x + 1) % scale == 0 ? across : inside) += d;
          ++((x + 1) % scale == 0 ? acrossCount : insideCount);
        }
        if (y + 1 < height) {
          const int d = std::abs(*run.Dst(x, y + 1) - v);
          ((y + 1) % scale == 0 ? across : inside) += d;
          ++((y + 1) % scale == 0 ? acrossCount : insideCount);
        }
      }
    const double acrossMean = across / acrossCount, insideMean = inside / insideCount;
    // Guards the ratio below: a picture without visible cracks would otherwise pass with both
    // means at 0.
    EXPECT_GT(insideMean, 0.5) << scale;
    EXPECT_LE(acrossMean, 1.5 * insideMean) << scale;
  }
}

TEST(CrackScale, ScalesAboveTheRangeAreSixteen) {
  // Only the size, rectangle and parameters are taken from this case; its own scale is not used.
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
  // The grid of cells for 300 x 200 at scale 3: 100 columns and, rounded up, 67 rows. Placement
  // works on this grid, so its reports are counted from it, while shading reports once for each of
  // the 200 picture lines.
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
    // Takes all 200 lines as one block, which needs the frame's rows to follow each other without
    // a gap.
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

  // The stops fall on the first two reports, the last of placement, the first line's, one in the
  // middle and the last line's.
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
  // Each rectangle passes the 20 x 20 picture by one pixel, on a different edge.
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
  // Right lies left of left, so the rectangle is empty. That is no error: the run succeeds and
  // changes nothing.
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
  for (int threads : {1, 3}) {
    SetEffectThreads(threads);
    EffectRun run(30, 30, 1, {0, 0, 29, 29});
    RefuseHostFrameRow(run.destination, 12, kRefuseBuildLine | kRefuseWrite);
    EXPECT_EQ(ApplyEffectAtCrackScale(&run.context, "0 5 9 6 11", 2), 1);
    // The refusal is lifted before the row is read back for the comparison.
    RefuseHostFrameRow(run.destination, 12, 0);
    for (int x = 0; x < 30; ++x) EXPECT_EQ(*run.Dst(x, 12), *run.Src(x, 12)) << threads;
    // The line above did change, so the equality on row 12 comes from the skip and not from a run
    // that did nothing.
    EXPECT_NE(*run.Dst(3, 11), *run.Src(3, 11)) << threads;
  }
  SetEffectThreads(0);
}

// A block refused ends the run, or (the copy of the source refused) the
// lines are drawn in turn instead, with the same bytes.
TEST(CrackScale, MemoryRefusedAtAnyBlockEndsTheRunCleanlyOrGivesTheSameBytes) {
  uint64_t whole = 0;
  {
    EffectRun run(60, 40, 4, {0, 0, 59, 39});
    run.context.resolution = 1;
    // Stays set for the loop below, since the copy of the source, whose refusal is survivable, is
    // made only when there are workers.
    SetEffectThreads(3);
    ASSERT_EQ(ApplyEffectAtCrackScale(&run.context, "2 6 8 8 3", 3), 1);
    whole = effect_test::FrameDigest(run.destination);
  }
  int drawnInTurn = 0, refusals = 0;
  for (int skip = 0; skip < 12; ++skip) {
    EffectRun run(60, 40, 4, {0, 0, 59, 39});
    run.context.resolution = 1;
    // Lets `skip` blocks through and refuses the next one, so the loop moves the refusal through
    // the run's allocations in turn.
    FailBlockAllocationsForTesting(skip, 1);
    const int result = ApplyEffectAtCrackScale(&run.context, "2 6 8 8 3", 3);
    // Read before the reset on the next line, which also keeps later allocations from being
    // refused.
    const int refused = RefusedBlockAllocationsForTesting();
    FailBlockAllocationsForTesting(0, 0);
    // A run that ended with 0 may have left the picture unfinished, so its bytes are not compared.
    if (!refused || result == 1) {
      EXPECT_EQ(effect_test::FrameDigest(run.destination), whole) << skip;
    }
    if (refused && result == 1) ++drawnInTurn;
    refusals += refused;
    if (!refused) {
      EXPECT_EQ(result, 1) << skip;
    }
    // The context must be left without parameters after a failed run too.
    EXPECT_EQ(run.context.parms, nullptr);
  }
  if (refusals > 0) {
    EXPECT_GT(drawnInTurn, 0);  // where blocks can be refused (natively)
  }
  SetEffectThreads(0);
}

}  // namespace
