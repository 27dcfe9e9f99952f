// The parallel path: the same bytes, result and progress reports as the
// reference path, with the crack map in the module's own memory and the
// work shared out to worker threads.
//
// Only the caller's thread talks to the host: it copies the source rows in
// (and asks the host for every CMYK luminance, once a pixel), fills the
// destination with code 127 as the crack map's creation does, makes every
// progress report and hands the shaded rows over in order, each after the
// report that precedes it. The workers walk the cracks from the start (in
// parallel, or one of them the whole walk when it is short), then take the
// luminance at the edges of every item and apply the relief in the source
// copy, and once the map is whole shade it in place. When the caller's
// thread has nothing to wait for it does the same work itself; with no
// worker at all it walks the cracks with the host's own answers, and the
// run stays on its thread.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "effect/band_luminance.h"
#include "effect/crack_walks.h"
#include "effect/row_work.h"
#include "effect/parallel_walk.h"
#include "effect/run_paths.h"
#include "effect/working_tables.h"
#include "parms/parms.h"
#include "platform/platform.h"

namespace {

enum Stage { kEdgeStage, kReliefStage, kShadingStage, kStages };

enum : int64_t { kSmallestThreadedRun = 65536 };  // pixels

std::atomic<int64_t> chunkColumnsForTesting{0};

// Who walks the cracks: the workers unit by unit, one worker all of it, or
// the caller's thread reporting to the host as it goes.
enum WalkWay { kWalkInParallel, kWalkWhole, kWalkOnCaller };

struct ParallelRun {
  HostRect rect;
  int64_t width, lines;
  int32_t bytesPerPixel;
  bool relief;         // the rectangle has inner pixels
  uint8_t* pixels;     // the source rows, then relief, then the shaded rows
  BandLuminance luminance;  // when `relief`
  MemoryCrackMap map;
  const ShadeTables* shades;
  ReliefRowOperator reliefRow;
  WorkPlan plan;
  uint8_t* scratch;  // per thread: ReliefScratchBytes
  int32_t threads;   // the caller's and the workers'

  CrackWalkShape shape;
  WalkWay walkWay;
  ParallelCrackWalk walk;  // kWalkInParallel
  const CrackPlacement* placement;
  std::atomic<int32_t> walkOpen;
  std::atomic<int32_t> wholeWalkTaken;
  std::atomic<int64_t> reportsReached;  // kWalkWhole: the reports its walk came to
  std::atomic<int32_t> wholeWalkEnded;

  // With workers, the first work: the map filled and every page of the
  // source copy touched on all threads, in pieces, before the walk and the
  // copy start (a fresh page faults on its first write, and the caller's
  // copy is the run's critical path).
  int64_t prepareItems;
  uint32_t mapBytes;
  std::atomic<int64_t> nextPrepareItem;
  std::atomic<int64_t> prepareItemsDone;

  std::atomic<int64_t> nextItem[kStages];
  std::atomic<int64_t> itemsDone[kStages];
  std::atomic<int32_t>* chunksShaded;  // per band
  std::atomic<int32_t> sourceReady;
  std::atomic<int32_t> mapReady;
  std::atomic<int32_t> stopping;
  std::atomic<int32_t> nextScratch;
  std::atomic<int32_t> workersWaiting;  // on `signal`
  std::atomic<int32_t> callerWaiting;   // on `callerSignal`
  RunSignal* signal;
  RunSignal* callerSignal;  // apart, so that the walk's reports wake the caller alone
};

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

WorkPlan PlanWork(int64_t width, int64_t lines, int32_t threads) {
  WorkPlan plan;
  // Enough bands for every thread to take several, at most 16 rows each; a
  // chunk stays small enough for wide rows to spread over the threads too.
  plan.rowsPerBand = Max(1, Min(16, lines / (4 * static_cast<int64_t>(threads))));
  plan.bands = (lines + plan.rowsPerBand - 1) / plan.rowsPerBand;
  plan.chunkColumns = Max(64, 65536 / plan.rowsPerBand);
  if (chunkColumnsForTesting.load() > 0) plan.chunkColumns = chunkColumnsForTesting.load();
  plan.chunksPerBand = (width + plan.chunkColumns - 1) / plan.chunkColumns;
  plan.items = plan.bands * plan.chunksPerBand;
  return plan;
}

uint8_t* PixelRow(ParallelRun& run, int64_t row) {
  return run.pixels + static_cast<size_t>(row) * static_cast<size_t>(run.width) * run.bytesPerPixel;
}
uint8_t* PlaneRow(ParallelRun& run, int64_t row) {
  return run.luminance.plane + static_cast<size_t>(row) * static_cast<size_t>(run.width);
}

// ---- Waking ----

void WakeCaller(ParallelRun& run) {
  if (!run.callerWaiting.load()) return;
  LockRunSignal(run.callerSignal);
  WakeRunSignal(run.callerSignal);
  UnlockRunSignal(run.callerSignal);
}

// The workers that wait, and the caller's thread if it waits.
void Wake(ParallelRun& run) {
  if (run.workersWaiting.load()) {
    LockRunSignal(run.signal);
    WakeRunSignal(run.signal);
    UnlockRunSignal(run.signal);
  }
  WakeCaller(run);
}

void WakeRun(void* argument) { Wake(*static_cast<ParallelRun*>(argument)); }

// ---- The crack walk ----

// The whole walk's reports, published for the caller's thread, which
// passes them on to the host; a stop reaches the walk at its next report.
int ReachReport(void* argument, int, int) {
  ParallelRun& run = *static_cast<ParallelRun*>(argument);
  if (run.stopping.load()) return 1;
  run.reportsReached.fetch_add(1);
  WakeCaller(run);
  return 0;
}

void WalkWhole(ParallelRun& run) {
  int64_t done = 0;
  const int walked = PlaceCracksInMemoryMap(run.map, *run.placement, done, ProgressTotal(run.width, run.lines),
                                            ReachReport, &run);
  run.wholeWalkEnded.store(walked ? 1 : 2);
  Wake(run);
}

// One item of the walk when one is open: true when it did one.
bool TakeWalkWork(ParallelRun& run) {
  if (!run.walkOpen.load()) return false;
  if (run.walkWay == kWalkInParallel) return TakeWalkItem(run.walk);
  if (run.walkWay != kWalkWhole || run.wholeWalkTaken.load() || run.wholeWalkTaken.exchange(1)) return false;
  WalkWhole(run);
  return true;
}

bool WalkWorkOpen(const ParallelRun& run) {
  if (!run.walkOpen.load()) return false;
  if (run.walkWay == kWalkInParallel) return WalkItemOpen(run.walk);
  return run.walkWay == kWalkWhole && !run.wholeWalkTaken.load();
}

// The placement reports that may go to the host: report k once the walk
// reached it (a parallel walk: once k units are stamped).
int64_t ReportsReady(const ParallelRun& run) {
  if (run.walkWay == kWalkInParallel) return run.walk.unitsStamped.load() + 1;
  return run.reportsReached.load();
}

bool WalkEnded(const ParallelRun& run) {
  if (run.walkWay == kWalkInParallel) return ParallelWalkDone(run.walk);
  return run.wholeWalkEnded.load() != 0;
}

// ---- Preparing the memory ----

enum : int64_t { kPreparePieceBytes = int64_t{1} << 20, kPageBytes = 4096 };

int64_t PieceCount(int64_t bytes) { return (bytes + kPreparePieceBytes - 1) / kPreparePieceBytes; }
int64_t PixelBytes(const ParallelRun& run) { return run.width * run.lines * run.bytesPerPixel; }

void PrepareItem(ParallelRun& run, int64_t item) {
  const int64_t mapPieces = PieceCount(run.mapBytes);
  if (item < mapPieces) {
    const int64_t first = item * kPreparePieceBytes;
    const int64_t bytes = Min(kPreparePieceBytes, run.mapBytes - first);
    std::memset(run.map.codes + first, kCodeNoCrack, static_cast<size_t>(bytes));
    return;
  }
  // The copy overwrites every byte: one write a page is enough.
  const int64_t first = (item - mapPieces) * kPreparePieceBytes;
  const int64_t end = Min(first + kPreparePieceBytes, PixelBytes(run));
  for (int64_t at = first; at < end; at += kPageBytes) run.pixels[at] = 0;
}

bool Prepared(const ParallelRun& run) { return run.prepareItemsDone.load() == run.prepareItems; }

// One piece of the preparation when any is left: true when it did one. The
// last piece opens the walk.
bool TakePrepareItem(ParallelRun& run) {
  if (run.nextPrepareItem.load() >= run.prepareItems) return false;
  const int64_t item = run.nextPrepareItem.fetch_add(1);
  if (item >= run.prepareItems) return false;
  PrepareItem(run, item);
  if (run.prepareItemsDone.fetch_add(1) + 1 == run.prepareItems) {
    run.walkOpen.store(1);
    Wake(run);
  }
  return true;
}

// ---- The pixel work ----

void ShadeItem(ParallelRun& run, int64_t item) {
  const WorkPlan& plan = run.plan;
  const int64_t firstRow = item / plan.chunksPerBand * plan.rowsPerBand;
  const int64_t endRow = Min(firstRow + plan.rowsPerBand, run.lines);
  const int64_t first = item % plan.chunksPerBand * plan.chunkColumns;
  const int64_t end = Min(first + plan.chunkColumns, run.width);
  for (int64_t row = firstRow; row < endRow; ++row)
    ShadeRowByCodes(run.bytesPerPixel, *run.shades, MemoryCrackRow(run.map, run.map.top + row), PixelRow(run, row),
                    first, end);
}

void DoItem(ParallelRun& run, int stage, int64_t item, uint8_t* scratch) {
  if (stage == kEdgeStage)
    TakeEdgeLuminance(run.luminance, item);
  else if (stage == kReliefStage)
    ApplyReliefToItem(run.luminance, run.reliefRow, item, scratch);
  else
    ShadeItem(run, item);
}

// A stage's work may start once the stages before it are done (relief reads
// the luminance at the edges of its neighbours, taken before they change)
// and, for shading, the map is ready.
bool StageOpen(const ParallelRun& run, int stage) {
  if (!run.sourceReady.load()) return false;
  if (stage >= kReliefStage && run.itemsDone[kEdgeStage].load() < run.plan.items) return false;
  if (stage >= kShadingStage && (run.itemsDone[kReliefStage].load() < run.plan.items || !run.mapReady.load()))
    return false;
  return true;
}

void FinishItem(ParallelRun& run, int stage, int64_t item) {
  if (run.itemsDone[stage].fetch_add(1) + 1 == run.plan.items) Wake(run);  // the next stage opens
  if (stage == kShadingStage) {
    const int64_t band = item / run.plan.chunksPerBand;
    if (run.chunksShaded[band].fetch_add(1) + 1 == run.plan.chunksPerBand) WakeCaller(run);
  }
}

// The walk's work first (the shading waits for its map), then one item of
// the first stage that has any left and is open: true when it did one.
bool DoOneItem(ParallelRun& run, uint8_t* scratch) {
  if (TakePrepareItem(run) || TakeWalkWork(run)) return true;
  for (int stage = 0; stage < kStages; ++stage) {
    if (run.nextItem[stage].load() >= run.plan.items) continue;
    if (!StageOpen(run, stage)) return false;
    const int64_t item = run.nextItem[stage].fetch_add(1);
    if (item >= run.plan.items) continue;
    DoItem(run, stage, item, scratch);
    FinishItem(run, stage, item);
    return true;
  }
  return false;
}

uint8_t* ScratchOf(ParallelRun& run, int32_t slot) {
  return run.scratch + static_cast<size_t>(slot) * static_cast<size_t>(ReliefScratchBytes(run.plan));
}

// Whether there is work that may start now.
bool ItemOpen(const ParallelRun& run) {
  if (run.nextPrepareItem.load() < run.prepareItems || WalkWorkOpen(run)) return true;
  for (int stage = 0; stage < kStages; ++stage)
    if (run.nextItem[stage].load() < run.plan.items) return StageOpen(run, stage);
  return false;
}

bool AllTaken(const ParallelRun& run) {
  return run.nextItem[kShadingStage].load() >= run.plan.items && (run.walkOpen.load() && !WalkWorkOpen(run)) &&
         WalkEnded(run);
}

void WorkerBody(void* argument) {
  ParallelRun& run = *static_cast<ParallelRun*>(argument);
  uint8_t* scratch = ScratchOf(run, run.nextScratch.fetch_add(1));
  for (;;) {
    if (run.stopping.load()) return;
    if (DoOneItem(run, scratch)) continue;
    if (AllTaken(run)) return;
    LockRunSignal(run.signal);
    run.workersWaiting.fetch_add(1);
    while (!run.stopping.load() && !AllTaken(run) && !ItemOpen(run)) WaitRunSignal(run.signal);
    run.workersWaiting.fetch_sub(1);
    UnlockRunSignal(run.signal);
  }
}

// The caller's thread works or waits until `ready` holds.
template <class Ready>
void WorkUntil(ParallelRun& run, uint8_t* scratch, Ready ready) {
  while (!ready()) {
    if (DoOneItem(run, scratch)) continue;
    LockRunSignal(run.callerSignal);
    run.callerWaiting.store(1);
    if (!ready() && !ItemOpen(run)) WaitRunSignal(run.callerSignal);
    run.callerWaiting.store(0);
    UnlockRunSignal(run.callerSignal);
  }
}

struct Workers {
  WorkerThread threads[kMaxEffectThreads];
  int32_t count;
};

void StartWorkers(ParallelRun& run, Workers& workers, int32_t count) {
  workers.count = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!StartWorkerThread(&workers.threads[workers.count], WorkerBody, &run)) break;
    ++workers.count;
  }
}

void StopWorkers(ParallelRun& run, Workers& workers) {
  run.stopping.store(1);
  LockRunSignal(run.signal);
  WakeRunSignal(run.signal);
  UnlockRunSignal(run.signal);
  for (int32_t i = 0; i < workers.count; ++i) JoinWorkerThread(&workers.threads[i]);
  workers.count = 0;
}

// ---- Memory ----

uint32_t BlockBytes(uint64_t bytes) { return bytes == 0 || bytes > 0xfffffff0u ? 0 : static_cast<uint32_t>(bytes); }

// What a run over `width` x `lines` allocates, block by block.
struct RunMemorySizes {
  uint64_t pixels, luminance, codes, scratch, bands, row;
};

RunMemorySizes SizesOf(int64_t width, int64_t lines, int32_t bytesPerPixel, const WorkPlan& plan, int32_t threads) {
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(lines);
  const bool relief = width >= 3 && lines >= 3;
  RunMemorySizes sizes;
  sizes.pixels = pixels * bytesPerPixel;
  sizes.luminance = !relief ? 1 : bytesPerPixel == 4 ? pixels : BandEdgeBytes(plan, width);
  sizes.codes = MemoryCrackMapSize(width, lines);
  sizes.scratch = static_cast<uint64_t>(threads) * ReliefScratchBytes(plan);
  sizes.bands = sizeof(std::atomic<int32_t>) * static_cast<uint64_t>(plan.bands);
  sizes.row = static_cast<uint64_t>(width) * bytesPerPixel;
  return sizes;
}

// The module's memory for a run: none of it, or all.
struct RunMemory {
  uint8_t* pixels;
  uint8_t* luminance;
  uint8_t* codes;
  uint8_t* scratch;
  std::atomic<int32_t>* chunksShaded;
  uint8_t* filledRow;  // a destination row as the crack map's fill left it
};

void FreeRunMemory(RunMemory& memory) {
  FreeBlock(memory.pixels);
  FreeBlock(memory.luminance);
  FreeBlock(memory.codes);
  FreeBlock(memory.scratch);
  FreeBlock(memory.chunksShaded);
  FreeBlock(memory.filledRow);
  memory = RunMemory{};
}

bool AllocateRunMemory(const ParallelRun& run, RunMemory& memory) {
  memory = RunMemory{};
  const RunMemorySizes sizes = SizesOf(run.width, run.lines, run.bytesPerPixel, run.plan, run.threads);
  const uint32_t pixelBytes = BlockBytes(sizes.pixels);
  const uint32_t luminanceBytes = BlockBytes(sizes.luminance);
  const uint32_t codeBytes = MemoryCrackMapBytes(run.width, run.lines);
  const uint32_t scratchBytes = BlockBytes(sizes.scratch);
  const uint32_t bandBytes = BlockBytes(sizes.bands);
  const uint32_t rowBytes = BlockBytes(sizes.row);
  if (!pixelBytes || !luminanceBytes || !codeBytes || !scratchBytes || !bandBytes || !rowBytes) return false;
  memory.pixels = static_cast<uint8_t*>(AllocBlock(pixelBytes));
  memory.luminance = static_cast<uint8_t*>(AllocBlock(luminanceBytes));
  memory.codes = static_cast<uint8_t*>(AllocBlock(codeBytes));
  memory.scratch = static_cast<uint8_t*>(AllocBlock(scratchBytes));
  memory.chunksShaded = static_cast<std::atomic<int32_t>*>(AllocBlock(bandBytes));
  memory.filledRow = static_cast<uint8_t*>(AllocBlock(rowBytes));
  if (!memory.pixels || !memory.luminance || !memory.codes || !memory.scratch || !memory.chunksShaded ||
      !memory.filledRow) {
    FreeRunMemory(memory);
    return false;
  }
  for (int64_t b = 0; b < run.plan.bands; ++b) new (&memory.chunksShaded[b]) std::atomic<int32_t>(0);
  return true;
}

// Everything a run holds, given back in one place on every way out; the
// threads are stopped before it goes.
struct RunHoldings {
  ParallelRun* run = nullptr;  // constructed when not none
  bool walkMade = false;
  RunSignal* signal = nullptr;
  RunSignal* callerSignal = nullptr;
  RunMemory memory = {};

  ~RunHoldings() {
    if (walkMade) DestroyParallelWalk(run->walk);
    FreeRunMemory(memory);
    if (run) {
      run->~ParallelRun();
      FreeBlock(run);
    }
    DestroyRunSignal(signal);
    DestroyRunSignal(callerSignal);
  }
};

// ---- The host's side ----

// Copies every source row into module memory (CMYK: with the host's
// luminance of each pixel) and checks that the host gives every
// destination row: false when it refuses any.
bool CopySourceRows(FXEffectContext* context, ParallelRun& run) {
  const int width = static_cast<int>(run.width);
  const size_t rowBytes = static_cast<size_t>(run.width) * run.bytesPerPixel;
  for (int64_t row = 0; row < run.lines; ++row) {
    const int y = static_cast<int>(run.rect.top + row);
    int count = width;
    if (!context->dstFrame->BuildLine(run.rect.left, y, kLineRead, &count)) return false;
    count = width;
    const uint8_t* line = context->srcFrame->BuildLine(run.rect.left, y, kLineRead, &count);
    if (!line) return false;
    std::memcpy(PixelRow(run, row), line, rowBytes);
    if (run.relief && run.bytesPerPixel == 4) {
      uint8_t* luminance = PlaneRow(run, row);
      for (int64_t i = 0; i < run.width; ++i)
        luminance[i] = CMYKtoL(reinterpret_cast<_cmyk*>(const_cast<uint8_t*>(line + 4 * i)));
    }
  }
  return true;
}

// The destination as a stop during shading leaves it: rows from `row` on
// hold their crack codes.
void WriteCrackCodes(FXEffectContext* context, const ParallelRun& run, int64_t fromRow) {
  const int n = run.bytesPerPixel;
  for (int64_t row = fromRow; row < run.lines; ++row) {
    int count = static_cast<int>(run.width);
    uint8_t* line = context->dstFrame->BuildLine(run.rect.left, static_cast<int>(run.rect.top + row), kLineChange,
                                                 &count);
    if (!line) continue;
    const uint8_t* codes = MemoryCrackRow(run.map, run.map.top + row);
    for (int64_t i = 0; i < run.width; ++i) line[i * n] = codes[i];
  }
}

// A destination row the host no longer gives keeps its crack codes, as it
// does on the reference path, where they were written during placement;
// here they are written now, as that path would have written the row. The
// shaded pixels are no longer needed.
void WriteCodesOfRefusedRow(FXEffectContext* context, ParallelRun& run, const uint8_t* filledRow, int64_t row) {
  uint8_t* pixels = PixelRow(run, row);
  std::memcpy(pixels, filledRow, static_cast<size_t>(run.width) * run.bytesPerPixel);
  const uint8_t* codes = MemoryCrackRow(run.map, run.map.top + row);
  for (int64_t i = 0; i < run.width; ++i) pixels[i * run.bytesPerPixel] = codes[i];
  const int width = static_cast<int>(run.width);
  context->dstFrame->Write(run.rect.left, static_cast<int>(run.rect.top + row), width, pixels, width, 0);
}

bool BandShaded(ParallelRun& run, int64_t band) {
  return run.chunksShaded[band].load() == run.plan.chunksPerBand;
}

// ---- The run, step by step ----

// The run's record and memory; none when any of it can't be had.
ParallelRun* SetUpRun(FXEffectContext* context, const RunSetup& setup, RunHoldings& held) {
  ParallelRun* run = static_cast<ParallelRun*>(AllocBlock(sizeof(ParallelRun)));
  held.signal = CreateRunSignal();
  held.callerSignal = CreateRunSignal();
  if (!run || !held.signal || !held.callerSignal) {
    FreeBlock(run);
    return nullptr;
  }
  held.run = new (run) ParallelRun();
  run->rect = setup.rect;
  run->width = setup.width;
  run->lines = setup.lines;
  run->bytesPerPixel = context->bytesPerPixel;
  run->relief = run->width >= 3 && run->lines >= 3;
  run->shades = &setup.tables->shades;
  run->reliefRow = SelectReliefRowOperator(setup.settings.direction);
  run->shape = CrackWalkShapeOf(run->width, run->lines, setup.settings.crackSpacing);
  // A tiny run stays on the caller's thread: starting threads would cost
  // more than all its work.
  const bool tiny = !WorthWalkingInParallel(run->shape) && run->width * run->lines < kSmallestThreadedRun;
  run->threads = tiny ? 1 : EffectThreadCount();
  run->plan = PlanWork(run->width, run->lines, run->threads);
  run->signal = held.signal;
  run->callerSignal = held.callerSignal;
  if (!AllocateRunMemory(*run, held.memory)) return nullptr;
  run->pixels = held.memory.pixels;
  run->luminance = {run->plan, run->width, run->lines, run->bytesPerPixel, run->pixels, nullptr, nullptr, nullptr};
  if (run->bytesPerPixel == 4) {
    run->luminance.plane = held.memory.luminance;
  } else {
    run->luminance.rowEdges = held.memory.luminance;
    run->luminance.columnEdges = held.memory.luminance + 2 * static_cast<size_t>(run->plan.bands) * run->width;
  }
  run->scratch = held.memory.scratch;
  run->chunksShaded = held.memory.chunksShaded;
  const SideCodes sides = SideCodesFor(setup.settings.direction);
  run->mapBytes = MemoryCrackMapBytes(run->width, run->lines);
  if (run->threads > 1) {
    InitMemoryCrackMapUnfilled(run->map, held.memory.codes, setup.rect, sides);
    run->prepareItems = PieceCount(run->mapBytes) + PieceCount(PixelBytes(*run));
  } else {
    InitMemoryCrackMap(run->map, held.memory.codes, setup.rect, sides);
  }
  return run;
}

// Edge luminance (grey and RGB; the host gives CMYK's) and relief only
// where a pixel has all its neighbours.
void SkipStagesWithoutWork(ParallelRun& run) {
  const int64_t noWork = run.plan.items;
  if (!run.relief || run.bytesPerPixel == 4) {
    run.nextItem[kEdgeStage].store(noWork);
    run.itemsDone[kEdgeStage].store(noWork);
  }
  if (!run.relief) {
    run.nextItem[kReliefStage].store(noWork);
    run.itemsDone[kReliefStage].store(noWork);
  }
}

// Starts the workers and opens the walk to them: in parallel when it is
// long enough and its memory can be had, else whole on one worker, else
// (no worker) on the caller's thread.
void StartWalkAndWorkers(ParallelRun& run, const RunSetup& setup, RunHoldings& held, Workers& workers) {
  run.walkWay = run.threads < 2 ? kWalkOnCaller : kWalkWhole;
  if (run.walkWay == kWalkWhole && WorthWalkingInParallel(run.shape) &&
      CreateParallelWalk(run.walk, run.map, run.shape, setup.tables->crackChance, setup.seed)) {
    held.walkMade = true;
    run.walk.wake = WakeRun;
    run.walk.wakeArgument = &run;
    run.walkWay = kWalkInParallel;
  }
  StartWorkers(run, workers, run.threads - 1);
  if (workers.count == 0) run.walkWay = kWalkOnCaller;
  if (run.prepareItems > 0) return;  // the preparation's last piece opens it
  run.walkOpen.store(1);
  Wake(run);
}

// Passes the placement reports on to the host as the walk reaches them
// and waits for the whole map: the report the host stopped at, or -1.
int64_t RelayPlacementReports(FXEffectContext* context, ParallelRun& run, uint8_t* scratch) {
  const int64_t total = ProgressTotal(run.width, run.lines);
  for (int64_t k = 0; k < WalkUnits(run.shape); ++k) {
    WorkUntil(run, scratch, [&] { return ReportsReady(run) > k; });
    if (ReportProgress(context, Wrap32(PlacementDoneAtReport(run.shape, k)), Wrap32(total), 1)) return k;
  }
  WorkUntil(run, scratch, [&] { return WalkEnded(run); });
  return -1;
}

// The walk on the caller's thread, the host answering each report: the
// report it stopped at, or -1.
int64_t WalkOnCaller(FXEffectContext* context, ParallelRun& run) {
  struct HostReports {
    FXEffectContext* context;
    int64_t count;
    static int Report(void* argument, int done, int total) {
      HostReports& reports = *static_cast<HostReports*>(argument);
      ++reports.count;
      return ReportProgress(reports.context, done, total, 1);
    }
  } reports = {context, 0};
  int64_t done = 0;
  if (PlaceCracksInMemoryMap(run.map, *run.placement, done, ProgressTotal(run.width, run.lines), HostReports::Report,
                             &reports))
    return -1;
  return reports.count - 1;
}

// The destination (and line buffer) as the reference path leaves them when
// the host stops at placement report `stopReport`; without the memory to
// work that out, that path itself up to there.
void LeaveStoppedPlacement(FXEffectContext* context, ParallelRun& run, const RunSetup& setup, CrackMap* hostMap,
                           int64_t stopReport) {
  CrackRandom random;
  SeedCrackRandom(random, setup.seed);
  CrackPlacement placement = *run.placement;
  placement.random = &random;
  const int64_t total = ProgressTotal(run.width, run.lines);
  const int32_t report = static_cast<int32_t>(stopReport);
  // The stopped walk's records go before the re-stamping makes its own
  // (destroying them again at the run's end does nothing).
  if (run.walkWay == kWalkInParallel) DestroyParallelWalk(run.walk);
  if (ReproducePlacementStopOnThreads(context, run.map, placement, report, total, setup.seed, run.threads,
                                      run.signal))
    return;
  SeedCrackRandom(random, setup.seed);
  ResetCrackQueue(hostMap);
  ReplayCracksUntilStop(hostMap, placement, report, total);
}

// The host's line buffer ends with the codes of the row the queue's last
// flush left current; the fill's row is kept for refused rows.
void LeaveLineBuffer(FXEffectContext* context, ParallelRun& run, uint8_t* filledRow) {
  const size_t rowBytes = static_cast<size_t>(run.width) * run.bytesPerPixel;
  std::memcpy(filledRow, context->lineBuffer, rowBytes);
  const uint8_t* codes = MemoryCrackRow(run.map, run.map.lineBufferRow);
  for (int64_t i = 0; i < run.width; ++i) context->lineBuffer[i * run.bytesPerPixel] = codes[i];
}

// Each shaded row to the host in order, after its report: 1, or 0 when the
// host stopped the run (the rows from there on keep their crack codes).
int HandRowsToHost(FXEffectContext* context, ParallelRun& run, Workers& workers, uint8_t* scratch,
                   const uint8_t* filledRow) {
  const int64_t total = ProgressTotal(run.width, run.lines);
  int64_t done = PlacementDoneAtReport(run.shape, WalkUnits(run.shape));
  const size_t rowBytes = static_cast<size_t>(run.width) * run.bytesPerPixel;
  for (int64_t row = 0; row < run.lines; ++row, ++done) {
    if (ReportProgress(context, Wrap32(done), Wrap32(total), 1)) {
      StopWorkers(run, workers);
      WriteCrackCodes(context, run, row);
      return 0;
    }
    const int64_t band = row / run.plan.rowsPerBand;
    WorkUntil(run, scratch, [&] { return BandShaded(run, band); });
    int count = static_cast<int>(run.width);
    uint8_t* line =
        context->dstFrame->BuildLine(run.rect.left, static_cast<int>(run.rect.top + row), kLineChange, &count);
    if (line)
      std::memcpy(line, PixelRow(run, row), rowBytes);
    else
      WriteCodesOfRefusedRow(context, run, filledRow, row);
  }
  return 1;
}

// Placement and shading once the source is in: the run's result.
int PlaceAndShade(FXEffectContext* context, ParallelRun& run, const RunSetup& setup, Workers& workers,
                  uint8_t* scratch, uint8_t* filledRow) {
  CrackMap* hostMap = CreateCrackMapShowingWait(context);  // the fill the host sees
  if (!hostMap) return 0;
  const int64_t stopReport =
      run.walkWay == kWalkOnCaller ? WalkOnCaller(context, run) : RelayPlacementReports(context, run, scratch);
  if (stopReport >= 0) {
    StopWorkers(run, workers);
    LeaveStoppedPlacement(context, run, setup, hostMap, stopReport);
    DestroyCrackMap(hostMap);
    return 0;
  }
  LeaveLineBuffer(context, run, filledRow);
  DestroyCrackMap(hostMap);
  run.mapReady.store(1);
  Wake(run);
  return HandRowsToHost(context, run, workers, scratch, filledRow);
}

}  // namespace

int RunParallelPath(FXEffectContext* context, const RunSetup& setup, int* result) {
  RunHoldings held;
  ParallelRun* run = SetUpRun(context, setup, held);
  if (!run) return 0;
  SkipStagesWithoutWork(*run);
  CrackRandom random;
  SeedCrackRandom(random, setup.seed);
  const CrackPlacement placement = {setup.rect, setup.settings.crackSpacing, setup.tables->crackChance,
                                    run->map.sides, setup.tables->verticals, &random, &setup.tables->draws};
  run->placement = &placement;
  uint8_t* ownScratch = ScratchOf(*run, run->nextScratch.fetch_add(1));
  Workers workers;
  StartWalkAndWorkers(*run, setup, held, workers);
  WorkUntil(*run, ownScratch, [&] { return Prepared(*run); });
  if (!CopySourceRows(context, *run)) {
    StopWorkers(*run, workers);
    return 0;
  }
  run->sourceReady.store(1);
  Wake(*run);
  *result = PlaceAndShade(context, *run, setup, workers, ownScratch, held.memory.filledRow);
  StopWorkers(*run, workers);
  return 1;
}

void SetWorkChunkColumnsForTesting(int64_t columns) { chunkColumnsForTesting.store(columns > 0 ? columns : 0); }

uint64_t EffectWorkingBytes(int64_t width, int64_t lines, int32_t bytesPerPixel, int32_t crackSpacing) {
  if (width <= 0 || lines <= 0) return 0;
  const int32_t threads = EffectThreadCount();
  const RunMemorySizes sizes = SizesOf(width, lines, bytesPerPixel, PlanWork(width, lines, threads), threads);
  const uint64_t bytes = sizes.pixels + sizes.luminance + sizes.codes + sizes.scratch + sizes.bands + sizes.row;
  // A parallel walk's records, also counted when the run walks on one
  // thread. A split walk's row edges grow with the spacing while the rest
  // shrinks, so the widest spacing's walk may be the larger one.
  const ParmInfo& spacing = kParms[kParmCrackSpacing];
  const uint64_t walk = WalkRecordBytes(CrackWalkShapeOf(width, lines, ClampParm(spacing, crackSpacing)));
  const uint64_t widest = WalkRecordBytes(CrackWalkShapeOf(width, lines, spacing.maximum));
  return bytes + (walk > widest ? walk : widest);
}
