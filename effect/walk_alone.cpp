// The crack walk on its own, without a run around it: for the benchmarks,
// which time it beside whole runs, and the threads that walk it, also for
// a stop's re-stamping.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "effect/parallel_walk.h"
#include "effect/working_tables.h"
#include "platform/platform.h"

namespace {

// One walk's shared state. It lives on the stack of WalkOnThreads, which joins every worker before
// it returns.
struct WalkThreads {
  ParallelCrackWalk* walk;
  RunSignal* signal;
  // Threads that found no item to take; changed only with the signal locked, but read without the
  // lock when waking.
  std::atomic<int32_t> waiting;
};

void WakeWalkThreads(void* argument) {
  WalkThreads& threads = *static_cast<WalkThreads*>(argument);
  // Lets a wake skip the lock while nobody waits. A waiter raises the count before it looks for an
  // open item again.
  if (!threads.waiting.load()) return;
  // A waiter tests for work and goes to sleep under this lock, so taking it keeps the wake from
  // falling between the two and being lost.
  LockRunSignal(threads.signal);
  WakeRunSignal(threads.signal);
  UnlockRunSignal(threads.signal);
}

void WalkThreadBody(void* argument) {
  WalkThreads& threads = *static_cast<WalkThreads*>(argument);
  ParallelCrackWalk& walk = *threads.walk;
  while (!ParallelWalkDone(walk)) {
    if (TakeWalkItem(walk)) continue;
    LockRunSignal(threads.signal);
    // Counted before the test below, so that an item opened from here on finds a waiter to wake.
    threads.waiting.fetch_add(1);
    while (!ParallelWalkDone(walk) && !WalkItemOpen(walk)) WaitRunSignal(threads.signal);
    threads.waiting.fetch_sub(1);
    UnlockRunSignal(threads.signal);
  }
}

int NoReport(void*, int, int) { return 0; }

// The plain walk, or the parallel one when more threads are asked for and
// its memory can be had.
void WalkIntoMap(MemoryCrackMap& map, const EffectSettings& settings, WorkingTables& tables, int32_t seed,
                 int threads, RunSignal* signal) {
  const CrackWalkShape shape = CrackWalkShapeOf(map.width, map.lines, settings.crackSpacing);
  // A false return comes before any thread has started walking, so the plain walk can still do the
  // whole job from the seed.
  if (threads < 2 || !WalkMapOnThreads(map, shape, tables.crackChance, seed, threads, signal)) {
    CrackRandom random;
    SeedCrackRandom(random, seed);
    const HostRect rect = {static_cast<int32_t>(map.left), static_cast<int32_t>(map.top),
                           static_cast<int32_t>(map.right), static_cast<int32_t>(map.bottom)};
    const CrackPlacement placement = {rect,         settings.crackSpacing, tables.crackChance, map.sides,
                                      tables.verticals, &random, &tables.draws};
    int64_t done = 0;
    PlaceCracksInMemoryMap(map, placement, done, ProgressTotal(map.width, map.lines), NoReport, nullptr);
  }
}

}  // namespace

// The caller walks too: 4 threads means at most 3 workers. If one fails to start, no more are
// tried and those running, or the caller alone, finish the walk.
void WalkOnThreads(ParallelCrackWalk& walk, int threads, RunSignal* signal) {
  WalkThreads shared;
  shared.walk = &walk;
  shared.signal = signal;
  shared.waiting.store(0);
  // Set before the first worker starts, since any of them may need to wake the others.
  walk.wake = WakeWalkThreads;
  walk.wakeArgument = &shared;
  WorkerThread workers[kMaxEffectThreads];
  int started = 0;
  while (started < threads - 1 && started < kMaxEffectThreads &&
         StartWorkerThread(&workers[started], WalkThreadBody, &shared))
    ++started;
  WalkThreadBody(&shared);
  for (int i = 0; i < started; ++i) JoinWorkerThread(&workers[i]);
}

bool WalkMapOnThreads(MemoryCrackMap& map, const CrackWalkShape& shape, const int32_t* chance, int32_t seed,
                      int threads, RunSignal* signal) {
  // The walk is built inside a raw block, so its destructor is called by hand before the block is
  // freed, also when CreateParallelWalk failed.
  void* block = AllocBlock(sizeof(ParallelCrackWalk));
  ParallelCrackWalk* walk = block ? new (block) ParallelCrackWalk() : nullptr;
  const bool walked = walk && CreateParallelWalk(*walk, map, shape, chance, seed);
  if (walked) {
    WalkOnThreads(*walk, threads, signal);
    DestroyParallelWalk(*walk);
  }
  if (walk) walk->~ParallelCrackWalk();
  FreeBlock(block);
  return walked;
}

// Returns 1 when the walk was done, 0 for an empty rectangle or when memory or the signal can't be
// had.
int WalkCracksAlone(const HostRect& rect, FXParms* parms, int threads) {
  const EffectSettings settings = TakeRunSettings(parms);
  // The bounds are inclusive, so 0 to 9 is 10 columns; 64 bits keep extreme bounds from
  // overflowing.
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  const uint32_t bytes = width > 0 && lines > 0 ? MemoryCrackMapBytes(width, lines) : 0;
  WorkingTables* tables = CreateWorkingTables(settings);
  uint8_t* codes = bytes ? static_cast<uint8_t*>(AllocBlock(bytes)) : nullptr;
  RunSignal* signal = CreateRunSignal();
  const int walked = tables && codes && signal;
  if (walked) {
    MemoryCrackMap map;
    InitMemoryCrackMap(map, codes, rect, SideCodesFor(settings.direction));
    WalkIntoMap(map, settings, *tables, parms->seed, threads, signal);
  }
  DestroyRunSignal(signal);
  FreeBlock(codes);
  FreeBlock(tables);
  return walked;
}
