// The relief of the parallel path, an item (a chunk of a band) at a time,
// with the luminance of its rows worked out as it goes down them.
#include "effect/band_luminance.h"

#include <cstddef>

#include "effect/row_work.h"

namespace {

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// A chunk's columns and the two beside them.
int64_t SlotBytes(const WorkPlan& plan) { return plan.chunkColumns + 2; }

struct ItemSpan {
  int64_t item, firstRow, endRow, first, end;  // rows [firstRow, endRow), columns [first, end)
};

ItemSpan SpanOf(const BandLuminance& l, int64_t item) {
  const WorkPlan& plan = l.plan;
  const int64_t band = item / plan.chunksPerBand;
  const int64_t chunk = item % plan.chunksPerBand;
  ItemSpan span;
  span.item = item;
  span.firstRow = band * plan.rowsPerBand;
  span.endRow = Min(span.firstRow + plan.rowsPerBand, l.lines);
  span.first = chunk * plan.chunkColumns;
  span.end = Min(span.first + plan.chunkColumns, l.width);
  return span;
}

uint8_t* RowEdge(const BandLuminance& l, int64_t band, int side) {
  return l.rowEdges + (static_cast<size_t>(band) * 2 + side) * static_cast<size_t>(l.width);
}

uint8_t* ColumnEdge(const BandLuminance& l, int64_t item, int side) {
  return l.columnEdges + (static_cast<size_t>(item) * 2 + side) * static_cast<size_t>(l.plan.rowsPerBand);
}

const uint8_t* PixelAt(const BandLuminance& l, int64_t row, int64_t column) {
  return l.pixels + (static_cast<size_t>(row) * static_cast<size_t>(l.width) + static_cast<size_t>(column)) *
                        static_cast<size_t>(l.bytesPerPixel);
}

void TakeLuminance(const BandLuminance& l, int64_t row, int64_t first, int64_t end, uint8_t* out) {
  CopyRowLuminance(l.bytesPerPixel, PixelAt(l, row, first), end - first, out);
}

// The luminance of `row` over columns [from, to] as the source had it. A
// row outside the item's band is an edge row of its own band; an inner row
// of the item's band is worked out from the item's pixels, which only the
// item changes, and from its neighbours' column edges.
const uint8_t* LuminanceOfRow(const BandLuminance& l, const ItemSpan& span, int64_t row, int64_t from, int64_t to,
                              uint8_t* slot) {
  if (l.plane) return l.plane + static_cast<size_t>(row) * static_cast<size_t>(l.width) + static_cast<size_t>(from);
  const int64_t band = row / l.plan.rowsPerBand;
  const int64_t bandFirst = band * l.plan.rowsPerBand;
  if (row == bandFirst) return RowEdge(l, band, 0) + from;
  if (row == Min(bandFirst + l.plan.rowsPerBand, l.lines) - 1) return RowEdge(l, band, 1) + from;
  const int64_t own = Max(from, span.first);
  TakeLuminance(l, row, own, Min(to + 1, span.end), slot + (own - from));
  if (from < span.first) slot[0] = ColumnEdge(l, span.item - 1, 1)[row - bandFirst];
  if (to >= span.end) slot[to - from] = ColumnEdge(l, span.item + 1, 0)[row - bandFirst];
  return slot;
}

}  // namespace

uint64_t BandEdgeBytes(const WorkPlan& plan, int64_t width) {
  return 2 * static_cast<uint64_t>(plan.bands) * static_cast<uint64_t>(width) +
         2 * static_cast<uint64_t>(plan.items) * static_cast<uint64_t>(plan.rowsPerBand);
}

uint64_t ReliefScratchBytes(const WorkPlan& plan) {
  // Three luminance rows and the relief's two result rows.
  return 5 * static_cast<uint64_t>(SlotBytes(plan));
}

void TakeEdgeLuminance(const BandLuminance& l, int64_t item) {
  const ItemSpan span = SpanOf(l, item);
  const int64_t band = item / l.plan.chunksPerBand;
  TakeLuminance(l, span.firstRow, span.first, span.end, RowEdge(l, band, 0) + span.first);
  if (span.endRow - 1 > span.firstRow)
    TakeLuminance(l, span.endRow - 1, span.first, span.end, RowEdge(l, band, 1) + span.first);
  for (int64_t row = span.firstRow; row < span.endRow; ++row) {
    if (span.first > 0) TakeLuminance(l, row, span.first, span.first + 1, ColumnEdge(l, item, 0) + row - span.firstRow);
    if (span.end < l.width) TakeLuminance(l, row, span.end - 1, span.end, ColumnEdge(l, item, 1) + row - span.firstRow);
  }
}

void ApplyReliefToItem(const BandLuminance& l, ReliefRowOperator relief, int64_t item, uint8_t* scratch) {
  const ItemSpan span = SpanOf(l, item);
  const int64_t first = Max(span.first, 1);
  const int64_t end = Min(span.end, l.width - 1);
  if (end <= first) return;
  const size_t slotBytes = static_cast<size_t>(SlotBytes(l.plan));
  uint8_t* away = scratch + 3 * slotBytes;
  uint8_t* toward = away + slotBytes;
  // Row r's luminance in slot r % 3, worked out before row r's relief
  // changes its pixels (as the row below of the row before it).
  const uint8_t* rows[3] = {nullptr, nullptr, nullptr};
  int64_t rowOf[3] = {-1, -1, -1};
  for (int64_t row = Max(span.firstRow, 1); row < Min(span.endRow, l.lines - 1); ++row) {
    const uint8_t* around[3];
    for (int k = 0; k < 3; ++k) {
      const int64_t r = row - 1 + k;
      const int slot = static_cast<int>(r % 3);
      if (rowOf[slot] != r) {
        rows[slot] = LuminanceOfRow(l, span, r, first - 1, end, scratch + slot * slotBytes);
        rowOf[slot] = r;
      }
      around[k] = rows[slot];
    }
    ApplyReliefToRow(l.bytesPerPixel, relief, around[0], around[1], around[2],
                     l.pixels + static_cast<size_t>(row) * static_cast<size_t>(l.width) * l.bytesPerPixel, first, end,
                     away, toward);
  }
}
