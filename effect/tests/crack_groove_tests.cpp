// The grooves' lists of segments: a row of cells made from the window of
// the row made before it (rows in turn, jumps ahead and back, as threads
// take items of rows) draws the same bytes as one made afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "effect/crack_groove.h"

namespace {

struct Grooves {
  std::vector<uint8_t> codes;
  MemoryCrackMap cells;
  ShadeTables shades;
  ScaledDrawing drawing;
  GrooveRowSize size;
};

// A grid of cells with cracks strewn over it (lines, stairs, lone cells),
// drawn at `scale` on grey pixels without relief.
void MakeGrooves(Grooves& g, int64_t wide, int64_t high, int64_t scale) {
  const HostRect rect = {0, 0, static_cast<int>(wide - 1), static_cast<int>(high - 1)};
  g.codes.assign(MemoryCrackMapBytes(wide, high), 0);
  InitMemoryCrackMap(g.cells, g.codes.data(), rect, SideCodesFor(3));
  uint32_t state = 12345;
  for (int64_t j = 0; j < high; ++j) {
    uint8_t* row = const_cast<uint8_t*>(MemoryCrackRow(g.cells, j));
    for (int64_t i = 0; i < wide; ++i) {
      state = state * 1103515245u + 12345u;
      if ((state >> 16) % 5 == 0 || i == j || i == 2 * j + 1) row[i] = kCodeCrack;
    }
  }
  int32_t table[256];
  BuildPercentageTable(table);
  ASSERT_EQ(BuildShadeTables(CrackDivisorFor(6), table, g.shades), 1);
  g.drawing = {};
  g.drawing.cells = &g.cells;
  g.drawing.shades = &g.shades;
  g.drawing.profile = GrooveProfileFor(scale, g.cells.sides);
  g.drawing.width = wide * scale;
  g.drawing.lines = high * scale;
  g.drawing.scale = scale;
  g.drawing.bytesPerPixel = 1;
  g.drawing.hasRelief = false;
  g.size = GrooveRowSizeFor(g.cells, g.drawing.profile);
}

std::vector<uint8_t> Line(const Grooves& g, GrooveRow& row, int64_t y) {
  std::vector<uint8_t> pixels(static_cast<size_t>(g.drawing.width), 100);
  DrawScaledLine(g.drawing, row, y, nullptr, nullptr, nullptr, pixels.data(), pixels.data());
  return pixels;
}

TEST(GrooveRows, AWindowKeptFromAnyEarlierRowDrawsAsAFreshOne) {
  for (int64_t scale : {2, 3, 4, 7, 16}) {
    Grooves g;
    MakeGrooves(g, 23, 40, scale);
    std::vector<uint8_t> memory(g.size.bytes), fresh(g.size.bytes);
    GrooveRow kept;
    PlaceGrooveRow(kept, memory.data(), g.cells, g.size);
    // Rows of cells in turn, then jumps of 2 to 9 rows ahead, back to the
    // top and back by one, the last rows and the first again.
    std::vector<int64_t> order;
    for (int64_t j = 0; j < 12; ++j) order.push_back(j);
    for (int64_t j = 14; j < 40; j += 2 + j % 8) order.push_back(j);
    for (int64_t j : {0, 5, 4, 3, 38, 39, 37, 1}) order.push_back(j);
    for (int64_t j : order)
      for (int64_t y = j * scale; y < (j + 1) * scale; y += scale - 1) {
        GrooveRow row;
        PlaceGrooveRow(row, fresh.data(), g.cells, g.size);
        ASSERT_EQ(Line(g, kept, y), Line(g, row, y)) << "scale " << scale << ", line " << y;
        // No more segments than a fresh row's (the memory holds that many).
        ASSERT_EQ(kept.windowSegments, row.windowSegments) << "scale " << scale << ", line " << y;
      }
  }
}

}  // namespace
