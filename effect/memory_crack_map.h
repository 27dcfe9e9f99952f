// The crack map in memory of its own, one byte per pixel, with the
// stamps applied as they are made. The final codes do not depend on the
// order the queue would apply them in, only on which stamp reaches a pixel
// first: a crack (64) always wins, otherwise the first side code that finds
// the pixel at 127 stays. Private to effect/.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"
#include "effect/walk_geometry.h"

struct MemoryCrackMap {
  uint8_t* codes;  // the rectangle with kMemoryMapMargin pixels of margin on every side
  int64_t stride;  // width + 2 * kMemoryMapMargin
  int64_t left, top, right, bottom;
  int64_t width, lines;
  SideCodes sides;
  // The row that the queue's path would leave in the host's line buffer:
  // the last row made current by its last flush that touched any row. The
  // queue holds a whole number of stamps and is applied every
  // kStampsPerFlush stamps and once at the end.
  int32_t stampsUntilFlush;
  int64_t flushReach;  // highest row the stamps since the last flush touch, or top - 1 for none
  int64_t lineBufferRow;
};
enum { kStampsPerFlush = kCrackQueueCapacity / kStampCodes };
// Every stamp of the walk lands within the margin.
constexpr int kMemoryMapMargin = kSideReach > kFrontReach ? kSideReach : kFrontReach;

// Bytes of the codes for a rectangle, its margin included.
uint64_t MemoryCrackMapSize(int64_t width, int64_t lines);
// The same as a block's size, or 0 when it doesn't fit 32 bits.
uint32_t MemoryCrackMapBytes(int64_t width, int64_t lines);
// Every code 127; `codes` holds MemoryCrackMapBytes.
void InitMemoryCrackMap(MemoryCrackMap& map, uint8_t* codes, const HostRect& rect, const SideCodes& sides);
// The same with the codes left for the caller to fill with 127 before use.
void InitMemoryCrackMapUnfilled(MemoryCrackMap& map, uint8_t* codes, const HostRect& rect, const SideCodes& sides);
inline const uint8_t* MemoryCrackRow(const MemoryCrackMap& map, int64_t row) {
  return map.codes + (row - map.top + kMemoryMapMargin) * map.stride + kMemoryMapMargin;
}

// A stamp's codes by the stamp rule (effect_internal.h), `at` its
// pixels in stamp order.
inline void ApplyStampCodes(uint8_t* const at[kStampCodes], const SideCodes& sides) {
  for (int i = 0; i < kStampCodes; ++i) {
    const uint8_t code = StampCode(sides, i);
    *at[i] = StampCodeLands(i == kStampCentre, *at[i]) ? code : *at[i];
  }
}
// The same where the codes lie around `centre` in one array.
inline void ApplyStampAround(uint8_t* centre, int64_t stride, const SideCodes& sides) {
  uint8_t* at[kStampCodes];
  for (int i = 0; i < kStampCodes; ++i) at[i] = centre + kStampShape[i].dx + kStampShape[i].dy * stride;
  ApplyStampCodes(at, sides);
}
// One stamp at (x, y) by the stamp rule.
void ApplyMemoryStamp(MemoryCrackMap& map, int64_t x, int64_t y);

// Where the placement's reports go: non-zero asks it to stop.
typedef int (*PlacementReportFunction)(void* reporter, int done, int total);
// The walks of PlaceCracks with every stamp written into the map. 0 when a
// report asked to stop.
int PlaceCracksInMemoryMap(MemoryCrackMap& map, const CrackPlacement& placement, int64_t& done, int64_t total,
                           PlacementReportFunction report, void* reporter);

// The destination (and the host's line buffer) as the queue's path leaves
// them when the host stops the placement at report `stopReport` (counted
// from 0), worked out in the module's map without the queue's row round
// trips: the stamps of every flush before that report applied, every row
// they touched written back except the one the last flush left current,
// whose frame row keeps the codes it had when it was made current while
// the line buffer holds its newer ones. `placement` starts from the seed;
// the map is reused. The destination rows are had through BuildLine. 0
// (and nothing written) when its memory can't be had.
int ReproducePlacementStop(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                            int32_t stopReport, int64_t total);
// The same from a later unit, the map holding every stamp before it: its
// state there and the stamps before it; -1 (and nothing written) when the
// replay from there can't tell the row left current.
struct ReplayStart {
  int64_t unit;
  uint32_t state;
  int64_t stampsBefore;
};
int ReplayPlacementStopFrom(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                            int32_t stopReport, int64_t total, const ReplayStart* start);
