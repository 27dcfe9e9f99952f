// Crack placement into the crack map's queue: the walks of crack_walks.h
// with a sink that queues every stamp as StampCrack would.
#include <cstdint>

#include "effect/crack_walks.h"
#include "effect/effect_internal.h"

namespace {

using crack_walks::HostReporter;

// The recorded stamps reach the queue through StampCrack (same entries,
// same flushes) when there is no room left for one more and when a group of
// walks ends. One 8-byte record per step instead of five queue entries.
struct QueueSink {
  CrackMap* map;
  SideCodes sides;
  bool roomy;
  int32_t count;  // recorded stamps
  int32_t room;   // stamps that fit in the queue as it stands; more spill
  StampPoint* points;  // room + 1 entries

  int32_t QueueRoom() const { return roomy ? (kCrackQueueCapacity - map->queueCount) / kStampCodes : 0; }

  void Spill() {
    // The first `room` stamps fit as they stand (in roomy bounds, as
    // StampCrack would write them); one more goes through StampCrack, which
    // flushes first.
    const int32_t fitting = count < room ? count : room;
    CrackQueueEntry* e = map->queue + map->queueCount;
    for (int32_t i = 0; i < fitting; ++i, e += kStampCodes) WriteStampEntries(e, sides, points[i].x, points[i].y);
    map->queueCount += kStampCodes * fitting;
    for (int32_t i = fitting; i < count; ++i) StampCrack(map, sides, points[i].x, points[i].y);
    count = 0;
    room = QueueRoom();
  }

  void Open() {
    count = 0;
    room = QueueRoom();
  }
  void Close() { Spill(); }
  // In roomy bounds every position fits 32 bits; otherwise room is 0 and
  // each stamp goes straight through StampCrack.
  void Overflow(int32_t recorded, int64_t x, int64_t y) {
    if (roomy) {
      count = recorded;
      Spill();
    } else {
      StampCrack(map, sides, x, y);
      count = 0;
      room = 0;
    }
  }
};

// Answers as the host did, without asking it: go on until the report that
// said stop.
struct ReplayReporter {
  int32_t stopAtReport;
  int32_t reports;
  int Stop(int, int) { return reports++ == stopAtReport; }
};

template <class Reporter>
int PlaceIntoQueue(Reporter& reporter, CrackMap* map, const CrackPlacement& p, int64_t& done, int64_t total) {
  StampPoint points[kCrackQueueCapacity / kStampCodes + 1];
  QueueSink sink = {map, p.sides, crack_walks::RoomyRectangle(p.rect), 0, 0, points};
  return crack_walks::WalkAllCracks(reporter, sink, p, done, total);
}

}  // namespace

int PlaceCracks(FXEffectContext* context, CrackMap* map, const CrackPlacement& p, int64_t& done,
                int64_t total) {
  HostReporter reporter = {context, 0};
  return PlaceIntoQueue(reporter, map, p, done, total);
}

int ReplayCracksUntilStop(CrackMap* map, const CrackPlacement& p, int stopAtReport, int64_t total) {
  ReplayReporter reporter = {stopAtReport, 0};
  int64_t done = 0;
  return PlaceIntoQueue(reporter, map, p, done, total);
}
