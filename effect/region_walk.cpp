// The crack walk of a region. Whether a stamp reaches a pixel of the map
// depends only on where it lands, and a pixel's code only on the stamps
// that reach it, in the walk's order ("a crack wins, otherwise the first
// side code stays"). So a region walks just the horizontal cracks whose
// rows come within reach of it, each over the columns near it, and the
// batches whose columns do, over the lines near it, in the walk's order:
// bands, cracks and steps in turn, then batches line by line. A horizontal
// crack starts at the strip before the region, from the state the plan
// holds there and its sideways position worked out from the lead before
// it, as the strip split does; a batch at the piece before the region,
// from the state and sideways positions the plan holds there.
#include "effect/region_walk.h"

#include <atomic>
#include <cstdint>

#include "effect/effect.h"
#include "effect/walk_steps.h"
#include "platform/platform.h"

namespace {

using namespace walk_steps;

// Strips of kRegionStrip columns, each entered from a lead of
// kRegionLeadIn, and pieces of kRegionPiece lines; coarser where the
// records would pass kMostRecordBytes. A batch's records are few (a state
// and a byte a crack, up to 96 cracks), so its pieces are short: a
// region's batches then walk few lines before it.
enum : int64_t { kRegionStrip = 256, kRegionPiece = 16, kRegionLeadIn = 64, kMostRecordBytes = int64_t(1) << 26 };

std::atomic<int64_t> splitForTesting{0}, leadInForTesting{-1};

int64_t BandMarksOf(const CrackWalkShape& shape, const WalkSplit& split) {
  return shape.rowBands * shape.cracksPerBand * split.strips;
}

// The most cracks a batch of `shape` has.
int64_t BatchCracksOf(const CrackWalkShape& shape) {
  int64_t most = 0;
  for (int64_t batch = 0; batch < shape.batches; ++batch) most = Max<int64_t>(most, CracksInBatch(shape, batch));
  return most;
}

// Bytes of the plan's records for `split`.
uint64_t RecordBytesOf(const CrackWalkShape& shape, const WalkSplit& split, int64_t batchCracks) {
  const uint64_t pieceMarks = static_cast<uint64_t>(shape.batches) * static_cast<uint64_t>(split.pieces);
  return (static_cast<uint64_t>(BandMarksOf(shape, split)) + pieceMarks) * sizeof(uint32_t) +
         pieceMarks * static_cast<uint64_t>(batchCracks);
}

WalkSplit RegionSplitOf(const CrackWalkShape& shape, int64_t batchCracks) {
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
    if (asked > 0 || RecordBytesOf(shape, split, batchCracks) <= kMostRecordBytes) return split;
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

// A batch walked for where its cracks are, stamping nothing.
struct NoStamps {
  void At(const BatchCrack&, int32_t, Place) {}
};

// Batch `batch` from its start (the state in its first mark) down to its
// last piece, each piece's state and sideways positions recorded.
void WalkPieces(RegionWalk& walk, int64_t batch) {
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  BatchCrack cracks[kVerticalCrackCapacity];
  const int32_t n = MakeBatchCracks(shape, walk.chance, batch, cracks);
  uint32_t* marks = walk.markStates + walk.bandMarks + batch * split.pieces;
  uint8_t* sides = walk.pieceSides + batch * split.pieces * walk.batchCracks;
  uint32_t state = marks[0];
  NoStamps none;
  for (int64_t piece = 0; piece < split.pieces; ++piece, sides += walk.batchCracks) {
    marks[piece] = state;
    for (int32_t i = 0; i < n; ++i) sides[i] = static_cast<uint8_t>(cracks[i].side);
    if (piece + 1 < split.pieces)
      state = WalkBatch(cracks, n, static_cast<Place>(PieceFirstLine(split, piece)),
                        static_cast<Place>(PieceFirstLine(split, piece + 1)), state, none);
  }
}

// The batches, each to whichever thread takes it next.
struct PieceWalks {
  RegionWalk* walk;
  std::atomic<int64_t> next;
};
void PieceWalksBody(void* argument) {
  PieceWalks& walks = *static_cast<PieceWalks*>(argument);
  for (int64_t batch = walks.next.fetch_add(1); batch < walks.walk->shape.batches; batch = walks.next.fetch_add(1))
    WalkPieces(*walks.walk, batch);
}

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((b - 1 - a) / b); }

}  // namespace

bool PlanRegionWalk(RegionWalk& walk, int64_t width, int64_t lines, int32_t spacing, const int32_t* chance,
                    int32_t seed, const SideCodes& sides) {
  walk.shape = CrackWalkShapeOf(width, lines, spacing);
  walk.batchCracks = BatchCracksOf(walk.shape);
  walk.split = RegionSplitOf(walk.shape, walk.batchCracks);
  for (int k = 0; k < kChanceTableEntries; ++k) walk.chance[k] = chance[k];
  walk.sides = sides;
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  walk.bandMarks = BandMarksOf(shape, split);
  walk.marks = walk.bandMarks + shape.batches * split.pieces;
  const uint64_t stateBytes = static_cast<uint64_t>(walk.marks) * sizeof(uint32_t);
  const uint64_t sideBytes = static_cast<uint64_t>(shape.batches * split.pieces) * walk.batchCracks;
  walk.markStates =
      stateBytes <= 0xfffffff0u ? static_cast<uint32_t*>(AllocBlock(static_cast<uint32_t>(stateBytes))) : nullptr;
  walk.pieceSides =
      sideBytes <= 0xfffffff0u ? static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(sideBytes + 1))) : nullptr;
  if (!walk.markStates || !walk.pieceSides) {
    FreeRegionWalk(walk);
    return false;
  }
  // One scan over the forward draws to the strips' leads and the batches'
  // starts, in the walk's order; from each start the batch's lines once.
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
  for (int64_t batch = 0; batch < shape.batches; ++batch)
    walk.markStates[walk.bandMarks + batch * split.pieces] =
        ScanToAdvance(scan, AdvancesBeforeUnit(shape, shape.rowBands + batch));
  // The batches are apart from there on: on the effect's threads.
  PieceWalks walks;
  walks.walk = &walk;
  walks.next.store(0);
  const int64_t threads = Min<int64_t>(Min<int64_t>(EffectThreadCount(), kMaxEffectThreads), shape.batches);
  WorkerThread workers[kMaxEffectThreads];
  int started = 0;
  while (started < threads - 1 && StartWorkerThread(&workers[started], PieceWalksBody, &walks)) ++started;
  PieceWalksBody(&walks);
  for (int i = 0; i < started; ++i) JoinWorkerThread(&workers[i]);
  return true;
}

void FreeRegionWalk(RegionWalk& walk) {
  FreeBlock(walk.markStates);
  FreeBlock(walk.pieceSides);
  walk.markStates = nullptr;
  walk.pieceSides = nullptr;
}

uint64_t RegionWalkBytes(const RegionWalk& walk) {
  return sizeof walk + static_cast<uint64_t>(walk.marks) * sizeof(uint32_t) +
         static_cast<uint64_t>(walk.shape.batches * walk.split.pieces) * walk.batchCracks;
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
    const int64_t at = batch * split.pieces + piece;
    const uint8_t* sides = walk.pieceSides + at * walk.batchCracks;
    for (int32_t i = 0; i < n; ++i) cracks[i].side = sides[i];
    const uint32_t state = walk.markStates[walk.bandMarks + at];
    WalkBatch(cracks, n, static_cast<Place>(PieceFirstLine(split, piece)), static_cast<Place>(lastLine + 1), state,
              stamps);
  }
}

void SetRegionWalkSplitForTesting(int64_t columns, int64_t leadIn) {
  splitForTesting.store(columns > 0 ? columns : 0);
  leadInForTesting.store(leadIn >= 0 ? leadIn : -1);
}
