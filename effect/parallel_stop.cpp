// A stop during placement worked out with the parallel walk: the units
// before a tail of the walk are stamped on the threads straight into the
// map, then the tail is walked through the queue's flushes as the replay
// on one thread does. The stamps the queue still held where the tail
// begins are already in the map (a stamp applied twice changes nothing);
// what the tail cannot tell is the row its first flush leaves current, so
// the answer holds once a later flush spans two rows, which makes its
// highest current whatever came before.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "effect/parallel_walk.h"

namespace {

// The tail: enough advances for a few of the queue's flushes.
enum : uint64_t { kStopTailAdvances = 1u << 16 };

std::atomic<int64_t> stopTailForTesting{0}, stopsReStamped{0};

// The first unit of the tail before report `stopReport`, or 0 for none
// (the stop too near the walk's start for its units to be worth the threads).
int64_t TailUnit(const CrackWalkShape& shape, int64_t stopReport) {
  const uint64_t end = AdvancesBeforeUnit(shape, stopReport);
  const uint64_t tail = stopTailForTesting.load() > 0 ? static_cast<uint64_t>(stopTailForTesting.load())
                                                       : kStopTailAdvances;
  int64_t low = 0, high = stopReport;  // the last unit whose tail is long enough, in [low, high)
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    if (end - AdvancesBeforeUnit(shape, middle) >= tail)
      low = middle;
    else
      high = middle;
  }
  return low > 0 && AdvancesBeforeUnit(shape, low) >= static_cast<uint64_t>(SmallestParallelWalk()) ? low : 0;
}

// The units before `tail` stamped into the map (cleared first); where the
// tail starts.
bool ReStampBeforeTail(MemoryCrackMap& map, const CrackPlacement& placement, int32_t seed, int64_t tail,
                       int threads, RunSignal* signal, ReplayStart& start) {
  void* block = AllocBlock(sizeof(ParallelCrackWalk));
  if (!block) return false;
  ParallelCrackWalk* walk = new (block) ParallelCrackWalk();
  const CrackWalkShape shape = CrackWalkShapeOf(map.width, map.lines, placement.crackSpacing);
  std::memset(map.codes, kCodeNoCrack, MemoryCrackMapBytes(map.width, map.lines));
  const bool made = CreateParallelWalk(*walk, map, shape, placement.chance, seed);
  if (made) {
    walk->stampUnits = tail;
    WalkOnThreads(*walk, threads, signal);
    start.unit = tail;
    start.state = ParallelWalkUnitState(*walk, tail);
    start.stampsBefore = 0;
    for (int64_t unit = 0; unit < tail; ++unit) start.stampsBefore += walk->tallies[unit].stamps;
    DestroyParallelWalk(*walk);
  }
  walk->~ParallelCrackWalk();
  FreeBlock(block);
  return made;
}

}  // namespace

int ReproducePlacementStopOnThreads(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                                    int32_t stopReport, int64_t total, int32_t seed, int threads, RunSignal* signal) {
  const CrackWalkShape shape = CrackWalkShapeOf(map.width, map.lines, placement.crackSpacing);
  const int64_t tail = threads > 1 ? TailUnit(shape, stopReport) : 0;
  ReplayStart start;
  if (tail > 0 && ReStampBeforeTail(map, placement, seed, tail, threads, signal, start)) {
    const int replayed = ReplayPlacementStopFrom(context, map, placement, stopReport, total, &start);
    if (replayed >= 0) {
      stopsReStamped.fetch_add(1);
      return replayed;
    }
  }
  return ReproducePlacementStop(context, map, placement, stopReport, total);
}

void SetStopTailForTesting(int64_t advances) { stopTailForTesting.store(advances > 0 ? advances : 0); }

int64_t StopsReStampedForTesting() { return stopsReStamped.load(); }
