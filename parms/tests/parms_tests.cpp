// The parameter record and its text form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "parms/parms.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

// Pins down both directions between the five-field parameter string and its record. Read lets
// ReadParms make the record, copies the five fields into a Parms and frees the block; Write
// likewise copies and frees the text from WriteParms, so the tables compare plain values. Reading
// adds 210 to the first token and multiplies the second by the resolution, then rounds it and
// holds it in 4..100; writing subtracts and divides instead. The last test covers the string
// resources.
struct Parms {
  int32_t direction, crackSpacing, crackDepth, brightness, seed;
};

Parms Read(const char* text, int resolution) {
  FXParms* record = ReadParms(text, nullptr, resolution);
  EXPECT_NE(record, nullptr);
  Parms parms{};
  // EXPECT_NE lets the test go on after a failure, so a null record must be skipped here; the
  // caller then compares zeros.
  if (record) {
    parms = {record->direction, record->crackSpacing, record->crackDepth, record->brightness, record->seed};
    FreeBlock(record);
  }
  return parms;
}

std::string Write(const FXParms& record, int resolution) {
  char* text = WriteParms(&record, resolution);
  EXPECT_NE(text, nullptr);
  // The text is copied before its block is freed. A null text becomes an empty string, because
  // std::string cannot be built from null.
  std::string result = text ? text : "";
  FreeBlock(text);
  return result;
}

TEST(Parms, NoTextGivesTheDefaultsAndTheTime) {
  // The clock may tick during the read, so the seed is bracketed by one reading before it and one
  // after.
  const int32_t before = CurrentTimeSeed();
  const Parms parms = Read(nullptr, 1200);  // 15 is not scaled by the resolution
  const int32_t after = CurrentTimeSeed();
  EXPECT_EQ(parms.direction, 212);
  EXPECT_EQ(parms.crackSpacing, 15);
  EXPECT_EQ(parms.crackDepth, 6);
  EXPECT_EQ(parms.brightness, 9);
  EXPECT_GE(parms.seed, before);
  EXPECT_LE(parms.seed, after);
  EXPECT_EQ(before, static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr))));
}

// The spacing is scaled first and clamped last: 0.013 x 1200 = 15.6 gives 16, while 2 x 72 = 144
// gives 100. Depth and brightness have no clamp, as 15 and -5 show. In the last row the quoted "a
// b" counts as one token that reads 0, so 0.1 is still the spacing: 7.2 gives 7.
TEST(Parms, ReadingTable) {
  const struct {
    const char* text;
    int resolution;
    Parms expected;
  } cases[] = {
      {"", 72, {210, 4, 0, 0, 0}},                       // token 0 exists and reads 0
      {"2 0.208 6 9 1000", 72, {212, 15, 6, 9, 1000}},   // 0.208 x 72 = 14.976
      {"2  0.208   6 9   1000", 72, {212, 15, 6, 9, 1000}},
      {"2\t0.208 6 9 1000", 72, {230, 100, 9, 1000, 0}}, // a tab separates nothing: "20", then 6 x 72
      {"9 1 0 0 -7", 50, {219, 50, 0, 0, -7}},           // no check on direction
      {"0 0 0 0 0", 72, {210, 4, 0, 0, 0}},
      {"0 -3 0 0 0", 72, {210, 4, 0, 0, 0}},
      {"0 99999999 0 0 0", 72, {210, 4, 0, 0, 0}},       // beyond 32 bits after scaling: 4
      {"0 1e300 0 0 0", 72, {210, 4, 0, 0, 0}},
      {"0 2 15 -5 3", 72, {210, 100, 15, -5, 3}},        // spacing clamped, others as read
      {"0 0.0125 0 0 0", 1200, {210, 15, 0, 0, 0}},
      {"0 0.013 0 0 0", 1200, {210, 16, 0, 0, 0}},       // 15.6 rounds to 16
      {"0 5 1 1 1", 0, {210, 4, 1, 1, 1}},               // resolution 0 reads spacing 0
      {"3", 72, {213, 4, 0, 0, 0}},                      // missing tokens read 0, the seed too
      {"2147483647 0.1 0 0 0", 72, {-2147483439, 7, 0, 0, 0}},  // token 0 + 210 wraps
      {"\"a b\" 0.1 2 3 4", 72, {210, 7, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const Parms parms = Read(c.text, c.resolution);
    EXPECT_EQ(parms.direction, c.expected.direction) << c.text;
    EXPECT_EQ(parms.crackSpacing, c.expected.crackSpacing) << c.text;
    EXPECT_EQ(parms.crackDepth, c.expected.crackDepth) << c.text;
    EXPECT_EQ(parms.brightness, c.expected.brightness) << c.text;
    EXPECT_EQ(parms.seed, c.expected.seed) << c.text;
  }
}

// The given record is returned itself, not a new block, so this one on the stack must not go to
// FreeBlock. The spacing is 0.5 x 20 = 10.
TEST(Parms, ReadIntoAGivenRecordReusesIt) {
  FXParms record{1, 2, 3, 4, 5};
  EXPECT_EQ(ReadParms("1 0.5 2 3 4", &record, 20), &record);
  EXPECT_EQ(record.direction, 211);
  EXPECT_EQ(record.crackSpacing, 10);
  EXPECT_EQ(record.seed, 4);
}

// The last argument picks the token, counted from 0. Halves round away from zero, so 3.5 gives 4
// and -3.5 gives -4. A product outside 32 bits, on either side, gives -2147483648; that is why a
// huge spacing in the reading table ends at 4 and not at 100.
TEST(Parms, ScaledTokenRounding) {
  const struct {
    const char* text;
    int resolution;
    double value;
  } cases[] = {
      {"0 3.4", 1, 3.0},     {"0 3.5", 1, 4.0},       {"0 -3.5", 1, -4.0},   {"0 -3.4", 1, -3.0},
      {"0 100.4", 1, 100.0}, {"0 100.5", 1, 101.0},   {"0 0.208", 72, 15.0}, {"0", 72, 0.0},
      {"0 2147483647", 1, 2147483647.0},               {"0 2147483648", 1, -2147483648.0},
      {"0 -2147483648", 1, -2147483648.0},             {"0 -2147483649", 1, -2147483648.0},
      {"0 1e400", 1, -2147483648.0},                   {"0 -1e400", 1, -2147483648.0},
      {"0 1e400", 0, -2147483648.0},                   // infinity x 0 is NaN
  };
  for (const auto& c : cases) EXPECT_EQ(ReadScaledToken(c.text, c.resolution, 1), c.value) << c.text;
  EXPECT_EQ(ReadScaledToken(nullptr, 72, 1), 0.0);
}

// The spacing is written as pixels / resolution with three decimals: 15 / 72 gives 0.208. At 1200
// the same 15 gives 0.013, which reads back as 16. Resolution 0 writes 0.000, and a negative
// resolution keeps its sign.
TEST(Parms, WritingTable) {
  const struct {
    FXParms record;
    int resolution;
    const char* text;
  } cases[] = {
      {{212, 15, 6, 9, 1000}, 72, "2 0.208 6 9 1000"},
      {{212, 15, 6, 9, 1000}, 1200, "2 0.013 6 9 1000"},
      {{210, 4, 0, 10, -2147483647 - 1}, 1, "0 4.000 0 10 -2147483648"},
      {{217, 100, 10, 0, 2147483647}, 0, "7 0.000 10 0 2147483647"},
      {{219, 7, -1, 15, 0}, 7, "9 1.000 -1 15 0"},
      {{-2147483439, 7, 0, 0, 0}, 72, "2147483647 0.097 0 0 0"},  // direction - 210 wraps back
      {{212, 15, 6, 9, 0}, -72, "2 -0.208 6 9 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Write(c.record, c.resolution), c.text);
  EXPECT_EQ(WriteParms(nullptr, 72), nullptr);
}

TEST(Parms, WrittenStringIsABlockOf265Bytes) {
  FXParms record{212, 15, 6, 9, 1000};
  char* text = WriteParms(&record, 72);
  ASSERT_NE(text, nullptr);
  // BlockSize gives 272, the next multiple of 8 above 265, so a block's reported size can exceed
  // the length asked for.
  EXPECT_EQ(BlockSize(text), 272u);
  FreeBlock(text);
}

TEST(Parms, RoundTripAcrossResolutionsStaysWithinOnePixel) {
  const int resolutions[] = {1, 72, 96, 150, 300, 600, 1200, 2400};
  for (int written : resolutions)
    for (int read : resolutions)
      for (int spacing = 4; spacing <= 100; ++spacing) {
        FXParms record{214, spacing, 5, 5, 77};
        const std::string text = Write(record, written);
        const Parms parms = Read(text.c_str(), read);
        // The spacing scales by the ratio of the two resolutions, to within a
        // pixel (three decimals), and stays in range.
        double expected = static_cast<double>(spacing) * read / written;
        // Reading clamps the spacing, so the expected value needs the same clamp: 100 written at 1
        // and read at 2400 would otherwise be 240000.
        if (expected < 4) expected = 4;
        if (expected > 100) expected = 100;
        // Three decimals can be off by 0.0005, which the reading resolution multiplies: at 2400
        // that is 1.2 pixels. The 1.0 leaves room for rounding to a whole pixel.
        const double slack = 1.0 + 0.0005 * read;
        EXPECT_NEAR(parms.crackSpacing, expected, slack) << text << " read at " << read;
        // With one resolution up to 1200 the error before rounding is at most 0.0005 x 1200 = 0.6,
        // so the spacing moves by one pixel at most.
        if (written == read && written <= 1200) {
          EXPECT_NEAR(parms.crackSpacing, spacing, 1) << text;
        }
        EXPECT_EQ(parms.direction, 214);
        EXPECT_EQ(parms.seed, 77);
      }
}

TEST(Parms, SameRecordOnEveryBuild) {
  // Records that the native and the win32 tests both check: one list, so
  // both builds read every string alike.
  const struct {
    const char* text;
    int resolution;
    Parms expected;
  } cases[] = {
      {"4 0.347 10 2 123456789", 72, {214, 25, 10, 2, 123456789}},
      {"7 0.0835 3 8 -99", 300, {217, 25, 3, 8, -99}},
      {"1 0.1 1 1 1", 96, {211, 10, 1, 1, 1}},
      {"5 1.234567890123456789 0 0 0", 50, {215, 62, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Parms parms = Read(c.text, c.resolution);
    // Parms is five int32_t with no padding, so comparing bytes compares exactly the fields. A
    // member that brought padding would break this.
    EXPECT_EQ(std::memcmp(&parms, &c.expected, sizeof parms), 0) << c.text;
  }
}

TEST(StringResources, LoadAndFormat) {
  char buffer[256];
  // The result is the length without the terminator; with a buffer of 4 it is therefore 3.
  EXPECT_EQ(LoadStringResource(IDS_PARMS_FORMAT, buffer, sizeof buffer), 14);
  EXPECT_STREQ(buffer, "%d %s %d %d %d");
  EXPECT_GT(LoadStringResource(IDS_CATEGORY_PATH, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Texture>Crazel");
  EXPECT_EQ(LoadStringResource(IDS_CATEGORY, buffer, 4), 3);  // cut to the buffer
  EXPECT_STREQ(buffer, "Tex");
  // The 'x' makes sure that the empty string found after an unknown id was written by the call and
  // not left from before.
  buffer[0] = 'x';
  EXPECT_EQ(LoadStringResource(4242, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(FormatStringResource(265, 4242, 1), nullptr);
}

}  // namespace
