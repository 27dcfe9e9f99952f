// Pixel operators on their own: gathers, relief operators, shaders, reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "pixel/pixel.h"
#include "pixel/tests/shade_reference.h"
#include "platform/platform.h"

namespace {

// Test data: the effect's own congruential generator, 0..32767 a draw.
struct TestBytes {
  uint32_t state;
  // The state wraps by unsigned overflow, and bits 16 to 30 are returned because the low bits of
  // such a generator repeat after short periods.
  int Next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fff);
  }
};

// ---- Neighbourhood sampling ----

TEST(Gather, GreyReproducesTheNineBytes) {
  // The window around x = 2 covers columns 1 to 3, so the 9s and 77s at the ends must not turn up
  // in the result.
  const uint8_t first[] = {9, 0, 255, 1, 77};
  const uint8_t second[] = {9, 128, 3, 254, 77};
  const uint8_t third[] = {9, 42, 200, 5, 77};
  Neighbourhood n;
  GatherGrey(n, 2, first, second, third);
  const int32_t expected[9] = {0, 255, 1, 128, 3, 254, 42, 200, 5};
  for (int e = 0; e < 9; ++e) EXPECT_EQ(n.value[e], expected[e]) << "element " << e;
}

TEST(Gather, RGBLightnessIsHalfOfMaxPlusMin) {
  // The halving truncates: 10, 200, 31 gives (200 + 10) / 2 = 105, and 0, 0, 3 gives 1. The
  // reordered cases show that only the largest and smallest byte matter, not which channel holds
  // them.
  struct Case {
    uint8_t b0, b1, b2;
    int32_t lightness;
  } cases[] = {
      {10, 200, 31, 105}, {255, 0, 0, 127}, {0, 255, 0, 127}, {0, 0, 255, 127}, {1, 0, 0, 0},
      {0, 0, 1, 0},       {0, 0, 3, 1},     {255, 255, 254, 254}, {0, 0, 0, 0}, {255, 255, 255, 255},
      {77, 77, 77, 77},   {31, 200, 10, 105}, {200, 31, 10, 105}, {3, 250, 128, 126},
  };
  // Each case at each of the nine places of a neighbourhood.
  for (const Case& c : cases) {
    for (int place = 0; place < 9; ++place) {
      uint8_t lines[3][9] = {};
      lines[place / 3][3 * (place % 3)] = c.b0;
      lines[place / 3][3 * (place % 3) + 1] = c.b1;
      lines[place / 3][3 * (place % 3) + 2] = c.b2;
      Neighbourhood n;
      GatherRGB(n, 1, lines[0], lines[1], lines[2]);
      for (int e = 0; e < 9; ++e)
        EXPECT_EQ(n.value[e], e == place ? c.lightness : 0)
            << int(c.b0) << "," << int(c.b1) << "," << int(c.b2) << " at " << place;
    }
  }
}

// The observer is a plain function pointer with no argument for context, so the calls are
// collected in a global that a test clears before use.
std::vector<const _cmyk*> cmykCalls;
void RecordCMYKCall(const _cmyk* pixel) { cmykCalls.push_back(pixel); }

TEST(Gather, CMYKAsksTheHostNineTimesInElementOrder) {
  uint8_t lines[3][5 * 4];
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 20; ++b) lines[k][b] = static_cast<uint8_t>(37 * k + 11 * b + (b % 4) * 50);
  uint8_t copy[3][20];
  std::memcpy(copy, lines, sizeof lines);
  cmykCalls.clear();
  SetCMYKtoLObserver(RecordCMYKCall);
  Neighbourhood n;
  GatherCMYK(n, 2, lines[0], lines[1], lines[2]);
  // The observer goes before the checks, which call CMYKtoL themselves and would otherwise add to
  // the recorded calls.
  SetCMYKtoLObserver(nullptr);
  // An assertion rather than an expectation, because the loop below indexes nine entries.
  ASSERT_EQ(cmykCalls.size(), 9u);
  for (int e = 0; e < 9; ++e) {
    const uint8_t* pixel = lines[e / 3] + 4 * (1 + e % 3);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(cmykCalls[e]), pixel) << "call " << e;
    EXPECT_EQ(n.value[e], CMYKtoL(reinterpret_cast<_cmyk*>(const_cast<uint8_t*>(pixel))));
  }
  EXPECT_EQ(std::memcmp(copy, lines, sizeof lines), 0) << "the lines are only read";
}

TEST(Gather, LuminanceRowsGiveTheSameNeighbourhoodsAsTheGathers) {
  // The driver's fast path must never change a value.
  TestBytes random = {12345};
  // 67 is 4 * 16 + 3, so a row routine that works in groups of 4, 8 or 16 also has a remainder to
  // get right.
  const int count = 67;
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> grey[3], rgb[3], greyRow[3], rgbRow[3];
    for (int k = 0; k < 3; ++k) {
      grey[k].resize(count);
      rgb[k].resize(3 * count);
      for (uint8_t& b : grey[k]) b = static_cast<uint8_t>(random.Next());
      // The shift picks which eight bits of the 15-bit draw become the byte; at the largest shift,
      // 7, it still spans 0 to 255.
      for (uint8_t& b : rgb[k]) b = static_cast<uint8_t>(random.Next() >> (round % 8));
      greyRow[k].resize(count);
      rgbRow[k].resize(count);
      LuminanceRowGrey(grey[k].data(), count, greyRow[k].data());
      LuminanceRowRGB(rgb[k].data(), count, rgbRow[k].data());
    }
    // A gather reads x - 1 and x + 1, so the first and last pixel can't be centres.
    for (int x = 1; x < count - 1; ++x) {
      Neighbourhood plain, fast;
      GatherGrey(plain, x, grey[0].data(), grey[1].data(), grey[2].data());
      GatherGrey(fast, x, greyRow[0].data(), greyRow[1].data(), greyRow[2].data());
      ASSERT_EQ(std::memcmp(plain.value, fast.value, sizeof plain.value), 0) << "grey x " << x;
      GatherRGB(plain, x, rgb[0].data(), rgb[1].data(), rgb[2].data());
      // Once a row holds one lightness byte per pixel, the grey gather serves for RGB as well, and
      // must match the gather that works from the three channels.
      GatherGrey(fast, x, rgbRow[0].data(), rgbRow[1].data(), rgbRow[2].data());
      ASSERT_EQ(std::memcmp(plain.value, fast.value, sizeof plain.value), 0) << "rgb x " << x;
    }
  }
}

// ---- Relief operators ----

Neighbourhood Make(std::initializer_list<int32_t> values) {
  // Values go in row by row, top left first. The count isn't checked, so a caller has to pass
  // exactly nine.
  Neighbourhood n;
  int e = 0;
  for (int32_t v : values) n.value[e++] = v;
  return n;
}

TEST(Relief, FlatAndCentreOnlyNeighbourhoodsGiveNothing) {
  const Neighbourhood flat = Make({77, 77, 77, 77, 77, 77, 77, 77, 77});
  // A centre that differs from all its neighbours must not count: the rises come from the outer
  // rows and columns only.
  const Neighbourhood centre = Make({77, 77, 77, 77, 255, 77, 77, 77, 77});
  for (int d = 0; d < 8; ++d) {
    for (const Neighbourhood& n : {flat, centre}) {
      const ReliefResult r = SelectReliefOperator(210 + d)(n);
      EXPECT_EQ(r.awayRise, 0) << 210 + d;
      EXPECT_EQ(r.towardRise, 0) << 210 + d;
    }
  }
}

TEST(Relief, EveryDirectionByItsRule) {
  // Rises are differences between sums of three, clamped to 0..255: rows of 10 and 90 give 270 -
  // 30 = 240. Opposite directions add up to 427 (210 and 217, 213 and 214) and swap the two
  // results, so each toward list is its away list reversed.
  struct Case {
    Neighbourhood n;
    int32_t away[8], toward[8];  // for 210..217
  } cases[] = {
      // Left column 0, right column 255: rightward rise 255.
      {Make({0, 9, 255, 0, 9, 255, 0, 9, 255}),
       {255, 0, 0, 255, 0, 255, 0, 0},
       {0, 0, 255, 0, 255, 0, 0, 255}},
      // bottom - top = 300, right - left = -40: downward 255, leftward 40.
      {Make({0, 0, 0, 40, 0, 0, 100, 100, 100}),
       {255, 255, 255, 0, 40, 0, 0, 40},
       {40, 0, 0, 40, 0, 255, 255, 255}},
      // Rows of 10 and 90: downward rise 240, nothing across.
      {Make({10, 10, 10, 50, 50, 50, 90, 90, 90}),
       {240, 240, 240, 0, 0, 0, 0, 0},
       {0, 0, 0, 0, 0, 240, 240, 240}},
      // Rows of 100 above and 10 below: upward rise 270, clamped to 255.
      {Make({100, 100, 100, 0, 0, 0, 10, 10, 10}),
       {0, 0, 0, 0, 0, 255, 255, 255},
       {255, 255, 255, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int d = 0; d < 8; ++d) {
      const ReliefResult r = SelectReliefOperator(210 + d)(c.n);
      EXPECT_EQ(r.awayRise, c.away[d]) << "direction " << 210 + d;
      EXPECT_EQ(r.towardRise, c.toward[d]) << "direction " << 210 + d;
    }
  }
}

TEST(Relief, DirectionsOutsideTheRangeAreSe) {
  for (int direction : {0, 209, 218, -5, 100000}) {
    // This compares the selected functions themselves, not their results, so the fallback has to
    // be the very operator of 217.
    EXPECT_EQ(SelectReliefOperator(direction), SelectReliefOperator(217)) << direction;
    EXPECT_EQ(SelectReliefRowOperator(direction), SelectReliefRowOperator(217)) << direction;
  }
}

TEST(Relief, RowOperatorsAgreeWithThePixelOperators) {
  TestBytes random = {4242};
  const int count = 80;
  for (int round = 0; round < 10; ++round) {
    uint8_t rows[3][count];
    for (auto& row : rows)
      for (uint8_t& b : row) {
        // Smooth stretches, steps and noise, so that rises both clamp and not.
        const int r = random.Next();
        // Odd rounds take the low byte of the draw. Even rounds put three draws in four into
        // 128..159, where three differences of at most 31 add up to 93 and can't clamp; the fourth
        // is a step anywhere in 0..255.
        b = static_cast<uint8_t>(round % 2 ? r : (r % 4 == 0 ? r >> 7 : 128 + (r & 31)));
      }
    // Values just outside 210..217 are included so that both selectors are held to the same
    // fallback.
    for (int direction : {0, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218}) {
      uint8_t away[count], toward[count];
      // The marker shows whether an end of the output was touched; the ends have no neighbour on
      // one side and so no result.
      std::memset(away, 0xee, sizeof away);
      std::memset(toward, 0xee, sizeof toward);
      SelectReliefRowOperator(direction)(rows[0], rows[1], rows[2], count, away, toward);
      EXPECT_EQ(away[0], 0xee) << "index 0 is not written";
      EXPECT_EQ(toward[count - 1], 0xee) << "the last index is not written";
      for (int i = 1; i < count - 1; ++i) {
        Neighbourhood n;
        GatherGrey(n, i, rows[0], rows[1], rows[2]);
        const ReliefResult r = SelectReliefOperator(direction)(n);
        ASSERT_EQ(away[i], r.awayRise) << "direction " << direction << " at " << i;
        ASSERT_EQ(toward[i], r.towardRise) << "direction " << direction << " at " << i;
      }
    }
  }
}

// ---- Crack shading ----

class Shading : public ::testing::Test {
 protected:
  // The test framework makes a new fixture for each test, so every test starts from a freshly
  // built table.
  void SetUp() override { BuildPercentageTable(table); }
  int32_t table[256];
};

TEST_F(Shading, GreyByCode) {
  // An entry is the largest percentage, up to 129, that keeps the scaled value below 255. For 200
  // that is 127 (254, where 128 would give 256); 155 reaches the cap, as 129 gives only 199; for
  // 255 even 100 is too much, which leaves 99.
  ASSERT_EQ(table[200], 127);
  ASSERT_EQ(table[155], 129);
  ASSERT_EQ(table[255], 99);
  // Code 0 scales the complement: value 100 has complement 155, 155 * 129 / 100 = 199, and 255 -
  // 199 = 56. Code 64 is 10 * value / divisor, so 255 gives 231 with 11 and 102 with 25.
  struct Case {
    uint8_t code, value;
    int divisor;
    uint8_t shaded;
  } cases[] = {
      {127, 100, 11, 106}, {127, 248, 11, 254}, {127, 249, 11, 255}, {127, 255, 11, 255}, {127, 0, 25, 6},
      {64, 255, 11, 231},  {64, 100, 11, 90},   {64, 0, 11, 0},      {64, 255, 25, 102},  {64, 100, 25, 40},
      {64, 220, 11, 200},  {64, 220, 25, 88},
      {255, 200, 11, 254}, {255, 0, 11, 0},     {255, 255, 11, 252},
      {0, 100, 11, 56},    {0, 255, 11, 255},   {0, 0, 11, 3},
      {17, 100, 11, 100},  // no such code: unchanged
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShadeGrey(c.code, c.value, c.divisor, table), c.shaded)
        << "code " << int(c.code) << " value " << int(c.value) << " divisor " << c.divisor;
}

TEST_F(Shading, RGBByCode) {
  ASSERT_EQ(table[205], 124);
  // One percentage serves the whole pixel. For 200, 100, 50 under code 255 the largest channel
  // picks 127, giving 254, 127, 63. Under code 0 the smallest, 50, has complement 205 and picks
  // 124, so the complements 55, 155, 205 become 68, 192, 254.
  struct Case {
    uint8_t code;
    RGBPixel in, out;
  } cases[] = {
      {127, {{10, 20, 250}}, {{16, 26, 255}}},
      {64, {{255, 100, 0}}, {{231, 90, 0}}},
      {255, {{200, 100, 50}}, {{254, 127, 63}}},
      {255, {{0, 0, 0}}, {{0, 0, 0}}},
      {0, {{200, 100, 50}}, {{187, 63, 1}}},
      {0, {{255, 255, 255}}, {{255, 255, 255}}},
  };
  for (const Case& c : cases) {
    const RGBPixel out = ShadeRGB(c.code, c.in, 11, table);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.channel[i], c.out.channel[i]) << "code " << int(c.code) << " ch " << i;
  }
}

TEST_F(Shading, CMYKOnComplementedInks) {
  struct Case {
    uint8_t code;
    CMYKPixel ink, shadedInk;  // as stored in the frame
  } cases[] = {
      {127, {{0, 3, 6, 200}}, {{0, 0, 0, 194}}},
      {64, {{0, 155, 255, 245}}, {{24, 165, 255, 246}}},
      {255, {{55, 155, 205, 255}}, {{1, 128, 192, 255}}},
      {0, {{55, 155, 205, 0}}, {{68, 192, 254, 0}}},
  };
  for (const Case& c : cases) {
    CMYKPixel light;
    // The shader takes light values, so inks are complemented on the way in and back again for the
    // comparison: ink 0 under code 64 is light 255, shaded to 231, which is ink 24.
    for (int i = 0; i < 4; ++i) light.channel[i] = static_cast<uint8_t>(255 - c.ink.channel[i]);
    const CMYKPixel out = ShadeCMYK(c.code, light, 11, table);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(255 - out.channel[i], c.shadedInk.channel[i]) << "code " << int(c.code) << " ch " << i;
  }
}

TEST_F(Shading, EveryFormAgreesWithTheGreyRuleOnEqualChannels) {
  // With equal channels the one table entry is the grey one, so all three
  // forms give the grey result on every channel, for every code and value.
  for (int code : {0, 64, 127, 255}) {
    for (int divisor : {11, 16, 25}) {
      for (int v = 0; v < 256; ++v) {
        const uint8_t grey = ShadeGrey(static_cast<uint8_t>(code), static_cast<uint8_t>(v), divisor, table);
        // The percentage table keeps every scaled value at 254 or less; code 0 mirrors this, so
        // its result can't fall below 1.
        if (code == 255 && v > 0) {
          EXPECT_LE(grey, 254);
        }
        if (code == 0 && v < 255) {
          EXPECT_GE(grey, 1);
        }
        const uint8_t b = static_cast<uint8_t>(v);
        const RGBPixel rgb = ShadeRGB(static_cast<uint8_t>(code), {{b, b, b}}, divisor, table);
        const CMYKPixel cmyk = ShadeCMYK(static_cast<uint8_t>(code), {{b, b, b, b}}, divisor, table);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(rgb.channel[i], grey) << code << " " << v;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(cmyk.channel[i], grey) << code << " " << v;
      }
    }
  }
}

TEST_F(Shading, TablesAgreeWithTheRuleForEveryDivisorAndCode) {
  ShadeTables tables;
  // The state runs on across divisors and codes, so each combination meets different random
  // pixels.
  uint32_t state = 99;
  auto draw = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 24);
  };
  for (int brightness = 0; brightness <= 10; ++brightness) {
    const int divisor = CrackDivisorFor(brightness);
    // The build succeeds only if all 256 percentages have a row, so this also confirms the range
    // of the table.
    ASSERT_EQ(BuildShadeTables(divisor, table, tables), 1);
    for (int code = 0; code < 256; ++code) {
      const uint8_t c = static_cast<uint8_t>(code);
      for (int v = 0; v < 256; ++v) {
        // The table form shades in place on 32-bit channels, while the reference rule takes and
        // returns bytes.
        int32_t grey[1] = {v};
        ShadeChannelsByTables<1>(c, grey, tables);
        ASSERT_EQ(grey[0], ShadeGrey(c, static_cast<uint8_t>(v), divisor, table)) << code << " " << v;
      }
      // Every code on random pixels, and on every 0 / 255 / near-extreme mix.
      for (int k = 0; k < 300; ++k) {
        const uint8_t picks[4] = {0, 1, 254, 255};
        const bool extremes = k < 64;
        RGBPixel rgb;
        CMYKPixel cmyk;
        int32_t rgbWide[3], cmykWide[4];
        for (int i = 0; i < 4; ++i) {
          // Channel i takes bits i and i + 1 of k as its index into picks: k = 6 gives 254, 255,
          // 1, 0. From k = 64 on the bytes are random.
          const uint8_t b = extremes ? picks[(k >> i) & 3] : draw();
          cmyk.channel[i] = b;
          cmykWide[i] = b;
          if (i < 3) {
            rgb.channel[i] = b;
            rgbWide[i] = b;
          }
        }
        const RGBPixel rgbRule = ShadeRGB(c, rgb, divisor, table);
        const CMYKPixel cmykRule = ShadeCMYK(c, cmyk, divisor, table);
        ShadeChannelsByTables<3>(c, rgbWide, tables);
        ShadeChannelsByTables<4>(c, cmykWide, tables);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(rgbWide[i], rgbRule.channel[i]) << code << " " << k;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(cmykWide[i], cmykRule.channel[i]) << code << " " << k;
      }
    }
  }
}

TEST_F(Shading, TablesRefuseAPercentageOutsideTheirRows) {
  ShadeTables tables;
  // The regular table runs from 99 to 129, so these are the nearest values without a row. One such
  // entry among 256 is enough for a refusal.
  for (int bad : {98, 130}) {
    int32_t odd[256];
    std::memcpy(odd, table, sizeof odd);
    odd[17] = bad;
    EXPECT_EQ(BuildShadeTables(11, odd, tables), 0) << bad;
  }
}

// ---- Clamped pixel reader ----

class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each fill byte tells its own offset, so a reader's output shows which part of the record it
    // came from: 104 is byte 4.
    for (int i = 0; i < kFillColorBytes; ++i) fill[i] = static_cast<uint8_t>(100 + i);
  }
  // A frame whose pixel bytes tell their position: x, y, x + y, 200.
  CFrame* MakeFrame(int bytesPerPixel) {
    CFrame* frame = CreateHostFrame(32, 24, bytesPerPixel);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        uint8_t* p = HostFramePixel(frame, x, y);
        // The position bytes reach at most 31 + 23 = 54, below the fill's lowest byte of 100, so
        // the two can't be confused. Smaller formats keep only the first bytes.
        const uint8_t bytes[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x + y), 200};
        std::memcpy(p, bytes, bytesPerPixel);
      }
    return frame;
  }
  uint8_t fill[kFillColorBytes];
  // Both ends belong to the rectangle: columns 5 to 20 and rows 4 to 15 are inside, column 21 and
  // row 16 are not.
  const HostRect rect = {5, 4, 20, 15};
};

TEST_F(Reader, InsideGivesTheFramePixelOutsideTheFill) {
  CFrame* frame = MakeFrame(4);
  PixelReader* reader = CreatePixelReader(frame, rect, fill);
  ASSERT_NE(reader, nullptr);
  // Before any read, the remembered row is the top row of the rectangle.
  EXPECT_EQ(reader->lastRow, 4);
  struct Case {
    int x, y, result;
  } cases[] = {{4, 10, 0}, {21, 10, 0}, {5, 10, 1}, {20, 10, 1}, {5, 4, 1}, {20, 15, 1},
               {12, 3, 0}, {5, 3, 0},   {12, 16, 0}, {20, 16, 0}, {-1, 10, 0}, {12, 10, 1}};
  for (const Case& c : cases) {
    uint8_t out[4];
    EXPECT_EQ(ReadCMYKPixel(reader, c.x, c.y, out), c.result) << c.x << "," << c.y;
    if (c.result) {
      EXPECT_EQ(std::memcmp(out, HostFramePixel(frame, c.x, c.y), 4), 0);
    } else {
      // A read outside returns 0 but still writes a whole pixel, for CMYK the four fill bytes from
      // offset 14.
      EXPECT_EQ(std::memcmp(out, fill + 14, 4), 0);
    }
  }
  DestroyPixelReader(reader);
  DestroyHostFrame(frame);
}

TEST_F(Reader, RowTestRemembersTheLastRowThatPassed) {
  CFrame* frame = MakeFrame(1);
  PixelReader* reader = CreatePixelReader(frame, rect, fill);
  ASSERT_NE(reader, nullptr);
  uint8_t out[1];
  // The row is tested before the column: row 10 is remembered although column 30 fails, whereas
  // row 16 below fails first and leaves the 10 in place.
  EXPECT_EQ(ReadGreyPixel(reader, 30, 10, out), 0);
  EXPECT_EQ(reader->lastRow, 10) << "the row passed, only the column failed";
  EXPECT_EQ(ReadGreyPixel(reader, 30, 16, out), 0);
  EXPECT_EQ(reader->lastRow, 10);
  EXPECT_EQ(out[0], fill[4]);
  EXPECT_EQ(ReadGreyPixel(reader, 6, 10, out), 1);
  EXPECT_EQ(out[0], 6);
  DestroyPixelReader(reader);
  DestroyHostFrame(frame);
}

TEST_F(Reader, FillBytesPerFormatFromTheCopiedRecord) {
  CFrame* frame = MakeFrame(4);
  PixelReader* reader = CreatePixelReader(frame, rect, fill);
  ASSERT_NE(reader, nullptr);
  // The reader must have taken its own copy at creation, since the reads below still expect the
  // old bytes: grey from offset 4, RGB from 8, CMYK from 14.
  std::memset(fill, 0xee, sizeof fill);  // later changes to the host's record don't count
  uint8_t grey[1], rgb[3], cmyk[4];
  EXPECT_EQ(ReadGreyPixel(reader, 0, 0, grey), 0);
  EXPECT_EQ(ReadRGBPixel(reader, 0, 0, rgb), 0);
  EXPECT_EQ(ReadCMYKPixel(reader, 0, 0, cmyk), 0);
  EXPECT_EQ(grey[0], 104);
  EXPECT_EQ(rgb[0], 108);
  EXPECT_EQ(rgb[1], 109);
  EXPECT_EQ(rgb[2], 110);
  EXPECT_EQ(cmyk[0], 114);
  EXPECT_EQ(cmyk[1], 115);
  EXPECT_EQ(cmyk[2], 116);
  EXPECT_EQ(cmyk[3], 117);
  DestroyPixelReader(reader);
  DestroyHostFrame(frame);
}

TEST_F(Reader, WritesExactlyThePixelSize) {
  CFrame* frame = MakeFrame(3);
  PixelReader* reader = CreatePixelReader(frame, rect, fill);
  ASSERT_NE(reader, nullptr);
  uint8_t out[6];
  // The buffer is larger than a pixel, so a write past the pixel's size would land on a marker
  // byte and show.
  std::memset(out, 0xaa, sizeof out);
  EXPECT_EQ(ReadRGBPixel(reader, 7, 9, out), 1);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 16);
  EXPECT_EQ(out[3], 0xaa);
  std::memset(out, 0xaa, sizeof out);
  EXPECT_EQ(ReadGreyPixel(reader, 7, 9, out), 1);
  EXPECT_EQ(out[1], 0xaa);
  DestroyPixelReader(reader);
  DestroyHostFrame(frame);
}

TEST_F(Reader, ARefusedLineGivesTheFill) {
  CFrame* frame = MakeFrame(1);
  // Row 8 lies inside the rectangle, so only the refusal can bring the fill here; row 9 then shows
  // that later rows still read normally.
  RefuseHostFrameRow(frame, 8, kRefuseBuildLine);
  PixelReader* reader = CreatePixelReader(frame, rect, fill);
  ASSERT_NE(reader, nullptr);
  uint8_t out[1];
  EXPECT_EQ(ReadGreyPixel(reader, 9, 8, out), 0);
  EXPECT_EQ(out[0], fill[4]);
  EXPECT_EQ(ReadGreyPixel(reader, 9, 9, out), 1);
  EXPECT_EQ(out[0], 9);
  DestroyPixelReader(reader);
  DestroyHostFrame(frame);
}

TEST(ReaderLifetime, DestroyingNoneGivesOne) { EXPECT_EQ(DestroyPixelReader(nullptr), 1); }

}  // namespace
