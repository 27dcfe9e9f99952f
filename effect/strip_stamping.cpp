// A band of rows in strips of columns: each strip walks every crack of the
// band in turn over its columns, from the state where the crack enters it.
// Two strips share four columns; there the stamps of each crack go to a
// buffer per strip, merged in the walk's order (crack by crack, the earlier
// strip's first) once the band's strips are stamped, so that the first side
// code to reach a pixel still stays. Columns and rows count from the
// rectangle's left and top.
#include <cstdint>

#include "effect/walk_steps.h"

namespace {

using namespace walk_steps;

// The band's row `row` at its column 0: in the band's edge for the rows it
// shares with the band before, none outside the map (never stamped).
uint8_t* BandRow(const UnitTarget& target, Place bandTop, Place lines, Place row) {
  if (target.bandEdge && row >= bandTop - 2 && row <= bandTop + 1)
    return target.bandEdge + (row - (bandTop - 2)) * target.map->stride + kMemoryMapMargin;
  if (row < -kMemoryMapMargin || row >= lines + kMemoryMapMargin) return nullptr;
  return MapAt(*target.map, row, 0);
}

// One crack's stamps in a strip [first, end): rows start - 2 .. start + 2,
// the zones (5 rows of 4 columns) about its first and its end.
struct StripStamps {
  const MemoryCrackMap* map;
  Place first, end;
  uint8_t* rows[5];
  bool inside[3];  // the stamp's row is within one of the rectangle
  uint8_t* left;   // columns first - 2 .. first + 1, or none
  uint8_t* right;  // columns end - 2 .. end + 1, or none
  StripTally tally;

  uint8_t* Code(int32_t row, Place column) const {
    if (left && column <= first + 1) return left + row * 4 + (column - (first - 2));
    if (right && column >= end - 2) return right + row * 4 + (column - (end - 2));
    return rows[row] + column;
  }
  void At(int32_t side, Place x) {
    ++tally.stamps;
    if (!inside[side]) return;
    tally.lastReaching = tally.stamps;
    uint8_t* at[kStampCodes];
    if ((left && x <= first + 2) || (right && x >= end - 3)) {
      for (int i = 0; i < kStampCodes; ++i) at[i] = Code(side + 1 + kStampShape[i].dy, x + kStampShape[i].dx);
    } else {
      for (int i = 0; i < kStampCodes; ++i) at[i] = rows[side + 1 + kStampShape[i].dy] + x + kStampShape[i].dx;
    }
    ApplyStampCodes(at, map->sides);
  }
};

}  // namespace

int32_t walk_steps::EnterStrip(uint32_t& state, const WalkSplit& split, int64_t strip, Place first,
                               const uint32_t* states) {
  for (int64_t from = strip;; --from) {
    const Place lead = static_cast<Place>(StripLeadColumn(split, from));
    state = states[from];
    const uint32_t sides = WalkSides(state, lead, first, lead == 0 ? kSideOfStart : kSideUnknown);
    if (SideKnown(sides)) return SideOf(sides);
  }
}

void StampStrip(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split,
                const int32_t* chance, int64_t band, int64_t strip, const uint32_t* states, uint8_t* left,
                uint8_t* right, StripTally* tallies) {
  const Place bandTop = static_cast<Place>(band * shape.spacing), lines = static_cast<Place>(shape.lines);
  StripStamps stamps;
  stamps.map = target.map;
  stamps.first = static_cast<Place>(StripFirstColumn(split, strip));
  stamps.end = static_cast<Place>(Min(StripFirstColumn(split, strip + 1), shape.width));
  for (int32_t crack = 0; crack < shape.cracksPerBand; ++crack) {
    const int32_t k = crack * shape.offsetStep;
    const Place start = bandTop + k;
    for (int i = 0; i < 5; ++i) stamps.rows[i] = BandRow(target, bandTop, lines, start - 2 + i);
    for (int side = 0; side < 3; ++side) stamps.inside[side] = start - 1 + side >= -1 && start - 1 + side <= lines;
    stamps.left = left ? left + crack * kZonePairBytes + kZoneBytes : nullptr;  // the later strip's
    stamps.right = right ? right + crack * kZonePairBytes : nullptr;            // the earlier strip's
    stamps.tally = StripTally{0, 0};
    uint32_t state = 0;
    const int32_t side = EnterStrip(state, split, strip, stamps.first, states + crack * split.strips);
    WalkCrackAcross(state, side, stamps.first, stamps.end, StampLimit(chance[k]), stamps);
    tallies[crack] = stamps.tally;
  }
}

void MergeStripZones(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split, int64_t band,
                     const uint8_t* zones) {
  const Place bandTop = static_cast<Place>(band * shape.spacing), lines = static_cast<Place>(shape.lines);
  for (int64_t strip = 1; strip < split.strips; ++strip) {
    const Place column = static_cast<Place>(StripFirstColumn(split, strip)) - 2;
    for (int32_t crack = 0; crack < shape.cracksPerBand; ++crack, zones += kZonePairBytes) {
      const Place start = bandTop + crack * shape.offsetStep;
      for (int part = 0; part < 2; ++part)
        for (int i = 0; i < 5; ++i) {
          uint8_t* row = BandRow(target, bandTop, lines, start - 2 + i);
          const uint8_t* later = zones + part * kZoneBytes + i * 4;
          if (row)
            for (int c = 0; c < 4; ++c) row[column + c] = MergedCode(row[column + c], later[c]);
        }
    }
  }
}

UnitTally BandTallyOfStrips(const CrackWalkShape& shape, const WalkSplit& split, const StripTally* tallies) {
  UnitTally tally = UnitTally{};
  for (int32_t crack = 0; crack < shape.cracksPerBand; ++crack)
    for (int64_t strip = 0; strip < split.strips; ++strip) {
      const StripTally& part = tallies[strip * shape.cracksPerBand + crack];
      if (part.lastReaching) tally.lastReaching = tally.stamps + part.lastReaching;
      tally.stamps += part.stamps;
    }
  tally.breaks = -1;
  return tally;
}
