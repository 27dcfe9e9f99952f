// Memory blocks: the sizes asked of the system, release, failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace {

TEST(MemoryBlocks, SizeIsTheNextMultipleOf16StrictlyAbove) {
  // The held size is (requested / 16 + 1) * 16 in whole numbers: 15 gives 16, 16 already gives 32,
  // and 265 gives 17 * 16 = 272.
  const struct {
    uint32_t requested, held;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {20, 32}, {31, 32}, {32, 48}, {265, 272}, {5000, 5008}};
  for (const auto& c : cases) {
    void* block = AllocBlock(c.requested);
    ASSERT_NE(block, nullptr) << c.requested;
    EXPECT_EQ(BlockSize(block), c.held) << c.requested;
    // The whole held size is usable.
    static_cast<unsigned char*>(block)[c.held - 1] = 1;
    FreeBlock(block);
  }
}

TEST(MemoryBlocks, FreeOfNoneDoesNothing) {
  FreeBlock(nullptr);
  EXPECT_EQ(BlockSize(nullptr), 0u);
}

#if !defined(_WIN32)
TEST(MemoryBlocks, FailedAllocationGivesNone) {
  // Lets one allocation through and refuses the one after it, so of the three below only the
  // second gives null.
  FailBlockAllocationsForTesting(1, 1);
  void* first = AllocBlock(20);
  EXPECT_EQ(RefusedBlockAllocationsForTesting(), 0);
  void* second = AllocBlock(20);
  void* third = AllocBlock(20);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(RefusedBlockAllocationsForTesting(), 1);
  FreeBlock(first);
  FreeBlock(third);
  // Ends the refusals so that later tests allocate normally, and restarts the count, which goes
  // from 1 back to 0.
  FailBlockAllocationsForTesting(0, 0);
  EXPECT_EQ(RefusedBlockAllocationsForTesting(), 0) << "counted from each call";
}
#endif

}  // namespace
