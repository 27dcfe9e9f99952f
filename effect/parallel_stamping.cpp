// One unit of the crack walk, from its start state, stamped straight into
// the module's map (and its shared edges); the same steps, draw for draw,
// as the walk of crack_walks.h, with the draws tested by multiplication
// instead of tables. Columns and rows here count from the rectangle's left
// and top.
#include <cstdint>

#include "effect/walk_steps.h"

namespace {

using namespace walk_steps;

// The cracks of a band: `stamps.Begin(startRow)` before each (rows from the
// top).
template <class Stamps>
void WalkRowBand(const CrackWalkShape& shape, const int32_t* chance, int64_t band, uint32_t state, Stamps& stamps) {
  for (int32_t k = 0; k < shape.spacing; k += shape.offsetStep) {
    stamps.Begin(static_cast<Place>(band * shape.spacing + k));
    state = WalkCrackAcross(state, kCrackSway, 0, static_cast<Place>(shape.width), StampLimit(chance[k]), stamps);
  }
}

// The rows the unit's last kReachTrail stamps reach (-1 none), by stamp
// number, summed up into the tally's breaks at the end.
struct ReachTrail {
  int32_t rows[kReachTrail];

  void Note(int64_t number, int64_t row) { rows[number & (kReachTrail - 1)] = static_cast<int32_t>(row); }
  void Summarise(UnitTally& tally) const {
    const int64_t kept = Min<int64_t>(tally.stamps, kReachTrail);
    int32_t highest = -1;
    tally.breaks = 0;
    for (int64_t number = tally.stamps; number > tally.stamps - kept; --number) {
      const int32_t row = rows[number & (kReachTrail - 1)];
      if (row <= highest) continue;
      if (tally.breaks == kReachBreaks) {
        tally.breaks = -1;
        return;
      }
      tally.from[tally.breaks] = number;
      tally.reach[tally.breaks++] = row;
      highest = row;
    }
  }
};

// A band's stamps: the rows the crack's stamps may touch (start -
// kSideReach .. start + kSideReach) as pointers to their column 0, those
// the band shares with the band before in its edge.
struct BandStamps {
  const UnitTarget* target;
  Place bandTop;
  Place lines;
  UnitTally tally;
  uint8_t* rows[kCrackLines];
  bool inside[kSidewaysPositions];  // a stamp there touches a row of the rectangle
  Place reachOf[kSidewaysPositions];  // the row a stamp there reaches, or -1
  ReachTrail trail;

  void Begin(Place start) {
    for (int i = 0; i < kCrackLines; ++i) rows[i] = BandRow(*target, bandTop, lines, start - kSideReach + i);
    for (int side = 0; side < kSidewaysPositions; ++side) {
      const Place row = start - kCrackSway + side;
      inside[side] = StampTouches(row, lines);
      reachOf[side] = inside[side] ? LastRowTouched(row, lines) : -1;
    }
  }
  void At(int32_t side, Place x) {
    trail.Note(++tally.stamps, reachOf[side]);
    if (!inside[side]) return;
    tally.lastReaching = tally.stamps;
    uint8_t* at[kStampCodes];
    for (int i = 0; i < kStampCodes; ++i)
      at[i] = rows[side + kStampReach + kStampShape[i].dy] + x + kStampShape[i].dx;
    ApplyStampCodes(at, target->map->sides);
  }
};

// A batch's stamps; a crack near the batch's left side writes the columns
// it shares with the batch before into the edge, and a piece after the
// batch's first the rows it shares with the piece before into its row edge.
struct BatchStamps {
  const UnitTarget* target;
  Place width, lines;
  Place edgeFrom;    // first column of the edge (BatchEdgeFrom)
  Place rowEdgeEnd;  // the row after the row edge's last (PieceEdgeTop + kFrontEdge)
  Place rowEdgeWidth;
  UnitTally tally;
  ReachTrail trail;

  uint8_t* Code(Place row, Place column) const {
    if (target->rowEdge && row < rowEdgeEnd)
      return target->rowEdge + (row - (rowEdgeEnd - kFrontEdge)) * rowEdgeWidth + (column - edgeFrom);
    if (target->batchEdge && column < edgeFrom + kSideEdge)
      return target->batchEdge + (row + kMemoryMapMargin) * kSideEdge + (column - edgeFrom);
    return MapAt(*target->map, row, column);
  }
  void At(const BatchCrack& crack, int32_t side, Place y) {
    trail.Note(++tally.stamps, LastRowTouched(y, lines));
    const Place x = crack.baseX - kCrackSway + side;
    if (!StampTouches(x, width)) return;
    if ((target->batchEdge && x - kStampReach < edgeFrom + kSideEdge) ||
        (target->rowEdge && y - kStampReach < rowEdgeEnd)) {
      uint8_t* at[kStampCodes];
      for (int i = 0; i < kStampCodes; ++i) at[i] = Code(y + kStampShape[i].dy, x + kStampShape[i].dx);
      ApplyStampCodes(at, target->map->sides);
    } else {
      ApplyStampAround(MapAt(*target->map, y, x), target->map->stride, target->map->sides);
    }
  }
};

void StartBatchStamps(BatchStamps& stamps, const UnitTarget& target, const CrackWalkShape& shape, int64_t batch) {
  stamps.target = &target;
  stamps.width = static_cast<Place>(shape.width);
  stamps.lines = static_cast<Place>(shape.lines);
  stamps.edgeFrom = static_cast<Place>(BatchEdgeFrom(shape, batch));
  stamps.rowEdgeEnd = 0;
  stamps.rowEdgeWidth = static_cast<Place>(BatchRowEdgeWidth(shape));
  stamps.tally = UnitTally{};
}

// Every stamp of a vertical crack lies within one row of the rectangle.
void EndBatchStamps(BatchStamps& stamps, UnitTally& tally) {
  stamps.tally.lastReaching = stamps.tally.stamps;
  stamps.trail.Summarise(stamps.tally);
  tally = stamps.tally;
}

// The lines [from, to) of the batch walked with each crack's possible
// sideways positions: whether every crack's is known at the end.
bool WalkBatchSides(int32_t n, Place from, Place to, uint32_t& state, uint8_t* sides) {
  for (Place line = from; line < to; ++line)
    for (int32_t i = 0; i < n; ++i) sides[i] = static_cast<uint8_t>(WalkSides(state, line - 1, line, sides[i]));
  bool known = true;
  for (int32_t i = 0; i < n; ++i) known &= SideKnown(sides[i]);
  return known;
}

// Counts stamps, and the highest row those from number `first` on reach.
struct ReachCount {
  int64_t first;
  Place lines;
  int64_t stamps;
  Place reach;
  Place startRow;

  void Reach(Place row) {
    ++stamps;
    if (stamps >= first && StampTouches(row, lines)) reach = Max(reach, LastRowTouched(row, lines));
  }
  void Begin(Place start) { startRow = start; }
  void At(int32_t side, Place) { Reach(startRow - kCrackSway + side); }
  void At(const BatchCrack&, int32_t, Place y) { Reach(y); }
};

}  // namespace

int32_t walk_steps::MakeBatchCracks(const CrackWalkShape& shape, const int32_t* chance, int64_t batch,
                                    BatchCrack* cracks) {
  const int32_t n = CracksInBatch(shape, batch);
  const int64_t x0 = BatchFirstColumn(shape, batch);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = (i % shape.cracksPerBand) * shape.offsetStep;
    const int64_t baseX = x0 + (i / shape.cracksPerBand) * static_cast<int64_t>(shape.spacing) + k;
    cracks[i] = {static_cast<Place>(baseX), StampLimit(chance[k]), kCrackSway};
  }
  return n;
}

uint32_t walk_steps::EnterPiece(BatchCrack* cracks, int32_t n, const WalkSplit& split, int64_t piece,
                               const uint32_t* states) {
  const Place first = static_cast<Place>(PieceFirstLine(split, piece));
  uint8_t sides[kVerticalCrackCapacity];
  uint32_t state = 0;
  for (int64_t from = piece;; --from) {
    const Place lead = static_cast<Place>(PieceLeadLine(split, from));
    for (int32_t i = 0; i < n; ++i) sides[i] = static_cast<uint8_t>(lead == 1 ? kSideOfStart : kSideUnknown);
    state = states[from];
    if (WalkBatchSides(n, lead, first, state, sides)) break;
  }
  for (int32_t i = 0; i < n; ++i) cracks[i].side = SideOf(sides[i]);
  return state;
}

void StampRowBand(const UnitTarget& target, const CrackWalkShape& shape, const int32_t* chance, int64_t band,
                  uint32_t state, UnitTally& tally) {
  BandStamps stamps;
  stamps.target = &target;
  stamps.bandTop = static_cast<Place>(band * shape.spacing);
  stamps.lines = static_cast<Place>(shape.lines);
  stamps.tally = UnitTally{};
  WalkRowBand(shape, chance, band, state, stamps);
  stamps.trail.Summarise(stamps.tally);
  tally = stamps.tally;
}

void StampBatch(const UnitTarget& target, const CrackWalkShape& shape, const int32_t* chance, int64_t batch,
                uint32_t state, UnitTally& tally) {
  BatchCrack cracks[kVerticalCrackCapacity];
  const int32_t n = MakeBatchCracks(shape, chance, batch, cracks);
  BatchStamps stamps;
  StartBatchStamps(stamps, target, shape, batch);
  WalkBatch(cracks, n, 1, static_cast<Place>(shape.lines), state, stamps);
  EndBatchStamps(stamps, tally);
}

void StampBatchPiece(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split,
                     const int32_t* chance, int64_t batch, int64_t piece, const uint32_t* states, UnitTally& tally) {
  BatchCrack cracks[kVerticalCrackCapacity];
  const int32_t n = MakeBatchCracks(shape, chance, batch, cracks);
  const uint32_t state = EnterPiece(cracks, n, split, piece, states);
  const int64_t first = PieceFirstLine(split, piece);
  const int64_t end = Min(first + split.pieceLines, shape.lines);
  BatchStamps stamps;
  StartBatchStamps(stamps, target, shape, batch);
  stamps.rowEdgeEnd = static_cast<Place>(PieceEdgeTop(split, piece) + kFrontEdge);
  WalkBatch(cracks, n, static_cast<Place>(first), static_cast<Place>(end), state, stamps);
  EndBatchStamps(stamps, tally);
}

void MergeRowEdge(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split, int64_t batch,
                  int64_t piece) {
  const MemoryCrackMap& map = *target.map;
  const int64_t edgeFrom = BatchEdgeFrom(shape, batch);
  const int64_t width = BatchRowEdgeWidth(shape);
  const int64_t top = PieceEdgeTop(split, piece);
  const int64_t end = Min(width, shape.width + kMemoryMapMargin - edgeFrom);  // within the map's columns
  for (int64_t row = top; row < top + kFrontEdge; ++row) {
    const uint8_t* later = target.rowEdge + (row - top) * width;
    for (int64_t i = 0; i < end; ++i) {
      uint8_t* code = target.batchEdge && i < kSideEdge ? target.batchEdge + (row + kMemoryMapMargin) * kSideEdge + i
                                                : MapAt(map, static_cast<Place>(row), static_cast<Place>(edgeFrom + i));
      *code = MergedCode(*code, later[i]);
    }
  }
}

// The last piece's tally, with the reach of the pieces before it where its
// own last stamps are fewer than the trail keeps.
UnitTally BatchTallyOfPieces(const UnitTally* tallies, int64_t pieces) {
  UnitTally tally = UnitTally{};
  for (int64_t i = 0; i < pieces; ++i) tally.stamps += tallies[i].stamps;
  tally.lastReaching = tally.stamps;
  const int64_t kept = Min<int64_t>(tally.stamps, kReachTrail);
  int64_t before = tally.stamps, covered = 0, highest = -1;
  for (int64_t i = pieces - 1; i >= 0 && covered < kept; --i) {
    const UnitTally& piece = tallies[i];
    before -= piece.stamps;
    covered += piece.stamps;
    if (piece.breaks < 0) return tally.breaks = -1, tally;
    for (int32_t b = 0; b < piece.breaks; ++b) {
      if (piece.reach[b] <= highest) continue;
      if (tally.breaks == kReachBreaks) return tally.breaks = -1, tally;
      tally.from[tally.breaks] = before + piece.from[b];
      tally.reach[tally.breaks++] = piece.reach[b];
      highest = piece.reach[b];
    }
  }
  return tally;
}

int64_t ReachFrom(const UnitTally& tally, int64_t number) {
  if (tally.breaks < 0 || number <= tally.stamps - kReachTrail) return -2;
  int64_t reach = -1;
  for (int32_t i = 0; i < tally.breaks && tally.from[i] >= number; ++i) reach = tally.reach[i];
  return reach;
}

int64_t UnitReach(const MemoryCrackMap& map, const CrackWalkShape& shape, const int32_t* chance, int64_t unit,
                  uint32_t state, int64_t first) {
  ReachCount count = {first, static_cast<Place>(shape.lines), 0, -1, 0};
  if (unit < shape.rowBands) {
    WalkRowBand(shape, chance, unit, state, count);
  } else {
    BatchCrack cracks[kVerticalCrackCapacity];
    const int32_t n = MakeBatchCracks(shape, chance, unit - shape.rowBands, cracks);
    WalkBatch(cracks, n, 1, static_cast<Place>(shape.lines), state, count);
  }
  return map.top + count.reach;
}

using walk_steps::MapAt;
using walk_steps::MergedCode;

void MergeBandEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t band, const uint8_t* edge,
                   int64_t first, int64_t end) {
  const int64_t edgeTop = band * shape.spacing - kSideReach;
  for (int64_t row = edgeTop; row < edgeTop + kSideEdge && row < shape.lines + kMemoryMapMargin; ++row) {
    uint8_t* codes = MapAt(map, row, -kMemoryMapMargin);
    const uint8_t* later = edge + (row - edgeTop) * map.stride;
    for (int64_t i = first; i < end; ++i) codes[i] = MergedCode(codes[i], later[i]);
  }
}

void MergeBatchEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t batch, const uint8_t* edge) {
  const int64_t edgeFrom = BatchEdgeFrom(shape, batch);
  for (int64_t row = -kMemoryMapMargin; row < shape.lines + kMemoryMapMargin; ++row) {
    uint8_t* codes = MapAt(map, row, edgeFrom);
    const uint8_t* later = edge + (row + kMemoryMapMargin) * kSideEdge;
    for (int i = 0; i < kSideEdge; ++i) codes[i] = MergedCode(codes[i], later[i]);
  }
}
