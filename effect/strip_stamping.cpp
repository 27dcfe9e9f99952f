// A band of rows in strips of columns: each strip walks every crack of the
// band in turn over its columns, from the state where the crack enters it.
// Two strips share kFrontEdge columns; there the stamps of each crack go to a
// buffer per strip, merged in the walk's order (crack by crack, the earlier
// strip's first) once the band's strips are stamped, so that the first side
// code to reach a pixel still stays. Columns and rows count from the
// rectangle's left and top.
#include <cstdint>

#include "effect/walk_steps.h"

namespace {

using namespace walk_steps;

// One crack's stamps in a strip [first, end): rows start - kSideReach ..
// start + kSideReach, the zones (kCrackLines rows of kFrontEdge columns)
// about its first and its end.
struct StripStamps {
  const MemoryCrackMap* map;
  Place first, end;
  uint8_t* rows[kCrackLines];
  bool inside[kSidewaysPositions];  // a stamp there touches a row of the rectangle
  uint8_t* left;   // kFrontEdge columns from first - kFrontReach, or none
  uint8_t* right;  // kFrontEdge columns from end - kFrontReach, or none
  StripTally tally;

  // The first columns of the two zones.
  Place LeftZone() const { return first - kFrontReach; }
  Place RightZone() const { return end - kFrontReach; }
  uint8_t* Code(int32_t row, Place column) const {
    if (left && column < LeftZone() + kFrontEdge) return left + row * kFrontEdge + (column - LeftZone());
    if (right && column >= RightZone()) return right + row * kFrontEdge + (column - RightZone());
    return rows[row] + column;
  }
  void At(int32_t side, Place x) {
    ++tally.stamps;
    if (!inside[side]) return;
    tally.lastReaching = tally.stamps;
    uint8_t* at[kStampCodes];
    const int32_t row = side + kStampReach;  // of the stamp's centre, in `rows`
    if ((left && x - kStampReach < LeftZone() + kFrontEdge) || (right && x + kStampReach >= RightZone())) {
      for (int i = 0; i < kStampCodes; ++i) at[i] = Code(row + kStampShape[i].dy, x + kStampShape[i].dx);
    } else {
      for (int i = 0; i < kStampCodes; ++i) at[i] = rows[row + kStampShape[i].dy] + x + kStampShape[i].dx;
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
    for (int i = 0; i < kCrackLines; ++i) stamps.rows[i] = BandRow(target, bandTop, lines, start - kSideReach + i);
    for (int side = 0; side < kSidewaysPositions; ++side)
      stamps.inside[side] = StampTouches(start - kCrackSway + side, lines);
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
    const Place column = static_cast<Place>(StripFirstColumn(split, strip)) - kFrontReach;
    for (int32_t crack = 0; crack < shape.cracksPerBand; ++crack, zones += kZonePairBytes) {
      const Place start = bandTop + crack * shape.offsetStep;
      for (int part = 0; part < 2; ++part)
        for (int i = 0; i < kCrackLines; ++i) {
          uint8_t* row = BandRow(target, bandTop, lines, start - kSideReach + i);
          const uint8_t* later = zones + part * kZoneBytes + i * kFrontEdge;
          if (row)
            for (int c = 0; c < kFrontEdge; ++c) row[column + c] = MergedCode(row[column + c], later[c]);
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
