// The row work's vector forms against its plain loops: the same bytes for
// every pixel size, brightness, direction, crack code, extreme channel and
// row length (whole groups of 16 and the pixels after them), row by row and
// over whole runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "effect/row_vectors.h"
#include "effect/row_work.h"
#include "effect/tests/effect_test_support.h"

namespace {

using effect_test::EffectRun;

// The vector forms this build and processor run; none on a plain build.
std::vector<RowVectorForm> VectorForms() {
  std::vector<RowVectorForm> forms;
  for (int f = kRowVectorPlain + 1; f < kRowVectorForms; ++f)
    if (RowVectorFormRuns(static_cast<RowVectorForm>(f))) forms.push_back(static_cast<RowVectorForm>(f));
  return forms;
}

struct FormChoice {
  explicit FormChoice(RowVectorForm form) { SetRowVectorFormForTesting(form); }
  ~FormChoice() { SetRowVectorFormForTesting(kRowVectorForms); }
};

struct Draws {
  uint32_t state;
  uint8_t Next() {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 24);
  }
};

// Random bytes with runs of the extremes and near-extremes every channel
// can hold, and pixels whose channels are all equal.
std::vector<uint8_t> PixelBytes(size_t count, int bpp, uint32_t seed) {
  Draws draw = {seed};
  const uint8_t extremes[4] = {0, 1, 254, 255};
  std::vector<uint8_t> bytes(count * bpp);
  for (size_t i = 0; i < count; ++i) {
    const int kind = draw.Next() % 4;
    const uint8_t same = draw.Next();
    for (int c = 0; c < bpp; ++c)
      bytes[i * bpp + c] = kind == 0 ? extremes[draw.Next() % 4] : kind == 1 ? same : draw.Next();
  }
  return bytes;
}

const int kRowLengths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 257};
const int kRowStarts[] = {0, 1, 5};

TEST(RowVectors, TheFormsThatShouldRunDo) {
  EXPECT_TRUE(RowVectorFormRuns(kRowVectorPlain));
#if defined(__wasm_simd128__)
  EXPECT_TRUE(RowVectorFormRuns(kRowVectorSimd128));
  EXPECT_EQ(RowVectorFormInUse(), kRowVectorSimd128);
#endif
#if defined(__x86_64__)
  // Every 64-bit x86 processor this runs on has SSSE3; AVX2 where it has it.
  EXPECT_TRUE(RowVectorFormRuns(kRowVectorSsse3));
  EXPECT_EQ(RowVectorFormInUse(), __builtin_cpu_supports("avx2") ? kRowVectorAvx2 : kRowVectorSsse3);
#endif
#if defined(_WIN32) && defined(__i386__)
  EXPECT_FALSE(RowVectorFormRuns(kRowVectorAvx2));
#endif
  EXPECT_FALSE(RowVectorFormRuns(kRowVectorForms));
}

TEST(RowVectors, ShadingTablesHaveAnExactArithmeticFormForEveryBrightness) {
  int32_t table[256];
  BuildPercentageTable(table);
  ShadeTables shades;
  for (int brightness = 0; brightness <= 10; ++brightness) {
    ASSERT_EQ(BuildShadeTables(CrackDivisorFor(brightness), table, shades), 1);
    EXPECT_EQ(shades.arithmeticExact, 1) << brightness;
  }
  // A percentage table with a step below 192 has none: the vector form
  // leaves every pixel to the plain loop, which still shades it.
  int32_t stepped[256];
  for (int v = 0; v < 256; ++v) stepped[v] = table[v];
  stepped[100] = 128;
  ASSERT_EQ(BuildShadeTables(11, stepped, shades), 1);
  EXPECT_EQ(shades.arithmeticExact, 0);
  for (RowVectorForm form : VectorForms()) {
    std::vector<uint8_t> pixels = PixelBytes(32, 3, 1), codes(32, kCodeAwayFromLight);
    EXPECT_EQ(ShadeRowVector(form, 3, shades, codes.data(), pixels.data(), 32), 0) << form;
  }
}

TEST(RowVectors, ShadingMatchesThePlainLoop) {
  int32_t table[256];
  BuildPercentageTable(table);
  ShadeTables shades;
  const uint8_t codeSet[6] = {kCodeTowardLight, kCodeCrack, kCodeNoCrack, kCodeAwayFromLight, 5, 200};
  for (RowVectorForm form : VectorForms())
    for (int bpp : {1, 3, 4})
      for (int brightness = 0; brightness <= 10; ++brightness) {
        ASSERT_EQ(BuildShadeTables(CrackDivisorFor(brightness), table, shades), 1);
        for (int length : kRowLengths)
          for (int start : kRowStarts) {
            const uint32_t seed = static_cast<uint32_t>(bpp * 1000 + brightness * 50 + length + start);
            const int width = start + length;
            const std::vector<uint8_t> source = PixelBytes(width, bpp, seed);
            Draws draw = {seed};
            std::vector<uint8_t> codes(width);
            for (uint8_t& code : codes) code = codeSet[draw.Next() % 6];
            std::vector<uint8_t> plain = source, vector = source;
            {
              FormChoice choice(kRowVectorPlain);
              ShadeRowByCodes(bpp, shades, codes.data(), plain.data(), start, width);
            }
            {
              FormChoice choice(form);
              ShadeRowByCodes(bpp, shades, codes.data(), vector.data(), start, width);
            }
            ASSERT_EQ(vector, plain) << "form " << form << ", bpp " << bpp << ", brightness " << brightness
                                     << ", columns " << start << " to " << width;
          }
      }
}

// Every rise toward and away from the light, each on pixels of every kind.
TEST(RowVectors, ReliefLiftMatchesThePlainLoopForEveryRise) {
  const size_t count = 256 * 256;
  std::vector<uint8_t> away(count), toward(count);
  for (size_t i = 0; i < count; ++i) {
    away[i] = static_cast<uint8_t>(i & 255);
    toward[i] = static_cast<uint8_t>(i >> 8);
  }
  for (RowVectorForm form : VectorForms())
    for (int bpp : {1, 3, 4}) {
      const std::vector<uint8_t> source = PixelBytes(count, bpp, static_cast<uint32_t>(bpp));
      std::vector<uint8_t> vector = source;
      const int64_t done = LiftRowVector(form, bpp, away.data(), toward.data(), vector.data(), count);
      ASSERT_EQ(done, static_cast<int64_t>(count));
      for (size_t i = 0; i < count; ++i) {
        uint8_t expected[4];
        int m = 0;
        const bool ink = bpp == 4;
        for (int c = 0; c < bpp; ++c) {
          const int v = ink ? 255 - source[i * bpp + c] : source[i * bpp + c];
          m = v > m ? v : m;
        }
        for (int c = 0; c < bpp; ++c) {
          int v = ink ? 255 - source[i * bpp + c] : source[i * bpp + c];
          if (away[i] > 90) v += (255 - m) * away[i] / 255;
          if (toward[i] > 200) v = 0;
          expected[c] = static_cast<uint8_t>(ink ? 255 - v : v);
        }
        for (int c = 0; c < bpp; ++c)
          ASSERT_EQ(vector[i * bpp + c], expected[c])
              << "form " << form << ", bpp " << bpp << ", away " << int(away[i]) << ", toward " << int(toward[i]);
      }
    }
}

TEST(RowVectors, ReliefRowsMatchThePlainLoopInEveryDirection) {
  for (RowVectorForm form : VectorForms())
    for (int bpp : {1, 3, 4})
      for (int direction = 209; direction <= 218; ++direction)
        for (int length : kRowLengths)
          for (int start : {1, 2, 6}) {
            const int width = start + length + 1;
            const uint32_t seed = static_cast<uint32_t>(direction * 100 + bpp * 10 + length + start);
            const std::vector<uint8_t> source = PixelBytes(width, bpp, seed);
            std::vector<uint8_t> rows[3];
            for (int k = 0; k < 3; ++k) rows[k] = PixelBytes(width, 1, seed + 7 * k + 1);
            std::vector<uint8_t> plain = source, vector = source;
            std::vector<uint8_t> away(length + 2), toward(length + 2);
            const ReliefRowOperator relief = SelectReliefRowOperator(direction);
            const uint8_t* a = rows[0].data() + start - 1;
            const uint8_t* b = rows[1].data() + start - 1;
            const uint8_t* c = rows[2].data() + start - 1;
            {
              FormChoice choice(kRowVectorPlain);
              ApplyReliefToRow(bpp, relief, a, b, c, plain.data(), start, start + length, away.data(),
                               toward.data());
            }
            {
              FormChoice choice(form);
              ApplyReliefToRow(bpp, relief, a, b, c, vector.data(), start, start + length, away.data(),
                               toward.data());
            }
            ASSERT_EQ(vector, plain) << "form " << form << ", bpp " << bpp << ", direction " << direction
                                     << ", columns " << start << " to " << start + length;
          }
}

TEST(RowVectors, LightnessMatchesThePlainLoop) {
  for (RowVectorForm form : VectorForms())
    for (int length : kRowLengths) {
      const std::vector<uint8_t> pixels = PixelBytes(length, 3, static_cast<uint32_t>(length));
      std::vector<uint8_t> plain(length), vector(length);
      LuminanceRowRGB(pixels.data(), length, plain.data());
      {
        FormChoice choice(form);
        CopyRowLuminance(3, pixels.data(), length, vector.data());
      }
      ASSERT_EQ(vector, plain) << "form " << form << ", " << length << " pixels";
    }
}

// Whole runs: every direction, brightness and pixel size, on narrow, odd
// and wider rectangles and on one inside a larger frame, on one thread and
// on several.
TEST(RowVectors, WholeRunsGiveThePlainFormsBytes) {
  struct Shape {
    int width, height;
    HostRect rect;
  };
  const Shape shapes[] = {{1, 1, {0, 0, 0, 0}},     {2, 2, {0, 0, 1, 1}},       {3, 3, {0, 0, 2, 2}},
                          {17, 5, {0, 0, 16, 4}},   {33, 9, {0, 0, 32, 8}},     {70, 41, {0, 0, 69, 40}},
                          {90, 60, {3, 5, 84, 54}}, {300, 20, {0, 0, 299, 19}}};
  for (RowVectorForm form : VectorForms())
    for (int threads : {1, 3})
      for (const Shape& shape : shapes)
        for (int bpp : {1, 3, 4})
          for (int direction = 210; direction <= 217; ++direction)
            for (int brightness : {0, 4, 10}) {
              std::vector<uint8_t> results[2];
              for (int pass = 0; pass < 2; ++pass) {
                EffectRun run(shape.width, shape.height, bpp, shape.rect, static_cast<uint32_t>(direction));
                run.parms = {direction, 5, 8, brightness, direction + brightness};
                SetEffectThreads(threads);
                FormChoice choice(pass == 0 ? kRowVectorPlain : form);
                ASSERT_EQ(run.Apply(), 1);
                SetEffectThreads(0);
                results[pass].assign(run.destination->pixels,
                                     run.destination->pixels +
                                         static_cast<size_t>(run.destination->rowBytes) * shape.height);
              }
              ASSERT_EQ(results[1], results[0])
                  << "form " << form << ", " << threads << " threads, " << shape.width << " x " << shape.height
                  << ", bpp " << bpp << ", direction " << direction << ", brightness " << brightness;
            }
}

}  // namespace
