// The entry points every build has: queries, parameter strings, effect runs.
#include <gtest/gtest.h>

#include <string>

#include "plugin/plugin.h"

namespace {

// Exercises the entry points without judging any image: queries, the life of the effect's
// parameter record, and the record's text form. Answers start at -1, a value no query gives, to
// show whether FXQuery wrote one.
int Query(int code, const char* text, int resolution, int* answer) {
  FXQueryBlock block{resolution, text};
  return FXQuery(code, &block, answer);
}

TEST(FXQuery, Codes) {
  int answer = -1;
  EXPECT_EQ(Query(0, nullptr, 72, &answer), 1);
  EXPECT_EQ(answer, 1);
  answer = -1;
  // An unsupported code returns 0 and leaves the answer alone.
  EXPECT_EQ(Query(1, "0 1 0 0 0", 72, &answer), 0);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(Query(3, nullptr, 72, &answer), 0);
  EXPECT_EQ(answer, -1);
}

TEST(FXQuery, ValidatesTheSpacingOnly) {
  const struct {
    const char* text;
    int resolution;
    int valid;
  } cases[] = {
      {nullptr, 1, 1},      {"0 3.4", 1, 0},   {"0 3.5", 1, 1},      {"0 100.4", 1, 1},
      {"0 100.5", 1, 0},    {"", 1, 0},        {"99 0.208 -4 77 x", 72, 1},
      {"0 0.208", 0, 0},    {"0 1e400", 1, 0},
  };
  for (const auto& c : cases) {
    int answer = -1;
    // The return value only says that the query was handled; validity comes in the answer. Spacing
    // times resolution, rounded, must be 4 to 100: 3.5 passes and 3.4 does not, while 0.208 at 72
    // gives 14.976, so 15.
    EXPECT_EQ(Query(2, c.text, c.resolution, &answer), 1);
    EXPECT_EQ(answer, c.valid) << (c.text ? c.text : "(none)");
  }
}

TEST(EffectEntryPoints, ManageTheRecord) {
  FXEffectContext context{};
  context.resolution = 72;
  EXPECT_EQ(FXApplyEffect(&context), 0);  // no record: nothing happens
  EXPECT_EQ(FXBeginEffect(&context, "3 0.208 2 7 11"), 1);
  ASSERT_NE(context.parms, nullptr);
  EXPECT_EQ(context.parms->direction, 213);
  EXPECT_EQ(context.parms->crackSpacing, 15);
  EXPECT_EQ(BlockSize(context.parms), 32u);
  // A second begin replaces the record.
  EXPECT_EQ(FXBeginEffect(&context, nullptr), 1);
  ASSERT_NE(context.parms, nullptr);
  EXPECT_EQ(context.parms->direction, 212);
  EXPECT_EQ(FXEndEffect(&context), 1);
  EXPECT_EQ(context.parms, nullptr);
  // Ending again without a record still succeeds.
  EXPECT_EQ(FXEndEffect(&context), 1);
  EXPECT_EQ(context.parms, nullptr);
}

#if !defined(_WIN32)
TEST(EffectEntryPoints, AllocationFailure) {
  FXEffectContext context{};
  FailBlockAllocationsForTesting(0, 1);
  EXPECT_EQ(FXBeginEffect(&context, "1 1 1 1 1"), 0);
  EXPECT_EQ(context.parms, nullptr);
  EXPECT_EQ(FXApplyEffect(&context), 0);
  // The hook outlives the test, so it is switched off here.
  FailBlockAllocationsForTesting(0, 0);
}
#endif

TEST(FXGetParms, WritesTheRecordBack) {
  FXParmsContext context{};
  context.resolution = 72;
  EXPECT_EQ(FXGetParms(&context), nullptr);
  FXParms record{216, 15, 6, 9, 42};
  context.parms = &record;
  char* text = FXGetParms(&context);
  ASSERT_NE(text, nullptr);
  // Direction 216 is written as 216 - 210 = 6, and spacing as 15 / 72 to three decimals.
  EXPECT_STREQ(text, "6 0.208 6 9 42");
  // The text is a block that the caller has to free.
  FreeBlock(text);
  EXPECT_EQ(record.crackSpacing, 15);
}

}  // namespace
