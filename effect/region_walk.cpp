// The crack walk of a region. Whether a stamp reaches a pixel of the map
// depends only on where it lands, and a pixel's code only on the stamps
// that reach it, in the walk's order ("a crack wins, otherwise the first
// side code stays"). So a region walks just the horizontal cracks whose
// rows come within reach of it, each over the columns near it, and the
// batches whose columns do, over the lines near it, in the walk's order:
// bands, cracks and steps in turn, then batches line by line. Each starts
// at the strip or piece before the region, from the state the plan holds
// there and its sideways position worked out from the lead before it, as
// the strip split does.
#include "effect/region_walk.h"

#include <atomic>
#include <cstdint>

#include "effect/walk_steps.h"
#include "platform/platform.h"

namespace {

using namespace walk_steps;

// Strips of kRegionStrip columns and pieces of kRegionPiece lines, each
// entered from a lead of kRegionLeadIn; coarser where the marks would pass
// kMostMarks. A batch's marks are few (a batch holds up to 96 cracks), so
// its pieces are short: a region's batches then walk few lines before it.
enum : int64_t { kRegionStrip = 256, kRegionPiece = 16, kRegionLeadIn = 64, kMostMarks = int64_t(1) << 24 };

std::atomic<int64_t> splitForTesting{0}, leadInForTesting{-1};

int64_t BandMarksOf(const CrackWalkShape& shape, const WalkSplit& split) {
  return shape.rowBands * shape.cracksPerBand * split.strips;
}

WalkSplit RegionSplitOf(const CrackWalkShape& shape) {
  const int64_t asked = splitForTesting.load();
  WalkSplit split;
  const int64_t lead = leadInForTesting.load();
  split.leadIn = lead >= 0 ? lead : kRegionLeadIn;
  const int64_t pieceLength = shape.lines > 1 ? shape.lines - 1 : 1;
  for (int64_t coarser = 1;; coarser *= 2) {
    split.stripColumns = Min(asked > 0 ? asked : kRegionStrip * coarser, shape.width);
    split.strips = (shape.width + split.stripColumns - 1) / split.stripColumns;
    split.pieceLines = Min(asked > 0 ? asked : kRegionPiece * coarser, pieceLength);
    split.pieces = (pieceLength + split.pieceLines - 1) / split.pieceLines;
    if (asked > 0 || BandMarksOf(shape, split) + shape.batches * split.pieces <= kMostMarks) return split;
  }
}

// The stamps of the walk into the region's map, `left` and `top` its
// place in the walk's rectangle; a stamp's codes that fall outside the
// map's rectangle go to a byte nobody reads.
struct RegionStamps {
  MemoryCrackMap* map;
  Place left, top;
  Place width, lines;
  Place row;  // a horizontal crack's row at sideways position 0, in the map's rows
  uint8_t elsewhere;

  void Stamp(Place x, Place y) {
    if (!StampTouches(x, width) || !StampTouches(y, lines)) return;
    uint8_t* at[kStampCodes];
    for (int i = 0; i < kStampCodes; ++i) {
      const Place px = x + kStampShape[i].dx, py = y + kStampShape[i].dy;
      const bool inMap = px >= 0 && px < width && py >= 0 && py < lines;
      at[i] = inMap ? MapAt(*map, py, px) : &elsewhere;
    }
    ApplyStampCodes(at, map->sides);
  }
  void At(int32_t side, Place x) { Stamp(x - left, row + side); }
  void At(const BatchCrack& crack, int32_t side, Place y) {
    Stamp(crack.baseX - kCrackSway + side - left, y - top);
  }
};

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

}  // namespace

bool PlanRegionWalk(RegionWalk& walk, int64_t width, int64_t lines, int32_t spacing, const int32_t* chance,
                    int32_t seed, const SideCodes& sides) {
  walk.shape = CrackWalkShapeOf(width, lines, spacing);
  walk.split = RegionSplitOf(walk.shape);
  for (int k = 0; k < kChanceTableEntries; ++k) walk.chance[k] = chance[k];
  walk.sides = sides;
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  walk.bandMarks = BandMarksOf(shape, split);
  walk.marks = walk.bandMarks + shape.batches * split.pieces;
  const uint64_t bytes = static_cast<uint64_t>(walk.marks) * sizeof(uint32_t);
  walk.markStates = bytes <= 0xfffffff0u ? static_cast<uint32_t*>(AllocBlock(static_cast<uint32_t>(bytes))) : nullptr;
  if (!walk.markStates) return false;
  // One scan over the forward draws, the marks in the walk's order.
  PrePassScan scan;
  StartPrePassScan(scan, seed, FastestPrePassForm());
  uint32_t* mark = walk.markStates;
  for (int64_t band = 0; band < shape.rowBands; ++band) {
    const uint64_t start = AdvancesBeforeUnit(shape, band);
    for (int64_t crack = 0; crack < shape.cracksPerBand; ++crack)
      for (int64_t strip = 0; strip < split.strips; ++strip)
        *mark++ = ScanToAdvance(scan, start + static_cast<uint64_t>(crack * shape.width) +
                                          static_cast<uint64_t>(StripLeadColumn(split, strip)));
  }
  for (int64_t batch = 0; batch < shape.batches; ++batch) {
    const uint64_t start = AdvancesBeforeUnit(shape, shape.rowBands + batch);
    const uint64_t cracks = static_cast<uint64_t>(CracksInBatch(shape, batch));
    for (int64_t piece = 0; piece < split.pieces; ++piece)
      *mark++ = ScanToAdvance(scan, start + cracks * static_cast<uint64_t>(PieceLeadLine(split, piece) - 1));
  }
  return true;
}

void FreeRegionWalk(RegionWalk& walk) {
  FreeBlock(walk.markStates);
  walk.markStates = nullptr;
}

uint64_t RegionWalkBytes(const RegionWalk& walk) {
  return sizeof walk + static_cast<uint64_t>(walk.marks) * sizeof(uint32_t);
}

void WalkRegion(const RegionWalk& walk, MemoryCrackMap& map, int64_t left, int64_t top) {
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  RegionStamps stamps = {&map, static_cast<Place>(left), static_cast<Place>(top), static_cast<Place>(map.width),
                         static_cast<Place>(map.lines), 0, 0};
  // The stamp centres that reach the map's rectangle.
  const int64_t firstColumn = left - kStampReach, lastColumn = left + map.width - 1 + kStampReach;
  const int64_t firstRow = top - kStampReach, lastRow = top + map.lines - 1 + kStampReach;

  // Horizontal cracks whose sideways positions come to rows firstRow ..
  // lastRow, each from a front before firstColumn until no step back from
  // its front comes to lastColumn.
  const int64_t s = shape.spacing;
  const int64_t firstStrip = firstColumn - 1 <= 0 ? 0 : Min((firstColumn - 1) / split.stripColumns, split.strips - 1);
  const int64_t from = firstStrip * split.stripColumns;
  const int64_t end = Min(shape.width, lastColumn + 1 + kCrackStepBack);
  const int64_t lastBand = Min(shape.rowBands - 1, FloorDiv(lastRow + kCrackSway, s));
  for (int64_t band = Max<int64_t>(0, FloorDiv(firstRow - kCrackSway - (s - 1), s)); band <= lastBand; ++band)
    for (int32_t crack = 0; crack < shape.cracksPerBand; ++crack) {
      const int64_t k = static_cast<int64_t>(crack) * shape.offsetStep;
      const int64_t start = band * s + k;
      if (start < firstRow - kCrackSway || start > lastRow + kCrackSway) continue;
      const uint32_t* states = walk.markStates + (band * shape.cracksPerBand + crack) * split.strips;
      uint32_t state = 0;
      const int32_t side = EnterStrip(state, split, firstStrip, static_cast<Place>(from), states);
      stamps.row = static_cast<Place>(start - kCrackSway - top);
      WalkCrackAcross(state, side, static_cast<Place>(from), static_cast<Place>(end), StampLimit(walk.chance[k]),
                      stamps);
    }

  // Batches whose cracks start within kCrackSway of columns firstColumn ..
  // lastColumn, over the lines whose stamps reach rows firstRow .. lastRow
  // (a crack's steps on line L stamp rows L - 1 - kCrackStepBack .. L).
  const int64_t firstLine = Max<int64_t>(1, firstRow);
  const int64_t lastLine = Min(shape.lines - 1, lastRow + 1 + kCrackStepBack);
  if (firstLine > lastLine) return;
  const int64_t piece = Min((firstLine - 1) / split.pieceLines, split.pieces - 1);
  const int64_t batchColumns = static_cast<int64_t>(shape.bandsPerBatch) * s;
  const int64_t lastBatch = Min(shape.batches - 1, FloorDiv(lastColumn + kCrackSway, batchColumns));
  for (int64_t batch = Max<int64_t>(0, FloorDiv(firstColumn - kCrackSway, batchColumns)); batch <= lastBatch;
       ++batch) {
    BatchCrack cracks[kVerticalCrackCapacity];
    const int32_t n = MakeBatchCracks(shape, walk.chance, batch, cracks);
    const uint32_t state = EnterPiece(cracks, n, split, piece, walk.markStates + walk.bandMarks + batch * split.pieces);
    WalkBatch(cracks, n, static_cast<Place>(PieceFirstLine(split, piece)), static_cast<Place>(lastLine + 1), state,
              stamps);
  }
}

void SetRegionWalkSplitForTesting(int64_t columns, int64_t leadIn) {
  splitForTesting.store(columns > 0 ? columns : 0);
  leadInForTesting.store(leadIn >= 0 ? leadIn : -1);
}
