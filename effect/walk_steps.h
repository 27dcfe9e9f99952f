// One step of a crack, as the parallel walk's stamping takes it from a
// unit's start state: the same draws, in the same order, as the walk of
// crack_walks.h, tested by multiplication instead of tables. Private to
// effect/.
#pragma once

#include <cstdint>

#include "effect/parallel_walk.h"

namespace walk_steps {

// One step's three draws and what they decide. `side` is the sideways
// position (step_rule.h); `front` whether
// the crack is at the furthest point it reached, which is where it may go
// back; the step gives the forward move and whether it stamps.
struct Step {
  int32_t forward;  // +1 or -1
  bool stamps;
};
inline Step TakeStep(uint32_t& state, int32_t& side, int32_t& front, uint32_t stampLimit) {
  const StepStates s = AdvanceStep(state);
  const uint32_t sideways = DrawOf(s.sideways);
  side = SideAfter(side, DrawIsLow(sideways), DrawIsHigh(sideways));
  const uint32_t back = StepsBack(DrawIsLow(DrawOf(s.forward)), front);
  front = !back;
  return {ForwardMove(back), DrawOf(s.stamp) * kThousandthsFactor < stampLimit};
}

// Columns and rows: pointer-sized, so that a 32-bit build walks in 32 bits
// (its map fits its address space, so they fit too).
using Place = intptr_t;

template <typename T>
T Min(T a, T b) { return a < b ? a : b; }
template <typename T>
T Max(T a, T b) { return a > b ? a : b; }

// The sideways positions a crack may be at when where it started is not
// known, bit s for position s: the steps move every one of them alike
// (kSideMoves), and two that meet stay together.
enum : uint32_t { kSideUnknown = (1u << (kTopSide + 1)) - 1, kSideOfStart = 1u << kCrackSway };
struct SidesMoves {
  uint8_t to[kSideUnknown + 1][4];
};
// Each set's moves: its lowest position's and those of the rest.
constexpr SidesMoves SidesMovesOfRule() {
  SidesMoves sets = {};
  for (uint32_t sides = 1; sides <= kSideUnknown; ++sides) {
    const int32_t lowest = __builtin_ctz(sides);
    const uint32_t rest = sides & (sides - 1);
    for (uint32_t flags = 0; flags < 4; ++flags)
      sets.to[sides][flags] = static_cast<uint8_t>(sets.to[rest][flags] | 1u << kSideMoves.to[lowest][flags]);
  }
  return sets;
}
constexpr SidesMoves kSidesMoves = SidesMovesOfRule();
inline uint32_t MoveSides(uint32_t sides, uint32_t sideways) { return kSidesMoves.to[sides][DrawFlags(sideways)]; }
inline bool SideKnown(uint32_t sides) { return (sides & (sides - 1)) == 0; }
inline int32_t SideOf(uint32_t sides) { return __builtin_ctz(sides); }

// The steps from a front at `from` (counted along the crack) to its front
// at `to`, stamping nothing: the generator's state there, and the sideways
// positions the crack may have, from those it may have at `from`.
inline uint32_t WalkSides(uint32_t& state, Place from, Place to, uint32_t sides) {
  Place at = from;
  int32_t front = 1;
  while (at < to) {
    const StepStates s = AdvanceStep(state);
    sides = MoveSides(sides, DrawOf(s.sideways));
    const uint32_t back = StepsBack(DrawIsLow(DrawOf(s.forward)), front);
    front = !back;
    at += ForwardMove(back);
  }
  return sides;
}

inline uint8_t* MapAt(const MemoryCrackMap& map, Place row, Place column) {
  return map.codes + (row + kMemoryMapMargin) * map.stride + column + kMemoryMapMargin;
}

// Whether a stamp centred on place `at` touches one of the places
// 0 .. extent - 1 (columns or rows of the rectangle).
inline bool StampTouches(Place at, Place extent) { return at >= -kStampReach && at < extent + kStampReach; }
// The last row (from the top) that a stamp on row `row` touches, within
// the rectangle's `lines`.
inline Place LastRowTouched(Place row, Place lines) { return Min(row + kStampReach, lines - 1); }

// Row `row` of a band at its column 0: in the band's edge for the rows it
// shares with the band before, none outside the map (never stamped).
inline uint8_t* BandRow(const UnitTarget& target, Place bandTop, Place lines, Place row) {
  const Place edgeTop = bandTop - kSideReach;
  if (target.bandEdge && row >= edgeTop && row < edgeTop + kSideEdge)
    return target.bandEdge + (row - edgeTop) * target.map->stride + kMemoryMapMargin;
  if (row < -kMemoryMapMargin || row >= lines + kMemoryMapMargin) return nullptr;
  return MapAt(*target.map, row, 0);
}

// The first column of a batch, and the first of the columns it shares with
// the batch before.
inline int64_t BatchFirstColumn(const CrackWalkShape& shape, int64_t batch) {
  return batch * shape.bandsPerBatch * static_cast<int64_t>(shape.spacing);
}
inline int64_t BatchEdgeFrom(const CrackWalkShape& shape, int64_t batch) {
  return BatchFirstColumn(shape, batch) - kSideReach;
}

// A shared pixel's code from two units' stamps: a crack if either made one,
// else the earlier unit's code unless 127, else the later one's.
// (Without branches, so that whole rows of it go in vector lanes.)
inline uint8_t MergedCode(uint8_t earlier, uint8_t later) {
  const bool crack = (earlier == kCodeCrack) | (later == kCodeCrack);
  const uint8_t code = earlier != kCodeNoCrack ? earlier : later;
  return crack ? static_cast<uint8_t>(kCodeCrack) : code;
}

struct BatchCrack {
  Place baseX;  // its start column
  uint32_t stampLimit;
  int32_t side;
};
// The batch's cracks, each at its start; their count.
int32_t MakeBatchCracks(const CrackWalkShape& shape, const int32_t* chance, int64_t batch, BatchCrack* cracks);

// The batch's lines [first, end) (lines from the top; line 0 is where its
// cracks start), line by line: every crack moves down to a line before any
// goes on to the next. `stamps.At(crack, side, y)` for every stamp.
template <class Stamps>
uint32_t WalkBatch(BatchCrack* cracks, int32_t n, Place first, Place end, uint32_t state, Stamps& stamps) {
  for (Place line = first; line < end; ++line) {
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
  return state;
}

// A horizontal crack from its front at column `from` (sideways at `side`)
// until it reaches `end`: `stamps.At(side, x)` for every stamp.
template <class Stamps>
uint32_t WalkCrackAcross(uint32_t state, int32_t side, Place from, Place end, uint32_t stampLimit, Stamps& stamps) {
  Place x = from;
  int32_t front = 1;
  while (x < end) {
    const Step step = TakeStep(state, side, front, stampLimit);
    x += step.forward;
    if (step.stamps) stamps.At(side, x);
  }
  return state;
}

// Where a horizontal crack is sideways on entering strip `strip` at column
// `first`, and the state there (`state`): from the strip's lead, or where
// that leaves it unknown from the leads of the strips before (the first
// from the crack's start). `states` the crack's entries at the strips'
// leads.
int32_t EnterStrip(uint32_t& state, const WalkSplit& split, int64_t strip, Place first, const uint32_t* states);
// Where each crack of a batch is sideways on entering piece `piece`, and
// the state there: from the piece's lead, or where that leaves any crack's
// unknown from the leads of the pieces before (the first from the batch's
// start). `states` the batch's entries at the pieces' leads.
uint32_t EnterPiece(BatchCrack* cracks, int32_t n, const WalkSplit& split, int64_t piece, const uint32_t* states);

}  // namespace walk_steps
