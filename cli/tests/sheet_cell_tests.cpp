// Contact-sheet cells made on several threads at once, as the sheet makes
// them: reducing cells build and free libvips' vector programs, which must
// never happen on two threads at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "cli/sheet_cell.h"

using vips::VImage;

namespace {

CFrame* TexturedFrame(int width, int height, int bytesPerPixel) {
  CFrame* frame = CreateHostFrame(width, height, bytesPerPixel);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = HostFramePixel(frame, 0, y);
    for (int i = 0; i < width * bytesPerPixel; ++i) row[i] = static_cast<unsigned char>((i * 7 + y * 13) ^ (i / 5));
  }
  return frame;
}

TEST(SheetCells, ReducedCellsOnEightThreadsAtOnceAllComeOutAlike) {
  if (VIPS_INIT("sheet_cell_tests")) FAIL() << "libvips does not start";
  vips_cache_set_max(0);  // as the tool runs it: every cell builds its own reduction
  CFrame* frame = TexturedFrame(300, 200, 3);
  const CellView view = ChooseCellView(300, 200, 76, false);
  ASSERT_LT(view.scale, 1.0);
  const VImage first = MakeCell(frame, nullptr, VIPS_INTERPRETATION_sRGB, view);
  size_t length = 0;
  const void* firstBytes = first.write_to_memory(&length);
  const std::vector<unsigned char> expected(static_cast<const unsigned char*>(firstBytes),
                                            static_cast<const unsigned char*>(firstBytes) + length);
  g_free(const_cast<void*>(firstBytes));

  // Without the rule a process like this one dies after about 3000 cells
  // on average: with the lock taken out, 16 of 16 runs of this test died
  // (at half the count, 10 of 11). One libvips worker a cell, which leaves
  // the fault as likely and makes the cells quicker.
  const int kCellsPerThread = 1000;
  const int concurrency = vips_concurrency_get();
  vips_concurrency_set(1);
  std::atomic<int> differing(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCellsPerThread; ++i) {
        const VImage cell = MakeCell(frame, nullptr, VIPS_INTERPRETATION_sRGB, view);
        size_t bytes = 0;
        void* made = cell.write_to_memory(&bytes);
        if (bytes != expected.size() || std::memcmp(made, expected.data(), bytes) != 0) ++differing;
        g_free(made);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  vips_concurrency_set(concurrency);
  EXPECT_EQ(differing.load(), 0);
  DestroyHostFrame(frame);
}

}  // namespace
