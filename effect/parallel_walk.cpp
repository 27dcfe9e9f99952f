// The parallel crack walk as items for a run's threads, in phases: the
// pre-pass (one item publishing each unit's start state as it finds it, or
// its chunks counted and then located), the bands of rows (each as soon as
// its state is known; a split band strip by strip), the merges of what a
// split band's strips share, of the rows bands share, the batches (a split
// one piece by piece), the merges of the rows a split batch's pieces share,
// and last the merges of the columns batches share beside the one item
// that finds the row the host's line buffer ends with.
#include <cstring>

#include "effect/parallel_walk.h"
#include "platform/platform.h"

namespace {

std::atomic<int64_t> smallestParallelWalk{kSmallestParallelWalk};

std::atomic<int64_t> prePassChunkSteps{0};

// Chunks of about 2^18 steps where the pre-pass has no AVX2, so that the
// threads share it.
void SetPrePassChunks(ParallelCrackWalk& walk) {
  const uint64_t steps = WalkAdvances(walk.shape) / 100 * 115 + 64;  // a little fewer than the walk's
  const int64_t asked = prePassChunkSteps.load();
  // A split walk's strips and pieces wait for their states far into the
  // walk: its pre-pass goes in chunks too.
  const bool split = walk.split.strips > 1 || walk.split.pieces > 1;
  uint64_t chunkSteps = FastestPrePassForm() == kPrePassAvx2 && !split ? steps : 1u << 18;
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

// Marks a band has, and the mark of crack `crack` entering strip `strip`
// of band `band`.
int64_t MarksPerBand(const ParallelCrackWalk& walk) {
  return walk.split.strips > 1 ? walk.shape.cracksPerBand * walk.split.strips : 1;
}
int64_t StripMark(const ParallelCrackWalk& walk, int64_t band, int64_t crack, int64_t strip) {
  return band * MarksPerBand(walk) + crack * walk.split.strips + strip;
}

// Advances before mark `mark`.
uint64_t MarkAdvance(const ParallelCrackWalk& walk, int64_t mark) {
  const CrackWalkShape& shape = walk.shape;
  if (mark < walk.bandMarks) {
    if (walk.split.strips == 1) return AdvancesBefore(shape, mark);
    const int64_t band = mark / MarksPerBand(walk), inBand = mark % MarksPerBand(walk);
    const int64_t crack = inBand / walk.split.strips, strip = inBand % walk.split.strips;
    return AdvancesBefore(shape, band) + static_cast<uint64_t>(crack) * static_cast<uint64_t>(shape.width) +
           static_cast<uint64_t>(StripLeadColumn(walk.split, strip));
  }
  const int64_t inBatches = mark - walk.bandMarks;
  const int64_t batch = inBatches / walk.split.pieces, piece = inBatches % walk.split.pieces;
  const uint64_t linesBefore = static_cast<uint64_t>(PieceLeadLine(walk.split, piece) - 1);
  return AdvancesBefore(shape, shape.rowBands + batch) +
         static_cast<uint64_t>(CracksInBatch(shape, batch)) * linesBefore;
}

// A unit's start state.
uint32_t UnitState(const ParallelCrackWalk& walk, int64_t unit) {
  if (unit < walk.shape.rowBands) return walk.markStates[unit * MarksPerBand(walk)];
  return walk.markStates[walk.bandMarks + (unit - walk.shape.rowBands) * walk.split.pieces];
}

// The first mark after `advances`.
int64_t FirstMarkAfter(const ParallelCrackWalk& walk, uint64_t advances) {
  int64_t low = 0, high = walk.marks;
  while (low < high) {
    const int64_t middle = low + (high - low) / 2;
    if (MarkAdvance(walk, middle) > advances)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

// The states of the marks in chunk `chunk`, from its true start.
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
  int64_t mark = chunk == 0 ? 0 : FirstMarkAfter(walk, before);
  for (; mark < walk.marks && MarkAdvance(walk, mark) <= end; ++mark)
    walk.markStates[mark] = ScanToAdvance(scan, MarkAdvance(walk, mark));
  if (walk.chunksLocated.fetch_add(1) + 1 == walk.chunks) walk.statesKnown.store(walk.marks);
}

void RunPrePass(ParallelCrackWalk& walk) {
  PrePassScan scan;
  StartPrePassScan(scan, walk.seed, FastestPrePassForm());
  for (int64_t mark = 0; mark < walk.marks; ++mark) {
    walk.markStates[mark] = ScanToAdvance(scan, MarkAdvance(walk, mark));
    walk.statesKnown.store(mark + 1);
    // Threads that found no state yet wait; later units mostly find theirs
    // known by the time a thread comes for them.
    if (mark % 16 == 0 || mark == walk.bandMarks || mark + 1 == walk.marks) walk.wake(walk.wakeArgument);
  }
}

uint8_t* BandEdge(const ParallelCrackWalk& walk, int64_t band) {
  return band == 0 ? nullptr : walk.bandEdges + static_cast<size_t>(band - 1) * kSideEdge * walk.map->stride;
}
uint8_t* BatchEdge(const ParallelCrackWalk& walk, int64_t batch) {
  const size_t rows = static_cast<size_t>(walk.shape.lines + 2 * kMemoryMapMargin);
  return batch == 0 ? nullptr : walk.batchEdges + static_cast<size_t>(batch - 1) * kSideEdge * rows;
}
// The zones of the boundary before strip `strip` of band `band`, none at
// the band's ends.
uint8_t* StripZones(const ParallelCrackWalk& walk, int64_t band, int64_t strip) {
  if (strip == 0 || strip == walk.split.strips) return nullptr;
  const int64_t boundary = band * (walk.split.strips - 1) + strip - 1;
  return walk.stripZones + static_cast<size_t>(boundary) * walk.shape.cracksPerBand * kZonePairBytes;
}
uint8_t* RowEdge(const ParallelCrackWalk& walk, int64_t batch, int64_t piece) {
  if (piece == 0) return nullptr;
  const int64_t edge = batch * (walk.split.pieces - 1) + piece - 1;
  return walk.rowEdges + static_cast<size_t>(edge) * kFrontEdge * BatchRowEdgeWidth(walk.shape);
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
      unitReach = UnitReach(*walk.map, walk.shape, walk.chance, unit, UnitState(walk, unit), first) - walk.map->top;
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
    if (unit >= walk.stampUnits) continue;
    if (bands) {
      const UnitTarget target = {walk.map, BandEdge(walk, i), nullptr, nullptr};
      StampRowBand(target, shape, walk.chance, i, UnitState(walk, unit), walk.tallies[unit]);
    } else {
      const UnitTarget target = {walk.map, nullptr, BatchEdge(walk, i), nullptr};
      StampBatch(target, shape, walk.chance, i, UnitState(walk, unit), walk.tallies[unit]);
    }
  }
  walk.unitsStamped.fetch_add(range.end - range.first);
}

// Strip `item % strips` of band `item / strips`, or piece `item % pieces`
// of batch `item / pieces`.
void StampSplitUnit(ParallelCrackWalk& walk, bool bands, int64_t item) {
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  const int64_t unit = bands ? item / split.strips : shape.rowBands + item / split.pieces;
  if (unit >= walk.stampUnits) return;
  if (bands) {
    const int64_t band = item / split.strips, strip = item % split.strips;
    const UnitTarget target = {walk.map, BandEdge(walk, band), nullptr, nullptr};
    StampStrip(target, shape, split, walk.chance, band, strip, walk.markStates + StripMark(walk, band, 0, 0),
               StripZones(walk, band, strip), StripZones(walk, band, strip + 1),
               walk.stripTallies + item * shape.cracksPerBand);
  } else {
    const int64_t batch = item / split.pieces, piece = item % split.pieces;
    const UnitTarget target = {walk.map, nullptr, BatchEdge(walk, batch), RowEdge(walk, batch, piece)};
    StampBatchPiece(target, shape, split, walk.chance, batch, piece,
                    walk.markStates + walk.bandMarks + batch * split.pieces, walk.pieceTallies[item]);
  }
}

// What a split unit's strips or pieces share, merged; the unit's tally.
void MergeSplitUnit(ParallelCrackWalk& walk, bool bands, int64_t unit) {
  const CrackWalkShape& shape = walk.shape;
  const WalkSplit& split = walk.split;
  if ((bands ? unit : shape.rowBands + unit) >= walk.stampUnits) return (void)walk.unitsStamped.fetch_add(1);
  if (bands) {
    const UnitTarget target = {walk.map, BandEdge(walk, unit), nullptr, nullptr};
    MergeStripZones(target, shape, split, unit, StripZones(walk, unit, 1));
    walk.tallies[unit] = BandTallyOfStrips(shape, split, walk.stripTallies + unit * split.strips * shape.cracksPerBand);
  } else {
    for (int64_t piece = 1; piece < split.pieces; ++piece) {
      const UnitTarget target = {walk.map, nullptr, BatchEdge(walk, unit), RowEdge(walk, unit, piece)};
      MergeRowEdge(target, shape, split, unit, piece);
    }
    walk.tallies[shape.rowBands + unit] = BatchTallyOfPieces(walk.pieceTallies + unit * split.pieces, split.pieces);
  }
  walk.unitsStamped.fetch_add(1);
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
    case kBandPhase:
      if (walk.split.strips > 1) return StampSplitUnit(walk, true, item);
      return StampUnits(walk, true, RangeOf(item, walk.bandsPerItem, shape.rowBands));
    case kBandZonePhase: return MergeSplitUnit(walk, true, item);
    case kBandMergePhase: {
      // Edges of the bands after the first; a split band's strip by strip.
      if (walk.split.strips > 1) {
        const int64_t band = 1 + item / walk.split.strips, strip = item % walk.split.strips;
        const int64_t first = strip == 0 ? 0 : StripFirstColumn(walk.split, strip) + kMemoryMapMargin;
        const int64_t end = strip + 1 == walk.split.strips ? walk.map->stride
                                                           : StripFirstColumn(walk.split, strip + 1) + kMemoryMapMargin;
        return MergeBandEdge(*walk.map, shape, band, BandEdge(walk, band), first, end);
      }
      const UnitRange range = RangeOf(item, walk.bandsPerItem, shape.rowBands - 1);
      for (int64_t band = range.first + 1; band <= range.end; ++band)
        MergeBandEdge(*walk.map, shape, band, BandEdge(walk, band), 0, walk.map->stride);
      return;
    }
    case kBatchPhase:
      if (walk.split.pieces > 1) return StampSplitUnit(walk, false, item);
      return StampUnits(walk, false, RangeOf(item, walk.batchesPerItem, shape.batches));
    case kBatchZonePhase: return MergeSplitUnit(walk, false, item);
    default: {
      if (item + 1 == walk.items[kLastPhase]) {
        if (walk.stampUnits == WalkUnits(shape)) walk.map->lineBufferRow = LineBufferRow(walk);
        return;
      }
      const UnitRange range = RangeOf(item, walk.batchesPerItem, shape.batches - 1);
      for (int64_t batch = range.first + 1; batch <= range.end; ++batch)
        MergeBatchEdge(*walk.map, shape, batch, BatchEdge(walk, batch));
      return;
    }
  }
}

// The marks an item of the band or batch phase needs known: up to its last
// unit's, or in a split band the last crack's entry into the strip.
int64_t MarksNeeded(const ParallelCrackWalk& walk, bool bands, int64_t item) {
  const CrackWalkShape& shape = walk.shape;
  if (bands && walk.split.strips > 1)
    return StripMark(walk, item / walk.split.strips, shape.cracksPerBand - 1, item % walk.split.strips) + 1;
  if (bands) return RangeOf(item, walk.bandsPerItem, shape.rowBands).end;
  if (walk.split.pieces > 1) return walk.bandMarks + item + 1;
  return walk.bandMarks + RangeOf(item, walk.batchesPerItem, shape.batches).end;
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
  if (phase == kBandPhase || phase == kBatchPhase)
    return MarksNeeded(walk, phase == kBandPhase, item) <= walk.statesKnown.load();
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


int64_t SmallestParallelWalk() { return smallestParallelWalk.load(); }

bool WorthWalkingInParallel(const CrackWalkShape& shape) {
  return WalkAdvances(shape) >= static_cast<uint64_t>(smallestParallelWalk.load());
}

namespace {

// The bytes of a walk's records.
struct WalkBytes {
  uint64_t bandEdges, batchEdges, units, marks, stripTallies, stripZones, pieceTallies, rowEdges;
  bool Fit() const {
    const uint64_t most = 0x7ffffff0u;
    return bandEdges <= most && batchEdges <= most && units <= most && marks <= most && stripTallies <= most &&
           stripZones <= most && pieceTallies <= most && rowEdges <= most;
  }
  uint64_t Total() const {
    return bandEdges + batchEdges + units + marks + stripTallies + stripZones + pieceTallies + rowEdges;
  }
};
WalkBytes WalkBytesOf(const CrackWalkShape& shape, const WalkSplit& split) {
  const uint64_t stride = static_cast<uint64_t>(shape.width + 2 * kMemoryMapMargin);
  const uint64_t bands = static_cast<uint64_t>(shape.rowBands), batches = static_cast<uint64_t>(shape.batches);
  const uint64_t cracks = static_cast<uint64_t>(shape.cracksPerBand);
  const uint64_t strips = static_cast<uint64_t>(split.strips), pieces = static_cast<uint64_t>(split.pieces);
  const uint64_t marksPerBand = strips > 1 ? cracks * strips : 1;
  WalkBytes bytes;
  bytes.bandEdges = (bands - 1) * kSideEdge * stride;
  bytes.batchEdges = (batches - 1) * kSideEdge * static_cast<uint64_t>(shape.lines + 2 * kMemoryMapMargin);
  bytes.units = (bands + batches) * sizeof(UnitTally);
  bytes.marks = (bands * marksPerBand + batches * pieces) * sizeof(uint32_t);
  bytes.stripTallies = strips > 1 ? bands * strips * cracks * sizeof(StripTally) : 0;
  bytes.stripZones = bands * (strips - 1) * cracks * kZonePairBytes;
  bytes.pieceTallies = pieces > 1 ? batches * pieces * sizeof(UnitTally) : 0;
  bytes.rowEdges = batches * (pieces - 1) * kFrontEdge * static_cast<uint64_t>(BatchRowEdgeWidth(shape));
  return bytes;
}

template <typename T>
T* AllocRecords(uint64_t bytes) {
  return static_cast<T*>(AllocBlock(static_cast<uint32_t>(bytes ? bytes : 1)));
}

// Items of each phase; the split phases' from the split.
void SetWalkItems(ParallelCrackWalk& walk) {
  const CrackWalkShape& shape = walk.shape;
  const bool strips = walk.split.strips > 1, pieces = walk.split.pieces > 1;
  walk.bandsPerItem =
      strips ? 1 : UnitsPerItem(static_cast<uint64_t>(shape.cracksPerBand) * static_cast<uint64_t>(shape.width));
  walk.batchesPerItem = pieces ? 1
                               : UnitsPerItem(static_cast<uint64_t>(CracksInBatch(shape, 0)) *
                                              static_cast<uint64_t>(shape.lines - 1));
  const auto itemsFor = [](int64_t units, int64_t perItem) { return (units + perItem - 1) / perItem; };
  const int64_t bandItems = strips ? shape.rowBands * walk.split.strips : itemsFor(shape.rowBands, walk.bandsPerItem);
  const int64_t bandMergeItems =
      strips ? (shape.rowBands - 1) * walk.split.strips : itemsFor(shape.rowBands - 1, walk.bandsPerItem);
  const int64_t batchItems =
      pieces ? shape.batches * walk.split.pieces : itemsFor(shape.batches, walk.batchesPerItem);
  const int64_t items[kWalkPhases] = {walk.chunks - 1,  walk.chunks,
                                      bandItems,        strips ? shape.rowBands : 0,
                                      bandMergeItems,   batchItems,
                                      pieces ? shape.batches : 0,
                                      itemsFor(shape.batches - 1, walk.batchesPerItem) + 1};
  for (int phase = 0; phase < kWalkPhases; ++phase) {
    walk.items[phase] = items[phase];
    walk.nextItem[phase].store(0);
    walk.itemsDone[phase].store(0);
  }
}

}  // namespace

uint64_t WalkSplitBytes(const CrackWalkShape& shape) {
  const WalkSplit whole = {1, shape.width, 1, shape.lines - 1, 0};
  const WalkBytes split = WalkBytesOf(shape, WalkSplitOf(shape)), plain = WalkBytesOf(shape, whole);
  return split.marks - plain.marks + split.stripTallies + split.stripZones + split.pieceTallies + split.rowEdges;
}

uint64_t WalkRecordBytes(const CrackWalkShape& shape) { return WalkBytesOf(shape, WalkSplitOf(shape)).Total(); }

bool CreateParallelWalk(ParallelCrackWalk& walk, MemoryCrackMap& map, const CrackWalkShape& shape,
                        const int32_t* chance, int32_t seed) {
  walk.split = WalkSplitOf(shape);
  const WalkBytes bytes = WalkBytesOf(shape, walk.split);
  if (!bytes.Fit()) return false;
  walk.map = &map;
  walk.shape = shape;
  walk.chance = chance;
  walk.seed = seed;
  walk.bandMarks = shape.rowBands * (walk.split.strips > 1 ? shape.cracksPerBand * walk.split.strips : 1);
  walk.marks = walk.bandMarks + shape.batches * walk.split.pieces;
  walk.markStates = AllocRecords<uint32_t>(bytes.marks);
  walk.tallies = AllocRecords<UnitTally>(bytes.units);
  walk.bandEdges = AllocRecords<uint8_t>(bytes.bandEdges);
  walk.batchEdges = AllocRecords<uint8_t>(bytes.batchEdges);
  walk.stripTallies = AllocRecords<StripTally>(bytes.stripTallies);
  walk.stripZones = AllocRecords<uint8_t>(bytes.stripZones);
  walk.pieceTallies = AllocRecords<UnitTally>(bytes.pieceTallies);
  walk.rowEdges = AllocRecords<uint8_t>(bytes.rowEdges);
  if (!walk.markStates || !walk.tallies || !walk.bandEdges || !walk.batchEdges || !walk.stripTallies ||
      !walk.stripZones || !walk.pieceTallies || !walk.rowEdges) {
    DestroyParallelWalk(walk);
    return false;
  }
  std::memset(walk.bandEdges, kCodeNoCrack, static_cast<size_t>(bytes.bandEdges));
  std::memset(walk.batchEdges, kCodeNoCrack, static_cast<size_t>(bytes.batchEdges));
  std::memset(walk.stripZones, kCodeNoCrack, static_cast<size_t>(bytes.stripZones));
  std::memset(walk.rowEdges, kCodeNoCrack, static_cast<size_t>(bytes.rowEdges));
  SetPrePassChunks(walk);
  SetWalkItems(walk);
  walk.statesKnown.store(0);
  walk.unitsStamped.store(0);
  walk.stampUnits = WalkUnits(shape);
  walk.chunksLocated.store(0);
  walk.wake = [](void*) {};
  walk.wakeArgument = nullptr;
  return true;
}

void DestroyParallelWalk(ParallelCrackWalk& walk) {
  void* records[] = {walk.markStates,  walk.tallies,     walk.bandEdges,    walk.batchEdges,
                     walk.stripTallies, walk.stripZones, walk.pieceTallies, walk.rowEdges};
  for (void* block : records) FreeBlock(block);
  walk.markStates = nullptr;
  walk.tallies = nullptr;
  walk.bandEdges = walk.batchEdges = walk.stripZones = walk.rowEdges = nullptr;
  walk.stripTallies = nullptr;
  walk.pieceTallies = nullptr;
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

uint32_t ParallelWalkUnitState(const ParallelCrackWalk& walk, int64_t unit) { return UnitState(walk, unit); }

uint64_t AdvancesBeforeUnit(const CrackWalkShape& shape, int64_t unit) { return AdvancesBefore(shape, unit); }

void WalkInParallelForm(ParallelCrackWalk& walk) {
  while (TakeWalkItem(walk)) {
  }
}
