// The parallel crack walk as items for a run's threads, in phases: the
// pre-pass (one item publishing each unit's start state as it finds it, or
// its chunks counted and then located), the bands of rows (each as soon as its state is known), the merges of the
// rows bands share, the batches, and last the merges of the columns batches
// share beside the one item that finds the row the host's line buffer ends
// with.
#include <cstring>

#include "effect/parallel_walk.h"
#include "platform/platform.h"

CrackWalkShape CrackWalkShapeOf(int64_t width, int64_t lines, int32_t spacing) {
  CrackWalkShape shape;
  shape.width = width;
  shape.lines = lines;
  shape.spacing = spacing;
  shape.offsetStep = spacing / 4 > 0 ? spacing / 4 : 1;
  shape.cracksPerBand = (spacing + shape.offsetStep - 1) / shape.offsetStep;
  shape.rowBands = (lines + spacing - 1) / spacing;
  shape.bandsPerBatch = (kVerticalBatchFull + shape.cracksPerBand - 1) / shape.cracksPerBand;
  shape.columnBands = (width + spacing - 1) / spacing;
  shape.batches = (shape.columnBands + shape.bandsPerBatch - 1) / shape.bandsPerBatch;
  return shape;
}

int32_t CracksInBatch(const CrackWalkShape& shape, int64_t batch) {
  const int64_t bands = shape.columnBands - batch * shape.bandsPerBatch;
  return static_cast<int32_t>((bands < shape.bandsPerBatch ? bands : shape.bandsPerBatch) * shape.cracksPerBand);
}

int64_t PlacementDoneAtReport(const CrackWalkShape& shape, int64_t report) {
  if (report <= shape.rowBands) return report * shape.spacing;
  const int64_t columnBands = (report - shape.rowBands) * shape.bandsPerBatch;
  return (shape.rowBands + (columnBands < shape.columnBands ? columnBands : shape.columnBands)) * shape.spacing;
}

uint64_t WalkAdvances(const CrackWalkShape& shape) {
  const uint64_t cracks = static_cast<uint64_t>(shape.cracksPerBand);
  return cracks * (static_cast<uint64_t>(shape.rowBands) * static_cast<uint64_t>(shape.width) +
                   static_cast<uint64_t>(shape.columnBands) * static_cast<uint64_t>(shape.lines - 1));
}

namespace {

std::atomic<int64_t> smallestParallelWalk{kSmallestParallelWalk};

std::atomic<int64_t> prePassChunkSteps{0};

// Chunks of about 2^18 steps where the pre-pass has no AVX2, so that the
// threads share it.
void SetPrePassChunks(ParallelCrackWalk& walk) {
  const uint64_t steps = WalkAdvances(walk.shape) / 100 * 115 + 64;  // a little fewer than the walk's
  const int64_t asked = prePassChunkSteps.load();
  uint64_t chunkSteps = FastestPrePassForm() == kPrePassAvx2 ? steps : 1u << 18;
  if (asked > 0) chunkSteps = static_cast<uint64_t>(asked);
  const uint64_t chunks = steps / chunkSteps;
  const uint64_t most = kMaxPrePassChunks;
  walk.chunks = chunks < 1 ? 1 : static_cast<int64_t>(chunks < most ? chunks : most);
  walk.chunkBlocks = static_cast<int64_t>((steps / walk.chunks + 63) / 64);
}

// Units of `advances` each that make an item of about kItemAdvances.
enum : uint64_t { kItemAdvances = 16384 };
int64_t UnitsPerItem(uint64_t advances) {
  return advances >= kItemAdvances ? 1 : static_cast<int64_t>((kItemAdvances + advances) / (advances + 1));
}

// Advances before the walk's unit `unit` (the band's or batch's start).
uint64_t AdvancesBefore(const CrackWalkShape& shape, int64_t unit) {
  const uint64_t perBand = static_cast<uint64_t>(shape.cracksPerBand) * static_cast<uint64_t>(shape.width);
  if (unit <= shape.rowBands) return static_cast<uint64_t>(unit) * perBand;
  const int64_t batch = unit - shape.rowBands;
  const int64_t columnBands = batch * shape.bandsPerBatch;
  return static_cast<uint64_t>(shape.rowBands) * perBand + static_cast<uint64_t>(shape.cracksPerBand) *
                                                               static_cast<uint64_t>(columnBands) *
                                                               static_cast<uint64_t>(shape.lines - 1);
}

// The first unit whose start lies after `advances`.
int64_t FirstUnitAfter(const CrackWalkShape& shape, uint64_t advances) {
  int64_t low = 0, high = WalkUnits(shape);
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (AdvancesBefore(shape, middle) > advances)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// The states of the units that begin in chunk `chunk`, from its true start.
void LocateInChunk(ParallelCrackWalk& walk, int64_t chunk) {
  int32_t forced = 0;
  uint64_t before = 0;
  for (int64_t i = 0; i < chunk; ++i) {
    before += walk.chunkCounts[i].advances[forced];
    forced = walk.chunkCounts[i].forcedAfter[forced];
  }
  const uint64_t firstStep = static_cast<uint64_t>(chunk) * walk.chunkBlocks * 64;
  PrePassScan scan;
  StartPrePassScan(scan, walk.seed, FastestPrePassForm());
  scan.state = StateAfterSteps(walk.seed, firstStep);
  scan.forced = forced;
  scan.advances = before;
  const bool last = chunk + 1 == walk.chunks;
  const uint64_t end = last ? UINT64_MAX : before + walk.chunkCounts[chunk].advances[forced];
  const int64_t units = WalkUnits(walk.shape);
  int64_t unit = chunk == 0 ? 0 : FirstUnitAfter(walk.shape, before);
  for (; unit < units && AdvancesBefore(walk.shape, unit) <= end; ++unit)
    walk.unitStates[unit] = ScanToAdvance(scan, AdvancesBefore(walk.shape, unit));
  if (walk.chunksLocated.fetch_add(1) + 1 == walk.chunks) walk.statesKnown.store(units);
}

void RunPrePass(ParallelCrackWalk& walk) {
  PrePassScan scan;
  StartPrePassScan(scan, walk.seed, FastestPrePassForm());
  const int64_t units = WalkUnits(walk.shape);
  for (int64_t unit = 0; unit < units; ++unit) {
    walk.unitStates[unit] = ScanToAdvance(scan, AdvancesBefore(walk.shape, unit));
    walk.statesKnown.store(unit + 1);
    // Threads that found no state yet wait; later units mostly find theirs
    // known by the time a thread comes for them.
    if (unit % 16 == 0 || unit == walk.shape.rowBands || unit + 1 == units) walk.wake(walk.wakeArgument);
  }
}

uint8_t* BandEdge(const ParallelCrackWalk& walk, int64_t band) {
  return band == 0 ? nullptr : walk.bandEdges + static_cast<size_t>(band - 1) * 4 * walk.map->stride;
}
uint8_t* BatchEdge(const ParallelCrackWalk& walk, int64_t batch) {
  return batch == 0 ? nullptr : walk.batchEdges + static_cast<size_t>(batch - 1) * 4 * (walk.shape.lines + 4);
}

// Stamp number (from 1) `number` of the walk: its unit and the number
// there; `starts` holds the units' first stamps.
struct StampPlace {
  int64_t unit;
  int64_t number;
};

// The row the queue's last flush that touched a row of the rectangle
// leaves current: the highest that flush's stamps reach. A flush takes
// kStampsPerFlush stamps (the last one fewer); that flush holds the walk's
// last stamp to reach a row, so of every unit it holds a part of, it holds
// the unit's last stamps (any after that reach no row).
int64_t LineBufferRow(const ParallelCrackWalk& walk) {
  const int64_t units = WalkUnits(walk.shape);
  int64_t before = 0, lastReaching = 0;  // stamps before a unit; the walk's last reaching stamp
  for (int64_t unit = 0; unit < units; ++unit) {
    const UnitTally& tally = walk.tallies[unit];
    if (tally.lastReaching) lastReaching = before + tally.lastReaching;
    before += tally.stamps;
  }
  if (lastReaching == 0) return walk.map->top;  // current since the crack map's creation
  const int64_t flushFirst = (lastReaching - 1) / kStampsPerFlush * kStampsPerFlush + 1;
  int64_t reach = -1;
  before = 0;
  for (int64_t unit = 0; unit < units && before < lastReaching; ++unit) {
    const UnitTally& tally = walk.tallies[unit];
    before += tally.stamps;
    if (before < flushFirst || tally.stamps == 0) continue;
    const int64_t first = flushFirst - (before - tally.stamps);  // within the unit, from 1
    int64_t unitReach = ReachFrom(tally, first < 1 ? 1 : first);
    if (unitReach == -2)
      unitReach = UnitReach(*walk.map, walk.shape, walk.chance, unit, walk.unitStates[unit], first) - walk.map->top;
    reach = unitReach > reach ? unitReach : reach;
  }
  return walk.map->top + reach;
}

// Units [first, end) of a phase's item, `perItem` to an item.
struct UnitRange {
  int64_t first, end;
};
UnitRange RangeOf(int64_t item, int64_t perItem, int64_t units) {
  const int64_t first = item * perItem;
  return {first, first + perItem < units ? first + perItem : units};
}

void StampUnits(ParallelCrackWalk& walk, bool bands, UnitRange range) {
  const CrackWalkShape& shape = walk.shape;
  for (int64_t i = range.first; i < range.end; ++i) {
    const int64_t unit = bands ? i : shape.rowBands + i;
    if (bands) {
      const UnitTarget target = {walk.map, BandEdge(walk, i), nullptr};
      StampRowBand(target, shape, walk.chance, i, walk.unitStates[unit], walk.tallies[unit]);
    } else {
      const UnitTarget target = {walk.map, nullptr, BatchEdge(walk, i)};
      StampBatch(target, shape, walk.chance, i, walk.unitStates[unit], walk.tallies[unit]);
    }
  }
  walk.unitsStamped.fetch_add(range.end - range.first);
}

void DoWalkItem(ParallelCrackWalk& walk, int phase, int64_t item) {
  const CrackWalkShape& shape = walk.shape;
  switch (phase) {
    case kCountPhase:
      walk.chunkCounts[item] = CountPrePassChunk(StateAfterSteps(walk.seed, item * walk.chunkBlocks * 64),
                                                 walk.chunkBlocks, FastestPrePassForm());
      return;
    case kLocatePhase:
      if (walk.chunks == 1)
        RunPrePass(walk);
      else
        LocateInChunk(walk, item);
      return;
    case kBandPhase: StampUnits(walk, true, RangeOf(item, walk.bandsPerItem, shape.rowBands)); return;
    case kBandMergePhase: {
      // Edges of the bands after the first.
      const UnitRange range = RangeOf(item, walk.bandsPerItem, shape.rowBands - 1);
      for (int64_t band = range.first + 1; band <= range.end; ++band)
        MergeBandEdge(*walk.map, shape, band, BandEdge(walk, band));
      return;
    }
    case kBatchPhase: StampUnits(walk, false, RangeOf(item, walk.batchesPerItem, shape.batches)); return;
    default: {
      if (item + 1 == walk.items[kLastPhase]) {
        walk.map->lineBufferRow = LineBufferRow(walk);
        return;
      }
      const UnitRange range = RangeOf(item, walk.batchesPerItem, shape.batches - 1);
      for (int64_t batch = range.first + 1; batch <= range.end; ++batch)
        MergeBatchEdge(*walk.map, shape, batch, BatchEdge(walk, batch));
      return;
    }
  }
}

bool PhaseDone(const ParallelCrackWalk& walk, int phase) {
  return walk.itemsDone[phase].load() == walk.items[phase];
}

// Whether item `item` of `phase` may start: the phase before is done, and
// a unit's state is known.
bool ItemOpen(const ParallelCrackWalk& walk, int phase, int64_t item) {
  if (phase == kLocatePhase) return PhaseDone(walk, kCountPhase);
  for (int before = kBandPhase; before < phase; ++before)
    if (!PhaseDone(walk, before)) return false;
  // An item's states are known once its last unit's is.
  if (phase == kBandPhase)
    return RangeOf(item, walk.bandsPerItem, walk.shape.rowBands).end <= walk.statesKnown.load();
  if (phase == kBatchPhase)
    return walk.shape.rowBands + RangeOf(item, walk.batchesPerItem, walk.shape.batches).end <= walk.statesKnown.load();
  return true;
}

// The first phase with an item not yet taken, or kWalkPhases.
int OpenPhase(const ParallelCrackWalk& walk) {
  for (int phase = 0; phase < kWalkPhases; ++phase)
    if (walk.nextItem[phase].load() < walk.items[phase]) return phase;
  return kWalkPhases;
}

}  // namespace

void SetSmallestParallelWalkForTesting(int64_t advances) {
  smallestParallelWalk.store(advances >= 0 ? advances : static_cast<int64_t>(kSmallestParallelWalk));
}

void SetPrePassChunkStepsForTesting(int64_t steps) { prePassChunkSteps.store(steps > 0 ? steps : 0); }

bool WorthWalkingInParallel(const CrackWalkShape& shape) {
  return WalkAdvances(shape) >= static_cast<uint64_t>(smallestParallelWalk.load());
}

bool CreateParallelWalk(ParallelCrackWalk& walk, MemoryCrackMap& map, const CrackWalkShape& shape,
                        const int32_t* chance, int32_t seed) {
  const int64_t units = WalkUnits(shape);
  const uint64_t bandBytes = static_cast<uint64_t>(shape.rowBands - 1) * 4 * static_cast<uint64_t>(map.stride);
  const uint64_t batchBytes = static_cast<uint64_t>(shape.batches - 1) * 4 * static_cast<uint64_t>(shape.lines + 4);
  const uint64_t unitBytes = static_cast<uint64_t>(units) * (sizeof(uint32_t) + sizeof(UnitTally));
  if (bandBytes > 0x7ffffff0u || batchBytes > 0x7ffffff0u || unitBytes > 0x7ffffff0u) return false;
  walk.map = &map;
  walk.shape = shape;
  walk.chance = chance;
  walk.seed = seed;
  walk.unitStates = static_cast<uint32_t*>(AllocBlock(static_cast<uint32_t>(units * sizeof(uint32_t))));
  walk.tallies = static_cast<UnitTally*>(AllocBlock(static_cast<uint32_t>(units * sizeof(UnitTally))));
  walk.bandEdges = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(bandBytes ? bandBytes : 1)));
  walk.batchEdges = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(batchBytes ? batchBytes : 1)));
  if (!walk.unitStates || !walk.tallies || !walk.bandEdges || !walk.batchEdges) {
    DestroyParallelWalk(walk);
    return false;
  }
  std::memset(walk.bandEdges, kCodeNoCrack, static_cast<size_t>(bandBytes));
  std::memset(walk.batchEdges, kCodeNoCrack, static_cast<size_t>(batchBytes));
  walk.bandsPerItem = UnitsPerItem(static_cast<uint64_t>(shape.cracksPerBand) * static_cast<uint64_t>(shape.width));
  walk.batchesPerItem = UnitsPerItem(static_cast<uint64_t>(CracksInBatch(shape, 0)) *
                                     static_cast<uint64_t>(shape.lines - 1));
  const auto itemsFor = [](int64_t units, int64_t perItem) { return (units + perItem - 1) / perItem; };
  SetPrePassChunks(walk);
  const int64_t items[kWalkPhases] = {walk.chunks - 1, walk.chunks, itemsFor(shape.rowBands, walk.bandsPerItem),
                                      itemsFor(shape.rowBands - 1, walk.bandsPerItem),
                                      itemsFor(shape.batches, walk.batchesPerItem),
                                      itemsFor(shape.batches - 1, walk.batchesPerItem) + 1};
  for (int phase = 0; phase < kWalkPhases; ++phase) {
    walk.items[phase] = items[phase];
    walk.nextItem[phase].store(0);
    walk.itemsDone[phase].store(0);
  }
  walk.statesKnown.store(0);
  walk.unitsStamped.store(0);
  walk.chunksLocated.store(0);
  walk.wake = [](void*) {};
  walk.wakeArgument = nullptr;
  return true;
}

void DestroyParallelWalk(ParallelCrackWalk& walk) {
  FreeBlock(walk.unitStates);
  FreeBlock(walk.tallies);
  FreeBlock(walk.bandEdges);
  FreeBlock(walk.batchEdges);
  walk.unitStates = nullptr;
  walk.tallies = nullptr;
  walk.bandEdges = nullptr;
  walk.batchEdges = nullptr;
}

bool TakeWalkItem(ParallelCrackWalk& walk) {
  const int phase = OpenPhase(walk);
  if (phase == kWalkPhases) return false;
  int64_t item = walk.nextItem[phase].load();
  if (item >= walk.items[phase] || !ItemOpen(walk, phase, item)) return false;
  if (!walk.nextItem[phase].compare_exchange_strong(item, item + 1)) return true;  // another took it: look again
  DoWalkItem(walk, phase, item);
  if (walk.itemsDone[phase].fetch_add(1) + 1 == walk.items[phase] || phase == kBandPhase || phase == kBatchPhase)
    walk.wake(walk.wakeArgument);
  return true;
}

bool WalkItemOpen(const ParallelCrackWalk& walk) {
  const int phase = OpenPhase(walk);
  if (phase == kWalkPhases) return false;
  const int64_t item = walk.nextItem[phase].load();
  return item < walk.items[phase] && ItemOpen(walk, phase, item);
}

bool ParallelWalkDone(const ParallelCrackWalk& walk) { return PhaseDone(walk, kLastPhase); }

void WalkInParallelForm(ParallelCrackWalk& walk) {
  while (TakeWalkItem(walk)) {
  }
}
