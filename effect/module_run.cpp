// The effect run in module memory: the same bytes, result and progress
// reports as the step-by-step path, with the crack map in the module's own
// memory and the pixel work shared out to worker threads.
//
// Only the caller's thread talks to the host: it copies the source rows in
// (and asks the host for every CMYK luminance, once a pixel), fills the
// destination with code 127 as the crack map's creation does and makes
// every progress report. One more thread walks the cracks into the
// module's map from the start, publishing each report as it reaches it
// (the caller's thread walks them itself when it is the only one).
// Meanwhile the workers compute luminance and then relief in the source
// copy; once the map is done they shade it in place, and the caller's
// thread hands the rows to the host in order, each after the report that
// precedes it. When it has nothing to wait for, it does the same work
// itself, so that with no worker at all the run stays on its thread.
#include <atomic>
#include <cstring>
#include <new>

#include "effect/crack_walks.h"
#include "effect/module_crack_map.h"
#include "effect/module_rows.h"
#include "effect/working_tables.h"
#include "platform/platform.h"

namespace {

using crack_walks::Wrap32;

enum Stage { kLuminanceStage, kReliefStage, kShadingStage, kStages };

// The rectangle cut into items: bands of rows, each cut into chunks of
// columns, numbered band by band.
struct WorkPlan {
  int64_t rowsPerBand;
  int64_t bands;
  int64_t chunkColumns;
  int64_t chunksPerBand;
  int64_t items;
};

struct ModuleRun {
  HostRect rect;
  int64_t width, lines;
  int32_t bytesPerPixel;
  bool relief;           // the rectangle has inner pixels
  uint8_t* pixels;       // the source rows, then relief, then the shaded rows
  uint8_t* luminance;    // one byte a pixel, when `relief`
  ModuleCrackMap map;
  const ShadeTables* shades;
  ReliefRowOperator reliefRow;
  WorkPlan plan;
  uint8_t* scratch;      // per thread: two rows of chunkColumns + 2
  int32_t threads;       // the caller's, the walker's and the workers'

  std::atomic<int64_t> nextItem[kStages];
  std::atomic<int64_t> itemsDone[kStages];
  std::atomic<int32_t>* chunksShaded;  // per band
  std::atomic<int32_t> sourceReady;
  std::atomic<int32_t> mapReady;
  std::atomic<int32_t> stopping;
  std::atomic<int32_t> nextScratch;
  std::atomic<int32_t> callerWaiting;  // the caller's thread waits on callerSignal
  RunSignal* signal;        // the workers wait on it
  RunSignal* callerSignal;  // the caller's thread waits on it, so that the walk's reports wake it alone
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
  plan.chunksPerBand = (width + plan.chunkColumns - 1) / plan.chunkColumns;
  plan.items = plan.bands * plan.chunksPerBand;
  return plan;
}

uint8_t* PixelRow(ModuleRun& run, int64_t row) {
  return run.pixels + static_cast<size_t>(row) * static_cast<size_t>(run.width) * run.bytesPerPixel;
}
uint8_t* LuminanceRow(ModuleRun& run, int64_t row) {
  return run.luminance + static_cast<size_t>(row) * static_cast<size_t>(run.width);
}

void DoItem(ModuleRun& run, int stage, int64_t item, uint8_t* scratch) {
  const WorkPlan& plan = run.plan;
  const int64_t band = item / plan.chunksPerBand;
  const int64_t chunk = item % plan.chunksPerBand;
  const int64_t firstRow = band * plan.rowsPerBand;
  const int64_t endRow = Min(firstRow + plan.rowsPerBand, run.lines);
  const int64_t first = chunk * plan.chunkColumns;
  const int64_t end = Min(first + plan.chunkColumns, run.width);
  for (int64_t row = firstRow; row < endRow; ++row) {
    uint8_t* pixels = PixelRow(run, row);
    switch (stage) {
      case kLuminanceStage:
        ModuleLuminanceRow(run.bytesPerPixel, pixels + first * run.bytesPerPixel, end - first,
                           LuminanceRow(run, row) + first);
        break;
      case kReliefStage:
        if (row > 0 && row < run.lines - 1)
          ModuleReliefRow(run.bytesPerPixel, run.reliefRow, LuminanceRow(run, row - 1), LuminanceRow(run, row),
                          LuminanceRow(run, row + 1), pixels, Max(first, 1), Min(end, run.width - 1), scratch,
                          scratch + plan.chunkColumns + 2);
        break;
      default:
        ModuleShadeRow(run.bytesPerPixel, *run.shades, ModuleCrackRow(run.map, run.map.top + row), pixels, first,
                       end);
        break;
    }
  }
}

// A stage's work may start once the stages before it are done (relief reads
// the luminance of the rows around it) and, for shading, the map is ready.
bool StageOpen(const ModuleRun& run, int stage) {
  if (!run.sourceReady.load()) return false;
  if (stage >= kReliefStage && run.itemsDone[kLuminanceStage].load() < run.plan.items) return false;
  if (stage >= kShadingStage && (run.itemsDone[kReliefStage].load() < run.plan.items || !run.mapReady.load()))
    return false;
  return true;
}

void WakeCaller(ModuleRun& run) {
  if (!run.callerWaiting.load()) return;
  LockRunSignal(run.callerSignal);
  WakeRunSignal(run.callerSignal);
  UnlockRunSignal(run.callerSignal);
}

// The workers, and the caller's thread if it waits.
void Wake(ModuleRun& run) {
  LockRunSignal(run.signal);
  WakeRunSignal(run.signal);
  UnlockRunSignal(run.signal);
  WakeCaller(run);
}

void FinishItem(ModuleRun& run, int stage, int64_t item) {
  if (run.itemsDone[stage].fetch_add(1) + 1 == run.plan.items) Wake(run);  // the next stage opens
  if (stage == kShadingStage) {
    const int64_t band = item / run.plan.chunksPerBand;
    if (run.chunksShaded[band].fetch_add(1) + 1 == run.plan.chunksPerBand) WakeCaller(run);
  }
}

// Takes one item of the first stage that has any left and is open: true
// when it did one.
bool DoOneItem(ModuleRun& run, uint8_t* scratch) {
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

uint8_t* ScratchOf(ModuleRun& run, int32_t slot) {
  return run.scratch + static_cast<size_t>(slot) * 2 * static_cast<size_t>(run.plan.chunkColumns + 2);
}

// Whether the first stage with items left to take may start.
bool ItemOpen(const ModuleRun& run) {
  for (int stage = 0; stage < kStages; ++stage)
    if (run.nextItem[stage].load() < run.plan.items) return StageOpen(run, stage);
  return false;
}

void WorkerBody(void* argument) {
  ModuleRun& run = *static_cast<ModuleRun*>(argument);
  uint8_t* scratch = ScratchOf(run, run.nextScratch.fetch_add(1));
  for (;;) {
    if (run.stopping.load()) return;
    if (DoOneItem(run, scratch)) continue;
    if (run.nextItem[kShadingStage].load() >= run.plan.items) return;  // nothing left to take
    LockRunSignal(run.signal);
    while (!run.stopping.load() && run.nextItem[kShadingStage].load() < run.plan.items && !ItemOpen(run))
      WaitRunSignal(run.signal);
    UnlockRunSignal(run.signal);
  }
}

// The caller's thread works or waits until `ready` holds.
template <class Ready>
void WorkUntil(ModuleRun& run, uint8_t* scratch, Ready ready) {
  while (!ready()) {
    if (DoOneItem(run, scratch)) continue;
    LockRunSignal(run.callerSignal);
    run.callerWaiting.store(1);
    if (!ready() && !ItemOpen(run)) WaitRunSignal(run.callerSignal);
    run.callerWaiting.store(0);
    UnlockRunSignal(run.callerSignal);
  }
}

// The crack walk on a thread of its own. Its reports are published for the
// caller's thread, which passes them on to the host in order; a stop
// answer reaches the walk at its next report.
struct PlacementReport {
  int32_t done, total;
};

struct CrackWalker {
  ModuleRun* run;
  const CrackPlacement* placement;
  int64_t done;
  int64_t total;
  PlacementReport* reports;
  int32_t capacity;
  std::atomic<int32_t> published;
  std::atomic<int32_t> finished;  // 1 walked to the end, 2 stopped
  std::atomic<int32_t> stop;
  WorkerThread thread;
};

// Reports of a placement: every band of rows, every batch of vertical cracks.
int32_t PlacementReportCount(int64_t width, int64_t lines, int32_t spacing) {
  const int32_t step = crack_walks::OffsetStep(spacing);
  const int64_t cracksPerBand = (spacing + step - 1) / step;
  const int64_t bandsPerBatch = (kVerticalBatchFull + cracksPerBand - 1) / cracksPerBand;
  const int64_t columnBands = (width + spacing - 1) / spacing;
  const int64_t count = (lines + spacing - 1) / spacing + (columnBands + bandsPerBatch - 1) / bandsPerBatch;
  return count > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(count);
}

int PublishReport(void* argument, int done, int total) {
  CrackWalker& walker = *static_cast<CrackWalker*>(argument);
  if (walker.stop.load()) return 1;
  const int32_t index = walker.published.load();
  walker.reports[index < walker.capacity ? index : walker.capacity - 1] = {done, total};
  walker.published.store(index + 1);
  WakeCaller(*walker.run);
  return 0;
}

void WalkerBody(void* argument) {
  CrackWalker& walker = *static_cast<CrackWalker*>(argument);
  const int walked = PlaceCracksInModuleMap(walker.run->map, *walker.placement, walker.done, walker.total,
                                            PublishReport, &walker);
  walker.finished.store(walked ? 1 : 2);
  WakeCaller(*walker.run);
}

// The host's own answers, when the caller's thread walks.
struct HostReports {
  FXEffectContext* context;
  int32_t count;
};
int ReportToHost(void* argument, int done, int total) {
  HostReports& reports = *static_cast<HostReports*>(argument);
  ++reports.count;
  return ReportProgress(reports.context, done, total, 1);
}

struct Workers {
  WorkerThread threads[kMaxEffectThreads];
  int32_t count;
};

void StartWorkers(ModuleRun& run, Workers& workers, int32_t count) {
  workers.count = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!StartWorkerThread(&workers.threads[workers.count], WorkerBody, &run)) break;
    ++workers.count;
  }
}

void StopWorkers(ModuleRun& run, Workers& workers) {
  run.stopping.store(1);
  Wake(run);
  for (int32_t i = 0; i < workers.count; ++i) JoinWorkerThread(&workers.threads[i]);
  workers.count = 0;
}

uint32_t BlockBytes(uint64_t bytes) { return bytes == 0 || bytes > 0xfffffff0u ? 0 : static_cast<uint32_t>(bytes); }

// The module's memory for a run: none of it, or all.
struct RunMemory {
  uint8_t* pixels;
  uint8_t* luminance;
  uint8_t* codes;
  uint8_t* scratch;
  std::atomic<int32_t>* chunksShaded;
  uint8_t* filledRow;  // a destination row as the crack map's fill left it
  PlacementReport* reports;
};

void FreeRunMemory(RunMemory& memory) {
  FreeBlock(memory.pixels);
  FreeBlock(memory.luminance);
  FreeBlock(memory.codes);
  FreeBlock(memory.scratch);
  FreeBlock(memory.chunksShaded);
  FreeBlock(memory.filledRow);
  FreeBlock(memory.reports);
  memory = RunMemory{};
}

bool AllocateRunMemory(ModuleRun& run, RunMemory& memory, int32_t reports) {
  memory = RunMemory{};
  const uint64_t pixels = static_cast<uint64_t>(run.width) * static_cast<uint64_t>(run.lines);
  const uint32_t pixelBytes = BlockBytes(pixels * run.bytesPerPixel);
  const uint32_t luminanceBytes = run.relief ? BlockBytes(pixels) : 1;
  const uint32_t codeBytes = ModuleCrackMapBytes(run.width, run.lines);
  const uint32_t scratchBytes =
      BlockBytes(static_cast<uint64_t>(run.threads) * 2 * static_cast<uint64_t>(run.plan.chunkColumns + 2));
  const uint32_t bandBytes = BlockBytes(sizeof(std::atomic<int32_t>) * static_cast<uint64_t>(run.plan.bands));
  if (!pixelBytes || !luminanceBytes || !codeBytes || !scratchBytes || !bandBytes) return false;
  memory.pixels = static_cast<uint8_t*>(AllocBlock(pixelBytes));
  memory.luminance = static_cast<uint8_t*>(AllocBlock(luminanceBytes));
  memory.codes = static_cast<uint8_t*>(AllocBlock(codeBytes));
  memory.scratch = static_cast<uint8_t*>(AllocBlock(scratchBytes));
  memory.chunksShaded = static_cast<std::atomic<int32_t>*>(AllocBlock(bandBytes));
  memory.filledRow = static_cast<uint8_t*>(AllocBlock(BlockBytes(static_cast<uint64_t>(run.width) * run.bytesPerPixel)));
  memory.reports = static_cast<PlacementReport*>(AllocBlock(BlockBytes(sizeof(PlacementReport) * (reports + 1ull))));
  if (!memory.pixels || !memory.luminance || !memory.codes || !memory.scratch || !memory.chunksShaded ||
      !memory.filledRow || !memory.reports) {
    FreeRunMemory(memory);
    return false;
  }
  for (int64_t b = 0; b < run.plan.bands; ++b) new (&memory.chunksShaded[b]) std::atomic<int32_t>(0);
  return true;
}

// Copies every source row into module memory (CMYK: with the host's
// luminance of each pixel) and checks that the host gives every
// destination row: false when it refuses any.
bool CopySourceRows(FXEffectContext* context, ModuleRun& run) {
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
      uint8_t* luminance = LuminanceRow(run, row);
      for (int64_t i = 0; i < run.width; ++i)
        luminance[i] = CMYKtoL(reinterpret_cast<_cmyk*>(const_cast<uint8_t*>(line + 4 * i)));
    }
  }
  return true;
}

// The destination as a stop during shading leaves it: rows from `row` on
// hold their crack codes.
void WriteCrackCodes(FXEffectContext* context, const ModuleRun& run, int64_t fromRow) {
  const int n = run.bytesPerPixel;
  for (int64_t row = fromRow; row < run.lines; ++row) {
    int count = static_cast<int>(run.width);
    uint8_t* line = context->dstFrame->BuildLine(run.rect.left, static_cast<int>(run.rect.top + row), kLineChange,
                                                 &count);
    if (!line) continue;
    const uint8_t* codes = ModuleCrackRow(run.map, run.map.top + row);
    for (int64_t i = 0; i < run.width; ++i) line[i * n] = codes[i];
  }
}

// A destination row the host no longer gives keeps its crack codes, as it
// does on the step-by-step path, where they were written during placement;
// here they are written now, as that path would have written the row. The
// shaded pixels are no longer needed.
void WriteCodesOfRefusedRow(FXEffectContext* context, ModuleRun& run, const uint8_t* filledRow, int64_t row) {
  uint8_t* pixels = PixelRow(run, row);
  std::memcpy(pixels, filledRow, static_cast<size_t>(run.width) * run.bytesPerPixel);
  const uint8_t* codes = ModuleCrackRow(run.map, run.map.top + row);
  for (int64_t i = 0; i < run.width; ++i) pixels[i * run.bytesPerPixel] = codes[i];
  const int width = static_cast<int>(run.width);
  context->dstFrame->Write(run.rect.left, static_cast<int>(run.rect.top + row), width, pixels, width, 0);
}

bool BandShaded(ModuleRun& run, int64_t band) {
  return run.chunksShaded[band].load() == run.plan.chunksPerBand;
}

// Everything a run holds, given back in one place on every way out; the
// threads are stopped before it goes.
struct RunHoldings {
  WorkingTables* tables = nullptr;
  ModuleRun* run = nullptr;
  bool runMade = false;  // `run` constructed
  RunSignal* signal = nullptr;
  RunSignal* callerSignal = nullptr;
  RunMemory memory = {};
  CrackWalker* walker = nullptr;  // constructed when there is one

  ~RunHoldings() {
    if (walker) {
      walker->~CrackWalker();
      FreeBlock(walker);
    }
    FreeRunMemory(memory);
    if (runMade) run->~ModuleRun();
    FreeBlock(run);
    DestroyRunSignal(signal);
    DestroyRunSignal(callerSignal);
    FreeBlock(tables);
  }
};

}  // namespace

int RunEffectInModuleMemory(FXEffectContext* context, FXParms* parms, int* result) {
  if (!parms || !context || !context->srcFrame || !context->dstFrame || !context->lineBuffer) return 0;
  const int bytesPerPixel = context->bytesPerPixel;
  if (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4) return 0;
  const HostRect rect = context->rect;
  if (rect.right < rect.left || rect.bottom < rect.top) return 0;
  // A source that is the destination changes under the shading pass; a
  // frame that can't hold the rectangle takes the step-by-step path's
  // answers.
  if (context->srcFrame == context->dstFrame || !crack_walks::RoomyRectangle(rect)) return 0;
  if (!FrameHoldsColumns(context->srcFrame, rect, bytesPerPixel) ||
      !FrameHoldsColumns(context->dstFrame, rect, bytesPerPixel))
    return 0;

  const EffectSettings settings = TakeRunSettings(parms);
  RunHoldings held;
  WorkingTables* tables = held.tables = CreateWorkingTables(settings);
  if (!tables) return 0;

  ModuleRun* run = held.run = static_cast<ModuleRun*>(AllocBlock(sizeof(ModuleRun)));
  RunSignal* signal = held.signal = CreateRunSignal();
  RunSignal* callerSignal = held.callerSignal = CreateRunSignal();
  if (!run || !signal || !callerSignal) return 0;
  new (run) ModuleRun();
  held.runMade = true;
  run->rect = rect;
  run->width = static_cast<int64_t>(rect.right) - rect.left + 1;
  run->lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  run->bytesPerPixel = bytesPerPixel;
  run->relief = run->width >= 3 && run->lines >= 3;
  run->shades = &tables->shades;
  run->reliefRow = SelectReliefRowOperator(settings.direction);
  run->threads = EffectThreadCount();
  run->plan = PlanWork(run->width, run->lines, run->threads);
  run->signal = signal;
  run->callerSignal = callerSignal;
  const int32_t reportCount = PlacementReportCount(run->width, run->lines, settings.crackSpacing);
  RunMemory& memory = held.memory;
  if (!AllocateRunMemory(*run, memory, reportCount)) return 0;
  run->pixels = memory.pixels;
  run->luminance = memory.luminance;
  run->scratch = memory.scratch;
  run->chunksShaded = memory.chunksShaded;

  // Luminance (grey and RGB; the host gives CMYK's) and relief only where a
  // pixel has all its neighbours.
  const int64_t noWork = run->plan.items;
  if (!run->relief || bytesPerPixel == 4) {
    run->nextItem[kLuminanceStage].store(noWork);
    run->itemsDone[kLuminanceStage].store(noWork);
  }
  if (!run->relief) {
    run->nextItem[kReliefStage].store(noWork);
    run->itemsDone[kReliefStage].store(noWork);
  }
  const SideCodes sides = SideCodesFor(settings.direction);
  InitModuleCrackMap(run->map, memory.codes, rect, sides);
  uint8_t* ownScratch = ScratchOf(*run, run->nextScratch.fetch_add(1));

  CrackRandom random;
  SeedCrackRandom(random, parms->seed);
  const CrackPlacement placement = {rect, settings.crackSpacing, tables->crackChance, sides, tables->verticals,
                                    &random, &tables->draws};
  const int64_t total = 2 * run->lines + run->width;
  CrackWalker* walker = static_cast<CrackWalker*>(AllocBlock(sizeof(CrackWalker)));
  if (walker) {
    new (walker) CrackWalker();
    walker->run = run;
    walker->placement = &placement;
    walker->total = total;
    walker->reports = memory.reports;
    walker->capacity = reportCount + 1;
    if (run->threads < 2 || !StartWorkerThread(&walker->thread, WalkerBody, walker)) {
      walker->~CrackWalker();
      FreeBlock(walker);
      walker = nullptr;
    }
  }
  held.walker = walker;
  Workers workers;
  StartWorkers(*run, workers, run->threads - (walker ? 2 : 1));
  auto stopWalker = [&] {
    if (!walker) return;
    walker->stop.store(1);
    JoinWorkerThread(&walker->thread);
  };

  if (!CopySourceRows(context, *run)) {
    stopWalker();
    StopWorkers(*run, workers);
    return 0;
  }
  run->sourceReady.store(1);
  Wake(*run);

  int64_t done = 0;
  int finished = 0;
  CrackMap* hostMap = CreateCrackMapShowingWait(context);  // the fill the host sees
  if (hostMap) {
    int32_t stopReport = -1;
    if (walker) {
      for (int32_t k = 0;; ++k) {
        WorkUntil(*run, ownScratch, [&] { return walker->published.load() > k || walker->finished.load() != 0; });
        if (walker->published.load() <= k) break;  // every report passed on
        const PlacementReport report = memory.reports[k];
        if (ReportProgress(context, report.done, report.total, 1)) {
          stopReport = k;
          break;
        }
      }
      stopWalker();
      done = walker->done;
    } else {
      HostReports reports = {context, 0};
      if (!PlaceCracksInModuleMap(run->map, placement, done, total, ReportToHost, &reports))
        stopReport = reports.count - 1;
    }
    if (stopReport >= 0) {
      // The destination as the step-by-step path leaves it at that report;
      // without the memory to work it out, that path itself up to there.
      StopWorkers(*run, workers);
      SeedCrackRandom(random, parms->seed);
      if (!ReproducePlacementStop(context, run->map, placement, stopReport, total)) {
        SeedCrackRandom(random, parms->seed);
        ResetCrackQueue(hostMap);
        ReplayCracksUntilStop(hostMap, placement, stopReport, total);
      }
      DestroyCrackMap(hostMap);
      hostMap = nullptr;
    }
  } else {
    stopWalker();
  }
  if (hostMap) {
    // The host's line buffer ends with the codes of the row the queue's
    // last flush left current.
    std::memcpy(memory.filledRow, context->lineBuffer, static_cast<size_t>(run->width) * bytesPerPixel);
    const uint8_t* codes = ModuleCrackRow(run->map, run->map.lineBufferRow);
    for (int64_t i = 0; i < run->width; ++i) context->lineBuffer[i * bytesPerPixel] = codes[i];
    DestroyCrackMap(hostMap);
    run->mapReady.store(1);
    Wake(*run);

    finished = 1;
    for (int64_t row = 0; row < run->lines; ++row) {
      if (ReportProgress(context, Wrap32(done), Wrap32(total), 1)) {
        StopWorkers(*run, workers);
        WriteCrackCodes(context, *run, row);
        finished = 0;
        break;
      }
      ++done;
      const int64_t band = row / run->plan.rowsPerBand;
      WorkUntil(*run, ownScratch, [&] { return BandShaded(*run, band); });
      int count = static_cast<int>(run->width);
      uint8_t* line = context->dstFrame->BuildLine(rect.left, static_cast<int>(rect.top + row), kLineChange, &count);
      if (line)
        std::memcpy(line, PixelRow(*run, row), static_cast<size_t>(run->width) * bytesPerPixel);
      else
        WriteCodesOfRefusedRow(context, *run, memory.filledRow, row);
    }
  }
  StopWorkers(*run, workers);
  *result = finished;
  return 1;
}
