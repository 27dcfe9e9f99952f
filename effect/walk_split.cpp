// Where the walk splits its units further: a band of rows into strips of
// columns and a batch into pieces of lines, only where the units are too
// few to share the threads.
#include <atomic>
#include <cstdint>

#include "effect/parallel_walk.h"

namespace {

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

// Bands and batches are split where fewer than this many would share the
// threads, into strips and pieces no narrower than these, each walking
// kLeadIn columns or lines first.
enum : int64_t { kSplitBelowUnits = 128, kLeastStripColumns = 16384, kLeastPieceLines = 4096, kLeadIn = 256 };

std::atomic<int64_t> stripColumnsForTesting{0}, pieceLinesForTesting{0}, leadInForTesting{-1};

// Parts of `each` (at least 1) over `length`, the last one shorter: their
// count.
int64_t PartsOf(int64_t length, int64_t& each) {
  if (each < 1 || each > length) each = length > 0 ? length : 1;
  return (length + each - 1) / each > 1 ? (length + each - 1) / each : 1;
}
// About `parts` even parts over `length`.
int64_t EvenParts(int64_t length, int64_t parts) { return parts > 1 ? (length + parts - 1) / parts : length; }

}  // namespace

WalkSplit WalkSplitOf(const CrackWalkShape& shape) {
  WalkSplit split;
  const int64_t leadIn = leadInForTesting.load();
  split.leadIn = leadIn >= 0 ? leadIn : kLeadIn;
  // No strips on one line: there the band's stamps are the walk's last,
  // and a split band's last stamps would be walked again for their reach.
  split.stripColumns = shape.width;
  split.pieceLines = shape.lines - 1;
  if (shape.rowBands < kSplitBelowUnits && shape.lines > 1)
    split.stripColumns = EvenParts(shape.width, Min((kSplitBelowUnits + shape.rowBands - 1) / shape.rowBands,
                                                    shape.width / kLeastStripColumns));
  if (shape.batches < kSplitBelowUnits)
    split.pieceLines = EvenParts(shape.lines - 1, Min((kSplitBelowUnits + shape.batches - 1) / shape.batches,
                                                      (shape.lines - 1) / kLeastPieceLines));
  if (stripColumnsForTesting.load() > 0) split.stripColumns = stripColumnsForTesting.load();
  if (pieceLinesForTesting.load() > 0) split.pieceLines = pieceLinesForTesting.load();
  split.strips = PartsOf(shape.width, split.stripColumns);
  split.pieces = PartsOf(shape.lines - 1, split.pieceLines);
  return split;
}

void SetWalkSplitForTesting(int64_t stripColumns, int64_t pieceLines, int64_t leadIn) {
  stripColumnsForTesting.store(stripColumns > 0 ? (stripColumns > 4 ? stripColumns : 4) : 0);
  pieceLinesForTesting.store(pieceLines > 0 ? (pieceLines > 4 ? pieceLines : 4) : 0);
  leadInForTesting.store(leadIn >= 0 ? leadIn : -1);
}
