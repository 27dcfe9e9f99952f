// The effect driver: progress, stops, refusals, rectangles and bounds.
#include <gtest/gtest.h>

#include "effect/tests/effect_test_support.h"

namespace {

using effect_test::Progress;
using effect_test::EffectRun;

TEST(Progress, TenByTenWithSpacingFour) {
  EffectRun run(12, 12, 3, {1, 1, 10, 10});
  run.parms.crackSpacing = 4;
  ASSERT_EQ(run.Apply(), 1);
  const std::vector<int> expected = {0, 4, 8, 12, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
  ASSERT_EQ(Progress().calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(Progress().calls[i].value, expected[i]) << "report " << i;
    EXPECT_EQ(Progress().calls[i].total, 30);
    EXPECT_EQ(Progress().calls[i].flag, 1);
  }
}

}  // namespace
