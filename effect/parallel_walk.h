// The crack walk on several threads, with the same crack map as the walk on
// one: a pre-pass finds the generator's state where every unit starts,
// then the bands are stamped side by side, then the batches. Private to
// effect/; its words (advance, mark, strip, lead, edge, zone, tally, trail)
// are in docs/internals.md, "The crack walk and its words".
//
// It rests on this: whether a step goes back depends only on the forward
// draw and on whether the crack is at its front, so counting advances over
// the forward draws alone finds where every unit begins.
#pragma once

#include <atomic>
#include <cstdint>

#include "effect/memory_crack_map.h"
#include "effect/walk_geometry.h"
#include "platform/platform.h"

// ---- Draws as the walks use them, without division ----
// For a draw r (0..32767) the low 32 bits of r * ceil(2^32 / d) order like
// r mod d: exact for these d and r (the tests try every r).
enum : uint32_t {
  kHundredthsFactor = 42949673u,  // ceil(2^32 / 100)
  kThousandthsFactor = 4294968u,  // ceil(2^32 / 1000)
  kLowLimit = kLowHundredths * kHundredthsFactor,
  kHighLimit = (kHighHundredth + 1) * kHundredthsFactor,
};
inline bool DrawIsLow(uint32_t r) { return r * kHundredthsFactor < kLowLimit; }
inline bool DrawIsHigh(uint32_t r) { return r * kHundredthsFactor >= kHighLimit; }
// DrawFlagsOfHundredth(r mod 100).
inline uint32_t DrawFlags(uint32_t r) { return DrawIsLow(r) * kDrawLow | DrawIsHigh(r) * kDrawHigh; }
// chance > r mod 1000 (chance 0..999) is r * kThousandthsFactor < StampLimit(chance).
inline uint32_t StampLimit(int32_t chance) {
  return chance > 0 ? static_cast<uint32_t>(chance < 999 ? chance : 999) * kThousandthsFactor : 0u;
}

// ---- The pre-pass ----

enum PrePassForm { kPrePassScalar, kPrePassSse2, kPrePassAvx2, kPrePassSimd128, kPrePassForms };
// Whether this build and processor run the form; the scalar one always.
bool PrePassFormRuns(PrePassForm form);
// The fastest form that runs here.
PrePassForm FastestPrePassForm();
// Bit k set when the forward draw of step k (counted from `state`, 64 steps)
// is low, by the given form.
uint64_t ForwardBackFlags(uint32_t state, PrePassForm form);

// A scan over the walk's steps from the seed, counting advances.
struct PrePassScan {
  uint32_t state;
  int32_t forced;     // the next step is a forced step forward
  uint64_t advances;  // counted so far
  int64_t steps;
  PrePassForm form;
};
void StartPrePassScan(PrePassScan& scan, int32_t seed, PrePassForm form);
// Moves the scan to just after advance number `target` (counted from 1;
// none for 0) and gives the generator's state there; `target` never below
// the advances already counted.
uint32_t ScanToAdvance(PrePassScan& scan, uint64_t target);

// The pre-pass in chunks, for forms too slow to run ahead of the stamping
// on one thread: each chunk of steps counts its advances for both ways it
// may begin (its first step free or forced), then a prefix over the chunks
// gives each its true start, from which it finds the units that begin in
// it.
uint32_t StateAfterSteps(int32_t seed, uint64_t steps);
struct PrePassChunk {
  uint64_t advances[2];    // by the first step being free (0) or forced (1)
  int32_t forcedAfter[2];  // whether the step after the chunk is forced, alike
};
// A chunk of `blocks` times 64 steps from `state`.
PrePassChunk CountPrePassChunk(uint32_t state, int64_t blocks, PrePassForm form);

// ---- Stamping one unit on its own ----

// A unit's tally for the flush bookkeeping. Only a unit's last stamps can
// fall in the last flush that touches a row, so the trail keeps the rows
// they reach: from stamp from[i] on, none reaches below reach[i] (the last
// such i); none at all after from[0]. `breaks` -1: not kept, walked again
// when needed.
enum { kReachBreaks = 4, kReachTrail = 1024 };
struct UnitTally {
  int64_t stamps;
  int64_t lastReaching;  // the last stamp within a row of the rectangle, 0 for none
  int32_t breaks;
  int32_t reach[kReachBreaks];
  int64_t from[kReachBreaks];
};
// The highest row (from the top) that the unit's stamps from number
// `number` on reach, -1 for none, or -2 when the tally does not know.
int64_t ReachFrom(const UnitTally& tally, int64_t number);

// Where a unit's stamps go: the map, but the edges it shares with the unit
// before in buffers of its own (127 at first, merged once both are
// stamped): a band's kSideEdge rows from y0 - kSideReach, the map's stride
// a row; a batch's kSideEdge columns from x0 - kSideReach, for every row of
// the map; a piece's kFrontEdge rows from PieceEdgeTop, BatchRowEdgeWidth
// columns from x0 - kSideReach.
struct UnitTarget {
  const MemoryCrackMap* map;
  uint8_t* bandEdge;   // none for the first band
  uint8_t* batchEdge;  // none for the first batch
  uint8_t* rowEdge;    // none for a whole batch or its first piece
};
void StampRowBand(const UnitTarget& target, const CrackWalkShape& shape, const int32_t* chance, int64_t band,
                  uint32_t state, UnitTally& tally);
void StampBatch(const UnitTarget& target, const CrackWalkShape& shape, const int32_t* chance, int64_t batch,
                uint32_t state, UnitTally& tally);
// The highest row that the unit's stamps from number `first` (from 1) on
// reach inside the rectangle, or top - 1, by walking it again; nothing is
// stamped.
int64_t UnitReach(const MemoryCrackMap& map, const CrackWalkShape& shape, const int32_t* chance, int64_t unit,
                  uint32_t state, int64_t first);
// A shared edge merged into the map: a crack if either holds one, else the
// earlier unit's code unless 127, else the later one's.
// A band's edge over the bytes [first, end) of its rows (0 .. the map's
// stride: the left margin's first to the right margin's last).
void MergeBandEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t band, const uint8_t* edge,
                   int64_t first, int64_t end);
void MergeBatchEdge(const MemoryCrackMap& map, const CrackWalkShape& shape, int64_t batch, const uint8_t* edge);

// ---- Units split further: a band by columns, a batch by lines ----
// Where the walk has few units, bands go in strips and batches in pieces.
// Each first walks its lead (`leadIn` columns or lines) with every sideways
// position at once, from the state the pre-pass marked; where they have
// not met by its end, from the lead before (at worst the crack's start).

struct WalkSplit {
  int64_t strips, stripColumns;  // a band's strips and their width (the last may be narrower)
  int64_t pieces, pieceLines;    // a batch's pieces of its lines 1 .. lines - 1
  int64_t leadIn;
};
WalkSplit WalkSplitOf(const CrackWalkShape& shape);
// The tests and the fuzzer split every band into strips of `stripColumns`
// (4 or more) and every batch into pieces of `pieceLines` (4 or more), with
// the given lead (0: every strip and piece walks its cracks from their
// start); 0 and -1 go back to the defaults.
void SetWalkSplitForTesting(int64_t stripColumns, int64_t pieceLines, int64_t leadIn);
// Bytes of a split walk's records beyond an unsplit one's.
uint64_t WalkSplitBytes(const CrackWalkShape& shape);
// Bytes of all the records CreateParallelWalk takes for `shape`.
uint64_t WalkRecordBytes(const CrackWalkShape& shape);

inline int64_t StripFirstColumn(const WalkSplit& split, int64_t strip) { return strip * split.stripColumns; }
inline int64_t StripLeadColumn(const WalkSplit& split, int64_t strip) {
  const int64_t lead = StripFirstColumn(split, strip) - split.leadIn;
  return strip == 0 || lead < 0 ? 0 : lead;
}
inline int64_t PieceFirstLine(const WalkSplit& split, int64_t piece) { return 1 + piece * split.pieceLines; }
inline int64_t PieceLeadLine(const WalkSplit& split, int64_t piece) {
  const int64_t lead = PieceFirstLine(split, piece) - split.leadIn;
  return piece == 0 || lead < 1 ? 1 : lead;
}
// The first of the kFrontEdge rows a piece shares with the piece before:
// at its start its cracks stand on the line before its first.
inline int64_t PieceEdgeTop(const WalkSplit& split, int64_t piece) {
  return PieceFirstLine(split, piece) - 1 - kFrontReach;
}
// A piece's row edge spans the batch's columns and those it shares with
// the batches on either side.
inline int64_t BatchRowEdgeWidth(const CrackWalkShape& shape) {
  return static_cast<int64_t>(shape.bandsPerBatch) * shape.spacing + kSideEdge;
}

// A strip's stamps per crack of its band: how many, and the number of the
// last whose row lies within a row of the rectangle (0 for none).
struct StripTally {
  int64_t stamps, lastReaching;
};
// The zones of a boundary of strips at column c: kFrontEdge columns from
// c - kFrontReach, kCrackLines rows about each crack, per crack the earlier
// strip's and then the later's, merged in walk order.
enum { kZoneBytes = kCrackLines * kFrontEdge, kZonePairBytes = 2 * kZoneBytes };
// Strip `strip` of band `band`: `states` the band's crack entries (crack k,
// strip j at k * strips + j), `left` the zones of its first column, `right`
// those after its last (none at the band's ends), a tally per crack.
void StampStrip(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split,
                const int32_t* chance, int64_t band, int64_t strip, const uint32_t* states, uint8_t* left,
                uint8_t* right, StripTally* tallies);
// The band's zones (`zones`: boundary after boundary, each crack's pair) into
// the band's rows, and its tally from its strips' (strip after strip, a
// tally per crack); a split band's tally does not keep its last stamps'
// reach (walked again when needed).
void MergeStripZones(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split, int64_t band,
                     const uint8_t* zones);
UnitTally BandTallyOfStrips(const CrackWalkShape& shape, const WalkSplit& split, const StripTally* tallies);
// Piece `piece` of batch `batch`: `states` the batch's piece entries.
void StampBatchPiece(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split,
                     const int32_t* chance, int64_t batch, int64_t piece, const uint32_t* states, UnitTally& tally);
// A piece's row edge into the batch's columns: the map, or the batch's
// edge for the columns it shares with the batch before.
void MergeRowEdge(const UnitTarget& target, const CrackWalkShape& shape, const WalkSplit& split, int64_t batch,
                  int64_t piece);
UnitTally BatchTallyOfPieces(const UnitTally* tallies, int64_t pieces);

// ---- The walk as items for a run's threads ----

// The pre-pass in one item (which publishes each state as it finds it),
// or counted and then located chunk by chunk.
// The zone phases merge what a split unit's strips or pieces share.
enum WalkPhase {
  kCountPhase,
  kLocatePhase,
  kBandPhase,
  kBandZonePhase,
  kBandMergePhase,
  kBatchPhase,
  kBatchZonePhase,
  kLastPhase,
  kWalkPhases
};
enum { kMaxPrePassChunks = 256 };

struct ParallelCrackWalk {
  MemoryCrackMap* map;
  CrackWalkShape shape;
  const int32_t* chance;
  int32_t seed;
  WalkSplit split;
  // Where the pre-pass finds a state, in walk order: a band's start, or in a
  // split band where each crack enters each strip; a batch's start, or where
  // it enters each piece.
  int64_t bandMarks, marks;
  uint32_t* markStates;       // per mark
  UnitTally* tallies;         // per unit
  uint8_t* bandEdges;         // per band after the first
  uint8_t* batchEdges;        // per batch after the first
  StripTally* stripTallies;   // split bands: per strip and crack
  uint8_t* stripZones;        // split bands: per boundary of strips and crack
  UnitTally* pieceTallies;    // split batches: per piece
  uint8_t* rowEdges;          // split batches: per piece after a batch's first
  // Bands and batches an item takes, so that no item is much shorter than
  // the cost of taking it.
  int64_t bandsPerItem, batchesPerItem;
  int64_t items[kWalkPhases];
  int64_t chunks;       // of the pre-pass; 1: in one item
  int64_t chunkBlocks;  // 64 steps each; the last chunk runs on to the end
  PrePassChunk chunkCounts[kMaxPrePassChunks];
  std::atomic<int64_t> chunksLocated;
  // Called when items may have opened for threads that wait.
  void (*wake)(void* argument);
  void* wakeArgument;
  std::atomic<int64_t> statesKnown;  // marks
  std::atomic<int64_t> nextItem[kWalkPhases];
  std::atomic<int64_t> itemsDone[kWalkPhases];
  std::atomic<int64_t> unitsStamped;
  // Units stamped: all but for a stop's re-stamping, which stamps those
  // before its tail and needs no line-buffer row.
  int64_t stampUnits;
};

// Walks below this many advances stay on one thread: starting threads
// costs more than they save.
enum : int64_t { kSmallestParallelWalk = 100000 };
// The tests and the fuzzer make every walk parallel with 0; negative goes
// back to the default.
void SetSmallestParallelWalkForTesting(int64_t advances);
// The pre-pass in chunks of about `steps` steps (0: in chunks only where
// the processor has no AVX2, one chunk for the walk otherwise).
void SetPrePassChunkStepsForTesting(int64_t steps);
bool WorthWalkingInParallel(const CrackWalkShape& shape);
int64_t SmallestParallelWalk();

// Sets the walk up over the map's rectangle (every code 127) from the seed;
// false when its memory can't be had (nothing kept).
bool CreateParallelWalk(ParallelCrackWalk& walk, MemoryCrackMap& map, const CrackWalkShape& shape,
                        const int32_t* chance, int32_t seed);
void DestroyParallelWalk(ParallelCrackWalk& walk);
// Does one item that is open: true when it did one.
bool TakeWalkItem(ParallelCrackWalk& walk);
bool WalkItemOpen(const ParallelCrackWalk& walk);
// Every item done: the map is whole and its line-buffer row known.
bool ParallelWalkDone(const ParallelCrackWalk& walk);
// The whole walk on the calling thread, for the tests.
void WalkInParallelForm(ParallelCrackWalk& walk);
// The walk on the calling thread and `threads` - 1 more (fewer when they
// can't be had).
void WalkOnThreads(ParallelCrackWalk& walk, int threads, RunSignal* signal);
// The whole walk into `map` (every code 127) that way, its records made and
// freed here: false when they can't be had (nothing walked).
bool WalkMapOnThreads(MemoryCrackMap& map, const CrackWalkShape& shape, const int32_t* chance, int32_t seed,
                      int threads, RunSignal* signal);
// A unit's start state, once the walk is done.
uint32_t ParallelWalkUnitState(const ParallelCrackWalk& walk, int64_t unit);
// Advances of the walk before unit `unit`.
uint64_t AdvancesBeforeUnit(const CrackWalkShape& shape, int64_t unit);

// A stop during placement (ReproducePlacementStop) worked out on `threads`
// threads: the units up to a tail of the walk before the stop are stamped
// by the parallel walk, the tail walked through the queue's flushes; where
// that can't tell the row left current (no flush in the tail after its
// first spans two rows), or the stop is near the walk's start, the whole
// walk is replayed on the calling thread. 0 (and nothing written) when its
// memory can't be had.
int ReproducePlacementStopOnThreads(FXEffectContext* context, MemoryCrackMap& map, const CrackPlacement& placement,
                                    int32_t stopReport, int64_t total, int32_t seed, int threads, RunSignal* signal);
// The tests make the tail of a stop's replay this many advances (0 back to
// the default), and count the stops re-stamped in parallel.
void SetStopTailForTesting(int64_t advances);
int64_t StopsReStampedForTesting();
