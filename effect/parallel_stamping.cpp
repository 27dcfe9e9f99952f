// One unit of the crack walk, from its start state, stamped straight into
// the module's map (and its shared edges); the same steps, draw for draw,
// as the walk of crack_walks.h, with the draws tested by multiplication
// instead of tables. Columns and rows here count from the rectangle's left
// and top.
#include <cstdint>

#include "effect/parallel_walk.h"

namespace {

constexpr uint32_t kA = kCrackRandomMultiplier, kC = kCrackRandomIncrement;
constexpr uint32_t kA2 = kA * kA, kC2 = kC * kA + kC;
constexpr uint32_t kA3 = kA2 * kA, kC3 = kC2 * kA + kC;

// One step's three draws and what they decide. `side` is the sideways
// position 0..2 from one below (left of) the crack's start; `front` whether
// the crack is at the furthest point it reached, which is where it may go
// back; the step gives the forward move and whether it stamps.
struct Step {
  int32_t forward;  // +1 or -1
  bool stamps;
};
inline Step TakeStep(uint32_t& state, int32_t& side, int32_t& front, uint32_t stampLimit) {
  const uint32_t s1 = state * kA + kC, s2 = state * kA2 + kC2, s3 = state * kA3 + kC3;
  state = s3;
  const uint32_t sideways = DrawOf(s1);
  side = side - (DrawBelow10(sideways) & (side > 0)) + (DrawAbove90(sideways) & (side < 2));
  const int32_t back = DrawBelow10(DrawOf(s2)) & front;
  front = !back;
  return {1 - 2 * back, DrawOf(s3) * kThousandthsFactor < stampLimit};
}

// Columns and rows: pointer-sized, so that a 32-bit build walks in 32 bits
// (its map fits its address space, so they fit too).
using Place = intptr_t;

template <typename T>
T Min(T a, T b) { return a < b ? a : b; }
template <typename T>
T Max(T a, T b) { return a > b ? a : b; }

// One horizontal crack across the rectangle; `stamps.At(side, x)` for
// every stamp.
template <class Stamps>
uint32_t WalkHorizontalCrack(uint32_t state, Place width, uint32_t stampLimit, Stamps& stamps) {
  Place x = 0;
  int32_t side = 1, front = 1;
  while (x < width) {
    const Step step = TakeStep(state, side, front, stampLimit);
    x += step.forward;
    if (step.stamps) stamps.At(side, x);
  }
  return state;
}

// The cracks of a band: `stamps.Begin(startRow)` before each (rows from the
// top).
template <class Stamps>
void WalkRowBand(const CrackWalkShape& shape, const int32_t* chance, int64_t band, uint32_t state, Stamps& stamps) {
  for (int32_t k = 0; k < shape.spacing; k += shape.offsetStep) {
    stamps.Begin(static_cast<Place>(band * shape.spacing + k));
    state = WalkHorizontalCrack(state, static_cast<Place>(shape.width), StampLimit(chance[k]), stamps);
  }
}

struct BatchCrack {
  Place baseX;  // its start column
  uint32_t stampLimit;
  int32_t side;
};

// A batch of vertical cracks line by line: every crack moves down to a line
// before any goes on to the next. `stamps.At(crack, side, y)` for every
// stamp.
template <class Stamps>
void WalkBatch(const CrackWalkShape& shape, BatchCrack* cracks, int32_t n, uint32_t state, Stamps& stamps) {
  const Place lines = static_cast<Place>(shape.lines);
  for (Place line = 1; line < lines; ++line) {
    for (int32_t i = 0; i < n; ++i) {
      BatchCrack& crack = cracks[i];
      int32_t side = crack.side, front = 1;
      Place y = line - 1;
      do {
        const Step step = TakeStep(state, side, front, crack.stampLimit);
        y += step.forward;
        if (step.stamps) stamps.At(crack, side, y);
      } while (y < line);
      crack.side = side;
    }
  }
}

int32_t MakeBatchCracks(const CrackWalkShape& shape, const int32_t* chance, int64_t batch, BatchCrack* cracks) {
  const int32_t n = CracksInBatch(shape, batch);
  const int64_t x0 = batch * shape.bandsPerBatch * static_cast<int64_t>(shape.spacing);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = (i % shape.cracksPerBand) * shape.offsetStep;
    const int64_t baseX = x0 + (i / shape.cracksPerBand) * static_cast<int64_t>(shape.spacing) + k;
    cracks[i] = {static_cast<Place>(baseX), StampLimit(chance[k]), 1};
  }
  return n;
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

uint8_t* MapAt(const MemoryCrackMap& map, Place row, Place column) {
  return map.codes + (row + kMemoryMapMargin) * map.stride + column + kMemoryMapMargin;
}

// A band's stamps: rows of the crack (start - 2 .. start + 2) as pointers
// to their column 0, the band's first four rows in its edge.
struct BandStamps {
  const UnitTarget* target;
  Place bandTop;
  Place lines;
  UnitTally tally;
  uint8_t* rows[5];
  bool inside[3];  // the stamp's row is within one of the rectangle
  Place reachOf[3];  // the row a stamp there reaches, or -1
  ReachTrail trail;

  uint8_t* RowPointer(Place row) const {
    if (target->bandEdge && row >= bandTop - 2 && row <= bandTop + 1)
      return target->bandEdge + (row - (bandTop - 2)) * target->map->stride + kMemoryMapMargin;
    if (row < -kMemoryMapMargin || row >= lines + kMemoryMapMargin) return nullptr;  // never stamped
    return MapAt(*target->map, row, 0);
  }
  void Begin(Place start) {
    for (int i = 0; i < 5; ++i) rows[i] = RowPointer(start - 2 + i);
    for (int side = 0; side < 3; ++side) {
      const Place row = start - 1 + side;
      inside[side] = row >= -1 && row <= lines;
      reachOf[side] = inside[side] ? Min(row + 1, lines - 1) : -1;
    }
  }
  void At(int32_t side, Place x) {
    trail.Note(++tally.stamps, reachOf[side]);
    if (!inside[side]) return;
    tally.lastReaching = tally.stamps;
    uint8_t* at[kStampCodes];
    for (int i = 0; i < kStampCodes; ++i) at[i] = rows[side + 1 + kStampShape[i].dy] + x + kStampShape[i].dx;
    ApplyStampCodes(at, target->map->sides);
  }
};

// A batch's stamps; a crack near the batch's left side writes the columns
// it shares with the batch before into the edge.
struct BatchStamps {
  const UnitTarget* target;
  Place width, lines;
  Place edgeFrom;  // first column of the edge: the batch's first, less 2
  UnitTally tally;
  ReachTrail trail;

  uint8_t* Code(Place row, Place column) const {
    if (target->batchEdge && column < edgeFrom + 4)
      return target->batchEdge + (row + kMemoryMapMargin) * 4 + (column - edgeFrom);
    return MapAt(*target->map, row, column);
  }
  void At(const BatchCrack& crack, int32_t side, Place y) {
    trail.Note(++tally.stamps, Min(y + 1, lines - 1));
    const Place x = crack.baseX - 1 + side;
    if (x < -1 || x > width) return;
    if (target->batchEdge && x < edgeFrom + 5) {
      uint8_t* at[kStampCodes];
      for (int i = 0; i < kStampCodes; ++i) at[i] = Code(y + kStampShape[i].dy, x + kStampShape[i].dx);
      ApplyStampCodes(at, target->map->sides);
    } else {
      ApplyStampAround(MapAt(*target->map, y, x), target->map->stride, target->map->sides);
    }
  }
};

// Counts stamps, and the highest row those from number `first` on reach.
struct ReachCount {
  int64_t first;
  Place lines;
  int64_t stamps;
  Place reach;
  Place startRow;

  void Reach(Place row) {
    ++stamps;
    if (stamps >= first && row >= -1 && row <= lines) reach = Max(reach, Min(row + 1, lines - 1));
  }
  void Begin(Place start) { startRow = start; }
  void At(int32_t side, Place) { Reach(startRow - 1 + side); }
  void At(const BatchCrack&, int32_t, Place y) { Reach(y); }
};

}  // namespace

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
  stamps.target = &target;
  stamps.width = static_cast<Place>(shape.width);
  stamps.lines = static_cast<Place>(shape.lines);
  stamps.edgeFrom = static_cast<Place>(batch * shape.bandsPerBatch * static_cast<int64_t>(shape.spacing) - 2);
  stamps.tally = UnitTally{};
  WalkBatch(shape, cracks, n, state, stamps);
  // Every stamp of a vertical crack lies within one row of the rectangle.
  stamps.tally.lastReaching = stamps.tally.stamps;
  stamps.trail.Summarise(stamps.tally);
  tally = stamps.tally;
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
    WalkBatch(shape, cracks, n, state, count);
  }
  return map.top + count.reach;
}

namespace {

inline uint8_t MergedCode(uint8_t earlier, uint8_t later) {
  if (earlier == kCodeCrack || later == kCodeCrack) return kCodeCrack;
  return earlier != kCodeNoCrack ? earlier : later;
}

}  // namespace

void MergeBandEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t band, const uint8_t* edge) {
  const int64_t bandTop = band * shape.spacing;
  for (int64_t row = bandTop - 2; row <= bandTop + 1 && row < shape.lines + kMemoryMapMargin; ++row) {
    uint8_t* codes = MapAt(map, row, -kMemoryMapMargin);
    const uint8_t* later = edge + (row - (bandTop - 2)) * map.stride;
    for (int64_t i = 0; i < map.stride; ++i) codes[i] = MergedCode(codes[i], later[i]);
  }
}

void MergeBatchEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t batch, const uint8_t* edge) {
  const int64_t edgeFrom = batch * shape.bandsPerBatch * static_cast<int64_t>(shape.spacing) - 2;
  for (int64_t row = -kMemoryMapMargin; row < shape.lines + kMemoryMapMargin; ++row) {
    uint8_t* codes = MapAt(map, row, edgeFrom);
    const uint8_t* later = edge + (row + kMemoryMapMargin) * 4;
    for (int i = 0; i < 4; ++i) codes[i] = MergedCode(codes[i], later[i]);
  }
}
