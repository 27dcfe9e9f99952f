// The host frame stand-in: frames, windows, CMYK luminance, number text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "hostframe/hostframe.h"

namespace {

TEST(Frames, RefuseSizesThatAreNotPositiveOrTooLarge) {
  EXPECT_EQ(CreateHostFrame(0, 5, 3), nullptr);
  EXPECT_EQ(CreateHostFrame(5, -1, 3), nullptr);
  EXPECT_EQ(CreateHostFrame(5, 5, 0), nullptr);
  // 100000 x 100000 pixels of 4 bytes come to 40,000,000,000 bytes, more than a 32-bit size can
  // hold.
  EXPECT_EQ(CreateHostFrame(100000, 100000, 4), nullptr);
  // Nothing is asserted here; the test only needs the call with null to return.
  DestroyHostFrame(nullptr);
}

TEST(Frames, WordsAndLayout) {
  CFrame* frame = CreateHostFrame(7, 4, 3);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(FrameWord(frame, kFrameWidthWord), 7);
  EXPECT_EQ(FrameWord(frame, kFramePixelSizeWord), 3);
  // Zero-filled, one block, rows without padding.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) {
      unsigned char* pixel = HostFramePixel(frame, x, y);
      // Row stride is width times pixel size: pixel (2, 1) lies (7 + 2) * 3 = 27 bytes after the
      // first.
      ASSERT_EQ(pixel, HostFramePixel(frame, 0, 0) + (y * 7 + x) * 3);
      EXPECT_EQ(pixel[0] | pixel[1] | pixel[2], 0);
    }
  // Width and height are exclusive bounds: 7 and 4 are the first column and row outside.
  EXPECT_EQ(HostFramePixel(frame, 7, 0), nullptr);
  EXPECT_EQ(HostFramePixel(frame, 0, 4), nullptr);
  EXPECT_EQ(HostFramePixel(frame, -1, 0), nullptr);
  DestroyHostFrame(frame);
}

TEST(Frames, BuildLineRefusesWhatIsNotWhollyInside) {
  CFrame* frame = CreateHostFrame(10, 3, 1);
  ASSERT_NE(frame, nullptr);
  // The limit is x + count <= width: from x 3, 7 pixels end exactly at 10 and 8 run past it. With
  // INT32_MAX the sum 5 + count would overflow an int, so the bounds check has to refuse that case
  // without relying on the sum.
  struct Case {
    int x, y, count;
    bool given;
  } cases[] = {
      {0, 0, 10, true}, {9, 2, 1, true}, {3, 1, 7, true},  {3, 1, 8, false}, {-1, 0, 1, false},
      {0, -1, 1, false}, {0, 3, 1, false}, {10, 0, 1, false}, {0, 0, 0, false}, {5, 0, INT32_MAX, false},
  };
  for (const Case& c : cases) {
    // BuildLine takes the count by address, so it gets a copy and the table keeps the requested
    // number for the failure message.
    int count = c.count;
    unsigned char* line = frame->BuildLine(c.x, c.y, kLineRead, &count);
    EXPECT_EQ(line != nullptr, c.given) << c.x << "," << c.y << " x" << c.count;
    if (line) {
      EXPECT_EQ(line, HostFramePixel(frame, c.x, c.y));
    }
  }
  DestroyHostFrame(frame);
}

TEST(Frames, WriteAndChangeInPlace) {
  CFrame* frame = CreateHostFrame(4, 2, 2);
  ASSERT_NE(frame, nullptr);
  // One full row: 4 pixels of 2 bytes.
  unsigned char row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(frame->Write(0, 1, 4, row, 4, 0), 1);
  EXPECT_EQ(std::memcmp(HostFramePixel(frame, 0, 1), row, 8), 0);
  // Starting at x 1, 4 pixels would end at 5 in a frame 4 wide; the write is refused whole, not
  // shortened.
  EXPECT_EQ(frame->Write(1, 1, 4, row, 4, 0), 0);  // runs out of the row
  EXPECT_EQ(frame->Write(0, 2, 1, row, 1, 0), 0);
  EXPECT_EQ(frame->Write(0, 0, 2, nullptr, 2, 0), 0);
  int count = 4;
  unsigned char* line = frame->BuildLine(0, 0, kLineChange, &count);
  ASSERT_NE(line, nullptr);
  // Byte 7 is the second byte of pixel 3 (3 * 2 + 1). Finding it through HostFramePixel shows that
  // the line points into the frame and is not a copy to be written back.
  line[7] = 99;
  EXPECT_EQ(HostFramePixel(frame, 3, 0)[1], 99);
  DestroyHostFrame(frame);
}

// The flags act separately, and a new call for a row replaces its earlier flags instead of adding
// to them: setting kRefuseWrite lets BuildLine work again, and 0 lifts the refusal.
TEST(Frames, RefusedRows) {
  CFrame* frame = CreateHostFrame(3, 3, 1);
  ASSERT_NE(frame, nullptr);
  unsigned char row[3] = {9, 9, 9};
  int count = 3;
  RefuseHostFrameRow(frame, 1, kRefuseBuildLine);
  EXPECT_EQ(frame->BuildLine(0, 1, 0, &count), nullptr);
  EXPECT_EQ(frame->Write(0, 1, 3, row, 3, 0), 1);
  RefuseHostFrameRow(frame, 1, kRefuseWrite);
  EXPECT_NE(frame->BuildLine(0, 1, 0, &count), nullptr);
  EXPECT_EQ(frame->Write(0, 1, 3, row, 3, 0), 0);
  RefuseHostFrameRow(frame, 1, 0);
  EXPECT_EQ(frame->Write(0, 1, 3, row, 3, 0), 1);
  RefuseHostFrameRow(frame, 7, kRefuseWrite);  // outside: ignored
  DestroyHostFrame(frame);
}

TEST(Windows, RowsReachableFromTheLeftColumn) {
  CFrame* frame = CreateHostFrame(6, 5, 1);
  ASSERT_NE(frame, nullptr);
  // Each byte tells its own position, 10 * y + x, so a wrong row or column shows in the value: 12
  // is row 1, column 2.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) *HostFramePixel(frame, x, y) = static_cast<unsigned char>(10 * y + x);
  CFrameWindow window;
  // As the effect opens it: right = left + frame width, beyond the frame.
  HostRect rect{2, 0, 2 + 6, 2};
  window.Create(frame, &rect, true, false, OFF_FRAME_NONE, false, 0, false, true, nullptr);
  for (int row = 0; row < 3; ++row) {
    void* address = nullptr;
    // Window column 0 is frame column 2, the left edge of the rectangle, so the three rows start
    // with 2, 12 and 22.
    window.lineAddress(&window, &address, 0, row);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(*static_cast<unsigned char*>(address), 10 * row + 2);
  }
  // Rows outside the frame, or refused, give no address.
  HostRect above{0, -1, 6, 1};
  window.Create(frame, &above, true, false, OFF_FRAME_NONE, false, 0, false, true, nullptr);
  // Starts as a non-null pointer, so a null afterwards proves that lineAddress cleared it.
  void* address = &window;
  // The window's top is -1, so window row 0 is frame row -1, row 1 is frame row 0 and row 2 is
  // frame row 1.
  window.lineAddress(&window, &address, 0, 0);
  EXPECT_EQ(address, nullptr);
  window.lineAddress(&window, &address, 0, 1);
  EXPECT_NE(address, nullptr);
  // Refused after Create, yet the next lookup gives null: the refusal counts when an address is
  // asked for, not when the window is opened.
  RefuseHostFrameRow(frame, 1, kRefuseBuildLine);
  window.lineAddress(&window, &address, 0, 2);
  EXPECT_EQ(address, nullptr);
  DestroyHostFrame(frame);
}

// Full cyan alone has r = 0 and g = b = 255 * 255 = 65025, so (587 + 114) * 65025 + 127500 =
// 45710025, which divided by 255000 gives 179. The mixed case comes to 164.4995 before rounding,
// so a slightly different formula could tip it to 165.
TEST(Luminance, CMYK) {
  struct Case {
    _cmyk pixel;
    int luminance;
  } cases[] = {
      {{0, 0, 0, 0}, 255},   {{255, 255, 255, 255}, 0}, {{0, 0, 0, 255}, 0},
      {{255, 0, 0, 0}, 179}, {{0, 255, 0, 0}, 105},     {{0, 0, 255, 0}, 226},
      {{0, 0, 0, 128}, 127}, {{128, 64, 32, 16}, 164},
  };
  for (Case& c : cases) EXPECT_EQ(CMYKtoL(&c.pixel), c.luminance) << int(c.pixel.c) << " " << int(c.pixel.k);
  // Every input gives 0..255 by the integer formula.
  for (int c = 0; c < 256; c += 51)
    for (int k = 0; k < 256; k += 17) {
      _cmyk pixel{static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c), 7, static_cast<unsigned char>(k)};
      // Magenta is 255 - c, so its complement is c again; yellow 7 leaves 248. The steps of 51 and
      // 17 both reach 0 and 255.
      const int w = 255 - k, r = (255 - c) * w, g = c * w, b = 248 * w;
      // The weights add up to 1000 and the products carry an extra factor of 255, hence the
      // divisor 255000; adding half of it, 127500, rounds to nearest. The largest sum, 65152500,
      // fits an int.
      EXPECT_EQ(CMYKtoL(&pixel), (299 * r + 587 * g + 114 * b + 127500) / 255000);
    }
}

struct ReadCase {
  const char* text;
  double value;
};

TEST(NumberText, AsciiFixedReadsTheLongestNumberPrefix) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values are compared exactly, not within a tolerance. "0x10" stops at the x and gives 0.
  // For "1e400" the first digit's place plus the exponent is 401, above zero, so it becomes
  // infinity; for "1e-400" it is -399, so it becomes zero.
  const ReadCase cases[] = {
      {"0.208", 0.208}, {"15", 15.0},     {"+5", 5.0},        {"-1.5e2", -150.0}, {".5", 0.5},
      {"5.", 5.0},      {"1e", 1.0},      {"1e+", 1.0},       {"2E-1x", 0.2},     {"12abc", 12.0},
      {"abc", 0.0},     {"", 0.0},        {"-", 0.0},         {".", 0.0},         {"inf", 0.0},
      {"nan", 0.0},     {"0x10", 0.0},    {"1e400", inf},     {"-1e400", -inf},   {"1e-400", 0.0},
      {"0.1", 0.1},     {"1,5", 1.0},     {"99999999999999999999", 1e20},
      // Correct rounding: halfway cases go to even, one digit far out decides.
      {"9007199254740993", 9007199254740992.0}, {"9007199254740993.0000000001", 9007199254740994.0},
      {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
      // Subnormals are values; below half the smallest one is zero.
      {"4.9406564584124654e-324", 5e-324}, {"2.4703282292062328e-324", 5e-324},
      {"2.4703282292062327e-324", 0.0},    {"2.2250738585072011e-308", 2.2250738585072009e-308},
  };
  // AsciiFixed takes a char* but only reads through it, so literals can be passed with the const
  // cast away.
  for (const ReadCase& c : cases) EXPECT_EQ(AsciiFixed(const_cast<char*>(c.text)), c.value) << c.text;
  EXPECT_EQ(AsciiFixed(nullptr), 0.0);
  // The 201 digits do not fit the 128-byte local array of the strtod build, so this also runs its
  // heap copy; the trailing x must stay out of the number.
  std::string longText = "1" + std::string(200, '0') + "x";  // longer than any short buffer
  EXPECT_EQ(AsciiFixed(&longText[0]), 1e200);
}

TEST(NumberText, AsciiFixedIgnoresTheProcessLocale) {
  // A locale with a decimal comma, where one is installed.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "German_Germany.1252") &&
      !std::setlocale(LC_NUMERIC, "German"))
    GTEST_SKIP() << "no decimal-comma locale installed";
  if (std::localeconv()->decimal_point[0] != ',') {  // a C library whose locales keep the point
    // GTEST_SKIP returns from the test, so the locale has to be put back before it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "locales here do not change the decimal point";
  }
  char text[] = "0.208";
  // A conversion that followed the locale would stop at the point and give 0.
  EXPECT_EQ(AsciiFixed(text), 0.208);
  char buffer[20];
  EXPECT_STREQ(FixedAscii(0.2083333, buffer, 3), "0.208");
  // The locale belongs to the whole process and would otherwise carry over into later tests.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

struct WriteCase {
  double value;
  int places;
  const char* text;
};

TEST(NumberText, FixedAsciiRoundsExactlyTiesToEven) {
  // At 3 places 0.0625 is 62.5 thousandths and goes to the even 62, while 0.1875 is 187.5 and goes
  // to 188. 1e20 would need 25 characters in fixed form; with 13 digits after the point the
  // exponent form takes exactly 19.
  const WriteCase cases[] = {
      {15.0 / 72, 3, "0.208"},    {15.0 / 1200, 3, "0.013"},  {0.0, 3, "0.000"},
      {0.0625, 3, "0.062"},       {0.1875, 3, "0.188"},       // exact binary ties
      {2.675, 2, "2.67"},         // 2.675 is just below the tie in binary
      {-4.0 / 3, 3, "-1.333"},    {100.0, 3, "100.000"},      {2147483647.0, 3, "2147483647.000"},
      {-2147483648.0, 3, "-2147483648.000"}, {7.5, 0, "8"},   {6.5, 0, "6"},
      {0.125, 2, "0.12"},         {0.375, 2, "0.38"},         {5e-324, 3, "0.000"},
      {-0.0, 3, "-0.000"},        {-0.0004, 3, "-0.000"},     {1e-5, 7, "0.0000100"},
      {1e20, 3, "1.0000000000000e+20"},    // too long for 19 characters: exponent form
  };
  for (const WriteCase& c : cases) {
    char buffer[20];
    // Filled with x so that a missing terminator would show up in the string comparison.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FixedAscii(c.value, buffer, c.places), buffer);
    EXPECT_STREQ(buffer, c.text) << c.value;
  }
}

TEST(NumberText, FixedAsciiNeverOverflowsAndReadsBack) {
  const double values[] = {1e300, -1e300, 123456789012345.678, -0.0005, 5e-324,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double value : values) {
    // FixedAscii may use 20 bytes, 19 characters and the terminator; the extra byte reveals a
    // write past them.
    char buffer[21];
    buffer[20] = 'G';  // guard
    FixedAscii(value, buffer, 3);
    EXPECT_LE(std::strlen(buffer), 19u) << value;
    EXPECT_EQ(buffer[20], 'G');
    EXPECT_EQ(std::strchr(buffer, ' '), nullptr);
    const double back = AsciiFixed(buffer);
    // Infinity is written as "1e999", which overflows back to infinity. It needs its own equality
    // check, since the difference of two infinities is not a number.
    if (std::isinf(value)) {
      EXPECT_EQ(back, value);
    } else {
      // The relative part allows for digits dropped in the exponent form, the 0.0005 for rounding
      // to three places: 5e-324 reads back as 0.
      EXPECT_NEAR(back, value, std::fabs(value) * 1e-12 + 0.0005) << buffer;
    }
  }
  char buffer[20];
  // Unlike the infinities, NaN does not survive the round trip: it is written as a plain zero.
  EXPECT_STREQ(FixedAscii(std::nan(""), buffer, 3), "0");
}

}  // namespace
