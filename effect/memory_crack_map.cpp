// Crack stamps straight into the crack map in memory.
#include "effect/memory_crack_map.h"

#include <cstring>

#include "effect/crack_walks.h"

namespace {

// Only a batch that touched a row moves lineBufferRow. A batch whose stamps all missed the
// rectangle leaves the earlier row in place, and either way flushReach goes back to top - 1 for
// the next batch.
inline void CloseFlush(MemoryCrackMap& map) {
  if (map.flushReach >= map.top) map.lineBufferRow = map.flushReach;
  map.flushReach = map.top - 1;
}

// One stamp at (x, y): left, right, the crack, below, above.
inline void ApplyStamp(MemoryCrackMap& map, int64_t x, int64_t y) {
  if (map.stampsUntilFlush == 0) {
    CloseFlush(map);
    map.stampsUntilFlush = kStampsPerFlush;
  }
  // Stamps that miss the rectangle are counted too, since they take up room in the queue this
  // count mirrors.
  --map.stampsUntilFlush;
  // The queue's flush makes every row inside that one of a stamp's codes
  // lies on current, whatever its column.
  if (static_cast<uint64_t>(y - (map.top - kStampReach)) > static_cast<uint64_t>(map.lines - 1 + 2 * kStampReach))
    return;
  // The row test above admits y from top - kStampReach to bottom + kStampReach, so the capped
  // value lies between top and bottom.
  const int64_t reach = y + kStampReach < map.bottom ? y + kStampReach : map.bottom;
  map.flushReach = reach > map.flushReach ? reach : map.flushReach;
  // The unsigned cast turns a negative distance into a huge one, so a single comparison checks
  // both sides. It must follow the flushReach update, because a stamp off to the side still makes
  // its rows current.
  if (static_cast<uint64_t>(x - (map.left - kStampReach)) > static_cast<uint64_t>(map.width - 1 + 2 * kStampReach))
    return;
  ApplyStampAround(map.codes + (y - map.top + kMemoryMapMargin) * map.stride + (x - map.left + kMemoryMapMargin),
                   map.stride, map.sides);
}

}  // namespace

void ApplyMemoryStamp(MemoryCrackMap& map, int64_t x, int64_t y) { ApplyStamp(map, x, y); }

namespace {

enum { kRecordedStamps = 1024 };

// Points are applied in the order they were recorded, which matters because the first side code to
// reach a pixel stays.
struct MemoryMapSink {
  MemoryCrackMap* map;
  int32_t count;
  int32_t room;
  StampPoint* points;  // room + 1 entries

  void Apply(int32_t recorded) {
    for (int32_t i = 0; i < recorded; ++i) ApplyStamp(*map, points[i].x, points[i].y);
    count = 0;
  }
  void Open() { count = 0; }
  void Close() { Apply(count); }
  void Overflow(int32_t recorded, int64_t, int64_t) { Apply(recorded); }
};

}  // namespace

uint64_t MemoryCrackMapSize(int64_t width, int64_t lines) {
  return static_cast<uint64_t>(width + 2 * kMemoryMapMargin) * static_cast<uint64_t>(lines + 2 * kMemoryMapMargin);
}

uint32_t MemoryCrackMapBytes(int64_t width, int64_t lines) {
  const uint64_t bytes = MemoryCrackMapSize(width, lines);
  // Callers read 0 as too large.
  return bytes > 0xfffffff0u ? 0 : static_cast<uint32_t>(bytes);
}

void InitMemoryCrackMap(MemoryCrackMap& map, uint8_t* codes, const HostRect& rect, const SideCodes& sides) {
  // Goes first because the fill's size comes from the width and lines set here.
  InitMemoryCrackMapUnfilled(map, codes, rect, sides);
  std::memset(codes, kCodeNoCrack, MemoryCrackMapBytes(map.width, map.lines));
}

void InitMemoryCrackMapUnfilled(MemoryCrackMap& map, uint8_t* codes, const HostRect& rect, const SideCodes& sides) {
  map.codes = codes;
  map.left = rect.left;
  map.top = rect.top;
  map.right = rect.right;
  map.bottom = rect.bottom;
  // Both edges are inclusive: left 10 and right 19 give a width of 10.
  map.width = map.right - map.left + 1;
  map.lines = map.bottom - map.top + 1;
  map.stride = map.width + 2 * kMemoryMapMargin;
  map.sides = sides;
  map.stampsUntilFlush = kStampsPerFlush;
  map.flushReach = map.top - 1;
  map.lineBufferRow = map.top;  // current after the crack map's creation
}

namespace {

struct ForwardedReports {
  PlacementReportFunction report;
  void* reporter;
  int Stop(int done, int total) { return report(reporter, done, total); }
};

}  // namespace

int PlaceCracksInMemoryMap(MemoryCrackMap& map, const CrackPlacement& placement, int64_t& done, int64_t total,
                           PlacementReportFunction report, void* reporter) {
  StampPoint points[kRecordedStamps];
  // Room is 1023 for an array of 1024, keeping the sink's one extra entry.
  MemoryMapSink sink = {&map, 0, kRecordedStamps - 1, points};
  ForwardedReports reports = {report, reporter};
  // A stopped walk returns without closing its last batch, so lineBufferRow stays at the last
  // closed one.
  if (!crack_walks::WalkAllCracks(reports, sink, placement, done, total)) return 0;
  CloseFlush(map);  // the flush at the end of placement
  return 1;
}
