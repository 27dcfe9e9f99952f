// A streaming run's frames of rows behave as frames whatever order the
// effect uses them in: rows changed at random before any is final (as the
// crack map's stamps on the host's frames are) come out as written, the
// rows the effect leaves are the source's, and no side waits for ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/stream_rows.h"

namespace {

uint8_t SourceByte(int x, int y, int band) { return static_cast<uint8_t>(x * 7 + y * 13 + band * 50); }

struct Size {
  int width, height, bands;
  HostRect rect;
};

TEST(StreamRows, RowsChangedInAnyOrderComeOutAsWrittenAndTheRestAsTheSource) {
  const Size sizes[] = {
      {37, 1500, 3, {0, 0, 36, 1499}},      // more rows than either side may run ahead
      {50, 900, 1, {5, 100, 40, 799}},       // a rectangle: the source around it
      {20, 1200, 4, {0, 300, 19, 1199}},
  };
  for (const Size& c : sizes) {
    SCOPED_TRACE(c.height);
    RowGate gate;
    StreamRows rows;
    ASSERT_TRUE(OpenStreamRows(&rows, c.width, c.height, c.bands, false, c.rect, &gate));
    OpenRowGate(&gate, c.rect, c.height, 15, 1);
    std::thread decoder([&] {
      for (int y = 0; y < c.height; ++y) {
        unsigned char* row = NewSourceRow(&rows, y);
        for (int x = 0; x < c.width; ++x)
          for (int b = 0; b < c.bands; ++b) row[x * c.bands + b] = SourceByte(x, y, b);
        PublishDecodedRows(&rows, y + 1);
      }
      DecodeEnded(&rows);
    });
    // The "effect": reads every source row of the rectangle, fills the
    // destination, then changes rows at random, all before any is final.
    std::vector<std::vector<uint8_t>> expected(c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int b = 0; b < c.bands; ++b) expected[y].push_back(SourceByte(x, y, b));
    std::thread effect([&] {
      const int columns = c.rect.right - c.rect.left + 1;
      for (int y = c.rect.top; y <= c.rect.bottom; ++y) {
        int count = columns;
        ASSERT_NE(rows.sourceFrame->BuildLine(c.rect.left, y, kLineRead, &count), nullptr);
      }
      std::vector<uint8_t> fill(static_cast<size_t>(columns) * c.bands, 0);
      for (int i = 0; i < columns; ++i) fill[static_cast<size_t>(i) * c.bands] = 127;
      for (int y = c.rect.top; y <= c.rect.bottom; ++y) {
        ASSERT_EQ(rows.destinationFrame->Write(c.rect.left, y, columns, fill.data(), columns, 0), 1);
        std::memcpy(&expected[y][static_cast<size_t>(c.rect.left) * c.bands], fill.data(), fill.size());
      }
      std::mt19937 random(7);
      for (int i = 0; i < 3 * c.height; ++i) {
        const int y = c.rect.top + static_cast<int>(random() % (c.rect.bottom - c.rect.top + 1));
        const int x = c.rect.left + static_cast<int>(random() % columns);
        int count = 1;
        unsigned char* pixel = rows.destinationFrame->BuildLine(x, y, kLineChange, &count);
        ASSERT_NE(pixel, nullptr);
        pixel[0] = static_cast<unsigned char>(i);
        expected[y][static_cast<size_t>(x) * c.bands] = static_cast<uint8_t>(i);
      }
      EffectEnded(&rows);
      CloseRowGate(&gate, true);
    });
    std::vector<uint8_t> taken(static_cast<size_t>(c.width) * c.bands);
    for (int y = 0; y < c.height; ++y) {
      ASSERT_TRUE(TakeFinishedRows(&rows, 0, y, c.width, 1, taken.data(), taken.size()));
      EXPECT_EQ(taken, expected[y]) << "row " << y;
    }
    EncoderEnded(&rows);
    effect.join();
    decoder.join();
    EXPECT_FALSE(RowWasLost(&rows));
  }
}

}  // namespace
