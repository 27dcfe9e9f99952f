// Tokens, integers and real numbers, single- and double-byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "text/text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

struct IntCase {
  const char* text;
  int index;
  bool found;
  int32_t value;
};

TEST(Tokens, IntegersByIndex) {
  const IntCase cases[] = {
      {"", 0, true, 0},             // the terminator is token 0
      {"", 1, false, 0},
      {"    ", 0, true, 0},
      {"    ", 1, false, 0},
      {"2 0.208 6 9 1000", 0, true, 2},
      {"2 0.208 6 9 1000", 2, true, 6},
      {"2 0.208 6 9 1000", 4, true, 1000},
      {"2 0.208 6 9 1000", 5, false, 0},
      {"1 2 ", 2, true, 0},         // a trailing blank makes an empty last token
      {"1 2", 2, false, 0},
      {"\"a b\" 5", 1, true, 5},    // a quoted token may hold blanks
      {"\"a b\" 5", 0, true, 0},    // ...but reads 0 itself
      {"\"a b 5", 1, false, 0},     // an unclosed quote hides every later token
      {"1    2", 1, true, 2},       // several blanks are one separator
      {"1 \t \x01 2", 1, true, 2},  // so is a run of blanks and control characters
      {"  \t 7 8", 0, true, 7},     // leading blanks and controls are skipped
      {"1\t2 3", 0, true, 12},      // a tab ends no token and is skipped inside a number
      {"1\t2 3", 1, true, 3},
      {"-12", 0, true, -12},
      {"12-", 0, true, -12},
      {"1-2", 0, true, -12},
      {"+5", 0, true, 0},
      {"7x", 0, true, 7},
      {"4294967297", 0, true, 1},             // wraps modulo 2^32
      {"2147483648", 0, true, INT32_MIN},
      {"99999999999999999999", 0, true, 1661992959},  // 99999999999999999999 mod 2^32
      {"-2147483648", 0, true, INT32_MIN},
  };
  for (const IntCase& c : cases) {
    bool found = !c.found;
    EXPECT_EQ(GetTokenInt(c.text, c.index, &found), c.value) << '"' << c.text << "\" token " << c.index;
    EXPECT_EQ(found, c.found) << '"' << c.text << "\" token " << c.index;
  }
}

TEST(Tokens, NoTextLeavesTheFoundFlag) {
  bool found = true;
  EXPECT_EQ(GetTokenInt(nullptr, 0, &found), 0);
  EXPECT_TRUE(found);
  found = false;
  EXPECT_EQ(GetTokenReal(nullptr, 0, &found), 0.0);
  EXPECT_FALSE(found);
  EXPECT_EQ(FindToken(nullptr, 0), nullptr);
  EXPECT_EQ(ParseInt(nullptr), 0);
  EXPECT_EQ(SkipBlanks(nullptr), nullptr);
  EXPECT_EQ(FindChar(nullptr, 'a'), nullptr);
  EXPECT_EQ(NextChar(nullptr), nullptr);
  EXPECT_EQ(CharCode(nullptr), 0u);
}

TEST(Tokens, FindTokenReturnsTheOpeningQuote) {
  const char text[] = "1 \"a b\" 5";
  EXPECT_EQ(FindToken(text, 1), text + 2);
  EXPECT_EQ(FindToken(text, 2), text + 8);
  EXPECT_EQ(FindChar("", 'a'), nullptr);
  EXPECT_EQ(FindChar("abc", 'd'), nullptr);
}

struct RealCase {
  const char* text;
  int index;
  double value;
};

TEST(Tokens, RealNumbers) {
  const RealCase cases[] = {
      {"2 0.208 6", 1, 0.208},
      {"2 -1.5e2 6", 1, -150.0},
      {"2 abc", 1, 0.0},
      {"2 12.5kg", 1, 12.5},
      {"1 2.5\t7", 1, 2.5},  // the copy stops at the tab: not a number character
      // Longer than the 19-byte copy: cut to its first 19 bytes.
      {"0 1234567890123456789012", 1, 1234567890123456789.0},
      {"0 0.12345678901234567891", 1, 0.12345678901234567},
  };
  for (const RealCase& c : cases) {
    bool found = false;
    EXPECT_DOUBLE_EQ(GetTokenReal(c.text, c.index, &found), c.value) << c.text;
    EXPECT_TRUE(found) << c.text;
  }
  bool found = true;
  EXPECT_EQ(GetTokenReal("1 2", 2, &found), 0.0);
  EXPECT_FALSE(found);
}

TEST(Tokens, EqualNoCase) {
  EXPECT_EQ(EqualNoCase("msctls_trackbar32", "MSCTLS_TRACKBAR32"), 1);
  EXPECT_EQ(EqualNoCase("Button", "msctls_trackbar32"), 0);
  EXPECT_EQ(EqualNoCase(nullptr, "a"), 0);
}

// A double-byte code page: Shift-JIS lead bytes 81-9F and E0-FC. Natively the
// test plays it; under Wine it runs in the Japanese locale only.
class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    if (GetACP() != 932) GTEST_SKIP() << "needs code page 932 (run with a Japanese locale)";
#else
    static const unsigned char kRanges[] = {0x81, 0x9f, 0xe0, 0xfc};
    SetNativeCodePageForTesting(kRanges, sizeof kRanges);
#endif
  }
  void TearDown() override {
#if !defined(_WIN32)
    SetNativeCodePageForTesting(nullptr, 0);
#endif
  }
};

TEST_F(DoubleByte, CodePageDescription) {
  EXPECT_TRUE(codePageInfo.doubleByte);
  EXPECT_EQ(codePageInfo.leadByteRanges[0], 0x81);
  EXPECT_EQ(codePageInfo.leadByteRanges[1], 0x9f);
  EXPECT_EQ(codePageInfo.leadByteRanges[2], 0xe0);
  EXPECT_EQ(codePageInfo.leadByteRanges[3], 0xfc);
  EXPECT_TRUE(IsLeadByte(0x82));
  EXPECT_FALSE(IsLeadByte('a'));
}

TEST_F(DoubleByte, CharactersAreNeverSplit) {
  // 0x81 0x40 is the ideographic space: a double-byte character, not a blank,
  // whose trail byte 0x40 is no blank either. 0x82 0x20 has a blank as trail.
  const char space[] = "\x81\x40" "5";
  EXPECT_EQ(NextChar(space), space + 2);
  EXPECT_EQ(CharCode(space), 0x81u + 256u * 0x40u);
  EXPECT_EQ(SkipBlanks(space), space);            // stops at the character
  const char trailBlank[] = "\x82\x20 7";
  EXPECT_EQ(FindChar(trailBlank, ' '), trailBlank + 2);  // the trail byte is not a blank
  EXPECT_EQ(GetTokenInt(trailBlank, 1), 7);
  EXPECT_EQ(ParseInt("12\x82\x31" "3"), 12);      // stops at the character; 0x31 is a trail byte
  EXPECT_EQ(GetTokenInt("\"\x82\x22\" 9", 1), 9); // a trail byte 0x22 closes no quote
}

TEST_F(DoubleByte, RealCopyKeepsBothBytes) {
  // 18 digits then a double-byte character: cut before it, not inside it.
  EXPECT_DOUBLE_EQ(GetTokenReal("0 123456789012345678\x82\x60", 1), 123456789012345678.0);
  EXPECT_DOUBLE_EQ(GetTokenReal("0 1.5\x82\x60", 1), 1.5);
}

TEST_F(DoubleByte, LoneLeadByteBeforeTheEnd) {
  const char text[] = "5\x82";
  EXPECT_EQ(NextChar(text + 1), text + 2);  // one byte, onto the terminator
  EXPECT_EQ(NextChar(text + 2), text + 2);  // and never past it
  EXPECT_EQ(ParseInt(text), 5);
  EXPECT_EQ(FindChar(text, '!'), nullptr);
  EXPECT_EQ(GetTokenInt("1 \x82", 2), 0);
}

#if defined(_WIN32)
// The locale runs say which ANSI code page they must get, so that a locale
// that fails to take effect fails here instead of skipping the cases above.
TEST(CodePage, IsTheOneTheRunAsksFor) {
  const char* expected = std::getenv("CRAZEL_EXPECT_ACP");
  if (!expected) GTEST_SKIP() << "no code page asked for";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(expected)));
  EXPECT_EQ(codePageInfo.doubleByte, std::atoi(expected) == 932 || std::atoi(expected) == 936);
}
#endif

TEST(SingleByte, HighBytesAreCharacters) {
#if defined(_WIN32)
  if (GetACP() == 932 || GetACP() == 936) GTEST_SKIP() << "single-byte locale only";
#endif
  EXPECT_FALSE(codePageInfo.doubleByte);
  const char text[] = "\x82\x20 7";
  EXPECT_EQ(NextChar(text), text + 1);
  EXPECT_EQ(GetTokenInt(text, 1), 7);  // the blank after 0x82 separates
  EXPECT_EQ(CharCode(text), 0x82u);
}

struct NearestCase {
  const char* word;
  const char* nearest;  // nullptr: nothing near enough
};

TEST(NearestWord, TakesLikelyMistypingsOnly) {
  const char* const names[] = {"--spacing", "--scale", "--seed", "--depth", nullptr, "--jobs", "-j", "/rect"};
  const NearestCase cases[] = {
      {"--spaceing", "--spacing"},  // a letter too many
      {"--spcing", "--spacing"},    // one missing
      {"--sacle", "--scale"},       // two swapped
      {"--sead", "--seed"},         // one changed
      {"--deepth", "--depth"},
      {"/rec", "/rect"},            // the introducer does not count
      {"--frobnicate", nullptr},    // nothing alike
      {"--sx", nullptr},            // too short to guess
      {"-q", nullptr},
      {"--", nullptr},
      {"", nullptr},
  };
  for (const NearestCase& c : cases) {
    const char* got = NearestWord(c.word, names, sizeof names / sizeof names[0]);
    if (c.nearest) {
      ASSERT_NE(got, nullptr) << c.word;
      EXPECT_STREQ(got, c.nearest) << c.word;
    } else {
      EXPECT_EQ(got, nullptr) << c.word << " -> " << (got ? got : "");
    }
  }
  EXPECT_EQ(NearestWord(nullptr, names, 3), nullptr);
  EXPECT_EQ(NearestWord("--spaceing", names, 0), nullptr);
}

}  // namespace
