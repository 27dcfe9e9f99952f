// What a stop during crack placement leaves in the destination when the
// stamps go through the crack map's queue: a flush applies 1000 stamps at a
// time, row by row in ascending order, each row read into the host's line
// buffer when it becomes current and written back when another row does.
// So at a stop every row the applied flushes touched holds its codes, the
// stamps still queued are lost, and the row left current holds in the
// frame the codes it had when it was last made current; its later codes
// are only in the line buffer.
#include <cstdint>
#include <cstring>

#include "effect/crack_walks.h"
#include "effect/memory_crack_map.h"
#include "platform/platform.h"

namespace {

const uint8_t kUnchanged = 1;  // not a crack code

struct StopReplay {
  MemoryCrackMap* map;
  int64_t currentRow;      // the row in the line buffer
  uint8_t* codesWhenMade;  // per column of the current row: its code when it was made current, or kUnchanged
  int32_t* changedColumns;  // the columns holding such a code
  int64_t changed;
  int64_t flushes;
  bool settled;  // a flush after the first spanned two rows

  void Remember(int64_t x) {
    const int64_t column = x - map->left;
    if (column < 0 || column >= map->width || codesWhenMade[column] != kUnchanged) return;
    codesWhenMade[column] = MemoryCrackRow(*map, currentRow)[column];
    changedColumns[changed++] = static_cast<int32_t>(column);
  }

  void MakeCurrent(int64_t row) {
    for (int64_t i = 0; i < changed; ++i) codesWhenMade[changedColumns[i]] = kUnchanged;
    changed = 0;
    currentRow = row;
  }

  // One flush: the rows it touches, in ascending order, end with the
  // highest current; a flush that touches only the current row reads
  // nothing.
  void Flush(const StampPoint* stamps, int32_t count) {
    ++flushes;
    int64_t lowest = map->bottom + 1, highest = map->top - 1;
    for (int32_t i = 0; i < count; ++i) {
      const int64_t y = stamps[i].y;
      if (y < map->top - kStampReach || y > map->bottom + kStampReach) continue;
      const int64_t low = y - kStampReach < map->top ? map->top : y - kStampReach;
      const int64_t high = y + kStampReach > map->bottom ? map->bottom : y + kStampReach;
      lowest = low < lowest ? low : lowest;
      highest = high > highest ? high : highest;
    }
    if (highest < map->top) return;  // touches no row inside
    settled |= flushes > 1 && lowest != highest;
    if (lowest != highest || highest != currentRow) MakeCurrent(highest);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t x = stamps[i].x, y = stamps[i].y;
      for (int c = 0; c < kStampCodes; ++c)
        if (y + kStampShape[c].dy == currentRow) Remember(x + kStampShape[c].dx);
      ApplyMemoryStamp(*map, x, y);
    }
  }
};

// The stamps in the queue's flushes: one is applied when a stamp comes
// after it is full; the stamps still recorded at the stop are the queue's,
// lost. The record runs on across the walks.
struct StopReplaySink {
  StopReplay* replay;
  int32_t count;
  int32_t room;        // kStampsPerFlush
  StampPoint* points;  // room + 1 entries

  void Open() {}
  void Close() {}
  void Overflow(int32_t recorded, int64_t, int64_t) {  // recorded is room + 1
    replay->Flush(points, room);
    points[0] = points[room];
    count = recorded - room;
  }
};

struct StopAtReport {
  int32_t stopAtReport;
  int32_t reports;
  int Stop(int, int) { return reports++ == stopAtReport; }
};

// The map's codes into the destination; the current row's into the line
// buffer, its frame row as it was made current.
void WriteStopRows(FXEffectContext* context, const MemoryCrackMap& map, const StopReplay& replay) {
  const int n = context->bytesPerPixel;
  for (int64_t row = map.top; row <= map.bottom; ++row) {
    int count = static_cast<int>(map.width);
    uint8_t* line =
        context->dstFrame->BuildLine(static_cast<int>(map.left), static_cast<int>(row), kLineChange, &count);
    const uint8_t* codes = MemoryCrackRow(map, row);
    if (row == replay.currentRow) {
      for (int64_t i = 0; i < map.width; ++i) context->lineBuffer[i * n] = codes[i];
      if (line)
        for (int64_t i = 0; i < map.width; ++i)
          line[i * n] = replay.codesWhenMade[i] != kUnchanged ? replay.codesWhenMade[i] : codes[i];
    } else if (line) {
      for (int64_t i = 0; i < map.width; ++i) line[i * n] = codes[i];
    }
  }
}

// The queue where the replay starts: the stamps it held then, which the
// map already has, as stamps outside every row (applied, they change
// nothing).
void FillQueue(StopReplaySink& sink, const MemoryCrackMap& map, int64_t stampsBefore) {
  const int64_t flushed = stampsBefore > 0 ? (stampsBefore - 1) / kStampsPerFlush * kStampsPerFlush : 0;
  sink.count = static_cast<int32_t>(stampsBefore - flushed);
  for (int32_t i = 0; i < sink.count; ++i)
    sink.points[i] = {static_cast<int32_t>(map.left), static_cast<int32_t>(map.top - 8)};
}

}  // namespace

int ReplayPlacementStopFrom(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                            int32_t stopReport, int64_t total, const ReplayStart* start) {
  if (map.width > 0x3ffffff0) return 0;
  uint8_t* codesWhenMade = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(map.width)));
  int32_t* changedColumns = static_cast<int32_t*>(AllocBlock(static_cast<uint32_t>(4 * map.width)));
  int replayed = codesWhenMade && changedColumns;
  if (replayed) {
    if (!start) std::memset(map.codes, kCodeNoCrack, MemoryCrackMapBytes(map.width, map.lines));
    std::memset(codesWhenMade, kUnchanged, static_cast<size_t>(map.width));
    // The row made current by the crack map's creation.
    StopReplay replay = {&map, map.top, codesWhenMade, changedColumns, 0, 0, false};
    StampPoint points[kStampsPerFlush + 1];
    StopReplaySink sink = {&replay, 0, kStampsPerFlush, points};
    StopAtReport reporter = {stopReport, 0};
    CrackRandom random = *placement.random;
    CrackPlacement from = placement;
    from.random = &random;
    if (start) {
      FillQueue(sink, map, start->stampsBefore);
      reporter.reports = static_cast<int32_t>(start->unit);
      random.state = start->state;
    }
    int64_t done = 0;
    crack_walks::WalkAllCracks(reporter, sink, from, done, total, start ? start->unit : 0);
    if (start && !replay.settled)
      replayed = -1;
    else
      WriteStopRows(context, map, replay);
  }
  FreeBlock(changedColumns);
  FreeBlock(codesWhenMade);
  return replayed;
}

int ReproducePlacementStop(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                           int32_t stopReport, int64_t total) {
  return ReplayPlacementStopFrom(context, map, placement, stopReport, total, nullptr);
}
