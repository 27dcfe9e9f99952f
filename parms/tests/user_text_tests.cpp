// What the tool and the web page take from their users: the parameter string
// as typed, and the seed from the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "parms/parms.h"

namespace {

// Tests the two guards around user input: CheckParmText, which accepts a parameter string or
// explains its refusal, and PictureSeed, which hashes a picture's sizes and first rows. Refusal
// runs a string that must fail and hands back the message for comparison. Picture builds rows with
// padding, so the seed tests can change one byte at a time and see whether it counts.
std::string Refusal(const char* text) {
  char message[kParmTextMessageSize];
  // Filled with 'x' so that the terminator looked for below can only come from CheckParmText.
  std::memset(message, 'x', sizeof message);
  EXPECT_FALSE(CheckParmText(text, message, sizeof message)) << text;
  EXPECT_NE(std::memchr(message, '\0', sizeof message), nullptr);
  return message;
}

// The strings sit on the edges: directions 0 and 7, depth and brightness 0 and 10, and both ends
// of a 32-bit seed. Extra spaces are allowed. The spacing is not held to the 4..100 pixels of the
// reader: 12 inches passes here, though at 72 it would be 864 pixels and read as 100.
TEST(ParmText, PlainNumbersInRangeHold) {
  const char* const good[] = {
      "2 0.208 6 9 7",       "0 0.056 0 0 -2147483648", "7 1.389 10 10 2147483647", "  3   5 4 4 4  ",
      "1 0.0001 2 2 2",      "4 12 0 10 0",             "2 0.20833333333333333 6 9 1",
  };
  for (const char* text : good) {
    // Starts with text so that the empty message expected below proves that success clears it.
    char message[kParmTextMessageSize] = "untouched";
    EXPECT_TRUE(CheckParmText(text, message, sizeof message)) << text << ": " << message;
    EXPECT_STREQ(message, "") << text;
    EXPECT_TRUE(CheckParmText(text, nullptr, 0)) << text;
  }
}

// The number of fields is checked before their values, and one bad field is named: "a b c d e"
// reports the direction alone. A single comma gets the decimal point hint, but "0,2,1" gets the
// general one. Length counts as well as value: the seed 00000000000001 is refused though it equals
// 1.
TEST(ParmText, EveryOtherStringIsRefusedNamingTheFieldAndItsRange) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"garbage", "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 1"},
      {"2 0.2 6 9", "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 4"},
      {"2 0.2 6 9 3 1", "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 6"},
      {"", "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 0"},
      {nullptr, "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 0"},
      {"2 0,156 6 9 7", "spacing 0,156: use a decimal point, as in 0.156"},
      {"2 0,2,1 6 9 7", "spacing 0,2,1: use inches above 0, such as 0.208"},
      {"9 0.2 6 9 7", "direction 9: use a whole number in 0..7"},
      {"-1 0.2 6 9 7", "direction -1: use a whole number in 0..7"},
      {"+2 0.2 6 9 7", "direction +2: use a whole number in 0..7"},
      {"a b c d e", "direction a: use a whole number in 0..7"},
      {"2 0.2 6 12 7", "brightness 12: use a whole number in 0..10"},
      {"2 0.2 11 9 7", "depth 11: use a whole number in 0..10"},
      {"2 0.2 6.5 9 7", "depth 6.5: use a whole number in 0..10"},
      {"2 abc 6 9 7", "spacing abc: use inches above 0, such as 0.208"},
      {"2 0 6 9 7", "spacing 0: use inches above 0, such as 0.208"},
      {"2 0.000 6 9 7", "spacing 0.000: use inches above 0, such as 0.208"},
      {"2 -0.2 6 9 7", "spacing -0.2: use inches above 0, such as 0.208"},
      {"2 1e9 6 9 7", "spacing 1e9: use inches above 0, such as 0.208"},
      {"2 0.2. 6 9 7", "spacing 0.2.: use inches above 0, such as 0.208"},
      {"2 .2 6 9 7", "spacing .2: use inches above 0, such as 0.208"},
      {"2 0.208333333333333333 6 9 7", "spacing 0.208333333333333333: use inches above 0"},  // longer than read
      {"2 0.2 6 9 2147483648", "seed 2147483648: use a whole number in -2147483648..2147483647"},
      {"2 0.2 6 9 -2147483649", "seed -2147483649: use a whole number in -2147483648..2147483647"},
      {"2 0.2 6 9 00000000000001", "seed 00000000000001: use a whole number in"},
      {"2 0.2 6 9 x", "seed x: use a whole number in"},
      // A tab separates no fields for the module: shown escaped, as are quotes.
      {"2\t0.2 6 9 3 4", "direction 2\\x090.2: use a whole number in 0..7"},
      {"\"2\" 0.2 6 9 3", "direction \\\"2\\\": use a whole number in 0..7"},
      {"2 0.2 6 9 7\n", "seed 7\\x0a: use a whole number in"},
  };
  for (const auto& c : cases) {
    const std::string message = Refusal(c.text);
    // Only the start is compared, since some expected texts in the table stop before the end of
    // the message.
    EXPECT_EQ(message.compare(0, std::strlen(c.message), c.message), 0) << (c.text ? c.text : "none") << ": "
                                                                         << message;
  }
}

TEST(ParmText, LongFieldsAndSmallBuffersAreCut) {
  const std::string longField = "2 " + std::string(500, '9') + " 6 9 7";
  const std::string message = Refusal(longField.c_str());
  EXPECT_EQ(message, "spacing " + std::string(kParmTextShownField, '9') + "...: use inches above 0, such as 0.208");
  // "direction 9" has 11 characters, which with the terminator fill the 12 bytes exactly. A buffer
  // of one byte holds the terminator alone, and no buffer at all still gives the refusal.
  char small[12];
  EXPECT_FALSE(CheckParmText("9 0.2 6 9 7", small, sizeof small));
  EXPECT_STREQ(small, "direction 9");
  char one[1] = {'x'};
  EXPECT_FALSE(CheckParmText("9 0.2 6 9 7", one, sizeof one));
  EXPECT_EQ(one[0], '\0');
  EXPECT_FALSE(CheckParmText("9 0.2 6 9 7", nullptr, 0));
}

// A test picture: every byte from its place, so that each row differs.
std::vector<uint8_t> Picture(int width, int height, int bytesPerPixel, int stride) {
  // The stride must be at least width * bytesPerPixel. What lies beyond that in each row keeps
  // 0xee as padding.
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, 0xee);
  // 131 is odd, so y * 131 differs modulo 256 for any two rows less than 256 apart.
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width * bytesPerPixel; ++i) bytes[static_cast<size_t>(y) * stride + i] = (y * 131 + i * 7) & 255;
  return bytes;
}

// The 18 bytes are 2 rows of 3 pixels of 3 bytes, without padding. The second value covers the
// sizes alone, as a null picture adds no bytes; it is negative because the unsigned hash is
// returned as int32_t.
TEST(PictureSeed, IsTheSameHashOnEveryBuild) {
  // 32-bit FNV-1a over width, height and bytes per pixel (four bytes each,
  // lowest first) and then the rows' bytes.
  std::vector<uint8_t> bytes(18);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 % 256);
  EXPECT_EQ(PictureSeed(3, 2, 3, bytes.data(), 9), 474118544);
  EXPECT_EQ(PictureSeed(0, 0, 1, nullptr, 0), -1844436060);
}

TEST(PictureSeed, TakesTheFirstRowsAndTheSizesOnly) {
  const int width = 40, height = 100, bytes = 3, stride = 128;
  std::vector<uint8_t> picture = Picture(width, height, bytes, stride);
  const int32_t seed = PictureSeed(width, height, bytes, picture.data(), stride);

  // Below the first kPictureSeedRows rows, and the padding after each row, count for nothing.
  std::vector<uint8_t> changed = picture;
  // This is the first byte of the first row not hashed; it lies inside the picture only while
  // kPictureSeedRows is below the height of 100.
  changed[static_cast<size_t>(kPictureSeedRows) * stride] ^= 1;
  // Pixels take 40 x 3 = 120 bytes of the 128 in a row, so byte 127 is padding.
  changed[stride - 1] ^= 1;
  EXPECT_EQ(PictureSeed(width, height, bytes, changed.data(), stride), seed);
  // A tight copy of the same rows gives the same seed.
  std::vector<uint8_t> tight(static_cast<size_t>(width) * bytes * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&tight[static_cast<size_t>(y) * width * bytes], &picture[static_cast<size_t>(y) * stride],
                width * bytes);
  EXPECT_EQ(PictureSeed(width, height, bytes, tight.data(), width * bytes), seed);

  // Any byte of those rows, and each size, changes it.
  for (const size_t at : {size_t{0}, static_cast<size_t>(kPictureSeedRows - 1) * stride + width * bytes - 1}) {
    // The two places are the first hashed byte and the last one, byte 119 of the last hashed row.
    // Each hash step is an xor and a multiplication by an odd number, which can be undone modulo
    // 2^32, so a change in a single byte can never cancel out later.
    changed = picture;
    changed[at] ^= 0x10;
    EXPECT_NE(PictureSeed(width, height, bytes, changed.data(), stride), seed) << at;
  }
  // The extra row is never read, since the row limit is already reached; only the hashed height
  // differs.
  EXPECT_NE(PictureSeed(width, height + 1, bytes, picture.data(), stride), seed);
  EXPECT_NE(PictureSeed(width - 1, height, bytes, picture.data(), stride), seed);
  EXPECT_NE(PictureSeed(width, height, 1, picture.data(), stride), seed);

  // An image lower than kPictureSeedRows reads its own rows only; no rows at all give the sizes' hash.
  std::vector<uint8_t> low = Picture(5, 2, 1, 5);
  EXPECT_EQ(PictureSeed(5, 2, 1, low.data(), 5), PictureSeed(5, 2, 1, Picture(5, 2, 1, 5).data(), 5));
  EXPECT_EQ(PictureSeed(5, 0, 1, low.data(), 5), PictureSeed(5, 0, 1, nullptr, 5));
  // A negative width is still hashed as a size but stops the rows from being read, so the pointer
  // makes no difference.
  EXPECT_EQ(PictureSeed(-5, 2, 1, low.data(), 5), PictureSeed(-5, 2, 1, nullptr, 5));
}

}  // namespace
