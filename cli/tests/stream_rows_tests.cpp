// A streaming run's frames of rows behave as frames whatever order the
// effect uses them in: rows changed at random before any is final (as the
// crack map's stamps on the host's frames are) come out as written, the
// rows the effect leaves are the source's, and no side waits for ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/stream_rows.h"

namespace {

uint8_t SourceByte(int x, int y, int band) { return static_cast<uint8_t>(x * 7 + y * 13 + band * 50); }

// What the side threads found wrong, asserted on the test's own thread once
// they are joined: an assertion inside a thread would return from it
// without ending its side, and leave the others waiting for ever.
struct SideFailures {
  std::mutex lock;
  std::vector<std::string> said;
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock);
    said.push_back(what);
  }
};

struct Size {
  int width, height, bands;
  HostRect rect;
};

// The "effect": reads every source row of the rectangle, fills the
// destination, then changes rows at random, all before any is final; what
// it writes goes into `expected` too. False at the first frame that fails.
bool RunEffectSide(StreamRows& rows, const Size& c, std::vector<std::vector<uint8_t>>& expected,
                   SideFailures& failures) {
  const int columns = c.rect.right - c.rect.left + 1;
  for (int y = c.rect.top; y <= c.rect.bottom; ++y) {
    int count = columns;
    if (!rows.sourceFrame->BuildLine(c.rect.left, y, kLineRead, &count)) {
      failures.Add("source row " + std::to_string(y) + " not read");
      return false;
    }
  }
  std::vector<uint8_t> fill(static_cast<size_t>(columns) * c.bands, 0);
  for (int i = 0; i < columns; ++i) fill[static_cast<size_t>(i) * c.bands] = 127;
  for (int y = c.rect.top; y <= c.rect.bottom; ++y) {
    if (rows.destinationFrame->Write(c.rect.left, y, columns, fill.data(), columns, 0) != 1) {
      failures.Add("destination row " + std::to_string(y) + " not written");
      return false;
    }
    std::memcpy(&expected[y][static_cast<size_t>(c.rect.left) * c.bands], fill.data(), fill.size());
  }
  std::mt19937 random(7);
  for (int i = 0; i < 3 * c.height; ++i) {
    const int y = c.rect.top + static_cast<int>(random() % (c.rect.bottom - c.rect.top + 1));
    const int x = c.rect.left + static_cast<int>(random() % columns);
    int count = 1;
    unsigned char* pixel = rows.destinationFrame->BuildLine(x, y, kLineChange, &count);
    if (!pixel) {
      failures.Add("pixel " + std::to_string(x) + "," + std::to_string(y) + " not changed");
      return false;
    }
    pixel[0] = static_cast<unsigned char>(i);
    expected[y][static_cast<size_t>(x) * c.bands] = static_cast<uint8_t>(i);
  }
  return true;
}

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
    SideFailures failures;
    std::thread decoder([&] {
      for (int y = 0; y < c.height; ++y) {
        unsigned char* row = NewSourceRow(&rows, y);
        if (!row) {
          failures.Add("no room for source row " + std::to_string(y));
          break;
        }
        for (int x = 0; x < c.width; ++x)
          for (int b = 0; b < c.bands; ++b) row[x * c.bands + b] = SourceByte(x, y, b);
        PublishDecodedRows(&rows, y + 1);
      }
      DecodeEnded(&rows);
    });
    std::vector<std::vector<uint8_t>> expected(c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int b = 0; b < c.bands; ++b) expected[y].push_back(SourceByte(x, y, b));
    // Each side ends its part whatever became of it, so that no other waits.
    std::thread effect([&] {
      const bool completed = RunEffectSide(rows, c, expected, failures);
      EffectEnded(&rows);
      CloseRowGate(&gate, completed);
    });
    std::vector<uint8_t> taken(static_cast<size_t>(c.width) * c.bands);
    int wrongRows = 0;
    for (int y = 0; y < c.height; ++y) {
      if (!TakeFinishedRows(&rows, 0, y, c.width, 1, taken.data(), taken.size())) {
        ADD_FAILURE() << "row " << y << " not taken";
        break;
      }
      // Read after the row is final, so after the effect's last write to it.
      if (taken != expected[y] && ++wrongRows <= 5) ADD_FAILURE() << "row " << y << " differs";
    }
    EncoderEnded(&rows);
    effect.join();
    decoder.join();
    EXPECT_EQ(wrongRows, 0);
    for (const std::string& what : failures.said) ADD_FAILURE() << what;
    EXPECT_FALSE(RowWasLost(&rows));
  }
}

}  // namespace
