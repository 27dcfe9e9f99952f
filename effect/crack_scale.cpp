// The effect at a crack scale N, every distance of the effect N pixels: the
// cracks are walked on a grid of ceil(width / N) x ceil(height / N) cells
// exactly as the effect walks them on pixels, the grooves of crack_groove.h
// drawn from them, and the relief compares a pixel with its neighbours N
// pixels away. The lines and columns within N of the rectangle's edge are
// shaded without relief, as the border lines are. At N = 1 this is the
// effect itself; the source is read as it stood before the run, also when
// it is the destination.
#include <cstdint>

#include "effect/crack_scale_run.h"
#include "effect/memory_crack_map.h"
#include "effect/parallel_walk.h"
#include "effect/working_tables.h"
#include "parms/parms.h"
#include "platform/platform.h"

namespace {

// The rectangle's rows and columns lie inside both frames.
bool FramesHoldRectangle(const FXEffectContext* context) {
  const HostRect& rect = context->rect;
  const CFrame* frames[2] = {context->srcFrame, context->dstFrame};
  for (const CFrame* frame : frames) {
    if (!FrameHoldsColumns(frame, rect, context->bytesPerPixel)) return false;
    if (rect.top < 0 || rect.bottom >= frame->height) return false;
  }
  return true;
}

int ReportPlacement(void* reporter, int done, int total) {
  return ReportProgress(static_cast<FXEffectContext*>(reporter), done, total, 1);
}

// The walk on the workers when it is long enough and its records can be
// had, its reports then passed to the host once it is done (the cells
// are in the run's memory, so a stop there has changed nothing); else on
// the caller's thread, each report as the walk reaches it. 0 when stopped.
int WalkCells(ScaledRun& run, MemoryCrackMap& map, const EffectSettings& settings, WorkingTables& tables,
              int32_t seed, int threads) {
  const CrackWalkShape shape = CrackWalkShapeOf(map.width, map.lines, settings.crackSpacing);
  if (threads > 1 && WorthWalkingInParallel(shape)) {
    RunSignal* signal = CreateRunSignal();
    const bool walked = signal && WalkMapOnThreads(map, shape, tables.crackChance, seed, threads, signal);
    DestroyRunSignal(signal);
    if (walked) {
      for (int64_t k = 0; k < WalkUnits(shape); ++k)
        if (ReportProgress(run.context, Wrap32(PlacementDoneAtReport(shape, k)), Wrap32(run.total), 1)) return 0;
      return 1;
    }
  }
  CrackRandom random;
  SeedCrackRandom(random, seed);
  const HostRect cells = {0, 0, Wrap32(map.width - 1), Wrap32(map.lines - 1)};
  const CrackPlacement placement = {cells, settings.crackSpacing, tables.crackChance, map.sides,
                                    tables.verticals, &random, &tables.draws};
  int64_t done = 0;
  return PlaceCracksInMemoryMap(map, placement, done, run.total, ReportPlacement, run.context);
}

ScaledRun StartScaledRun(FXEffectContext* context, int scale, const EffectSettings& settings, WorkingTables& tables) {
  ScaledRun run = {};
  run.context = context;
  run.rect = context->rect;
  run.width = static_cast<int64_t>(run.rect.right) - run.rect.left + 1;
  run.lines = static_cast<int64_t>(run.rect.bottom) - run.rect.top + 1;
  ScaledDrawing& d = run.drawing;
  d.shades = &tables.shades;
  d.relief = SelectReliefRowOperator(settings.direction);
  d.profile = GrooveProfileFor(scale, SideCodesFor(settings.direction));
  d.width = run.width;
  d.lines = run.lines;
  d.scale = scale;
  d.bytesPerPixel = context->bytesPerPixel;
  d.hasRelief = run.width > 2 * d.scale && run.lines > 2 * d.scale;
  return run;
}

// Everything after the tables: the cracks on the cells, then the lines.
int RunWithTables(ScaledRun& run, const EffectSettings& settings, WorkingTables& tables, int32_t seed) {
  const HostRect cells = CrackScaleCells(run.rect, run.drawing.scale);
  const uint32_t mapBytes = MemoryCrackMapBytes(static_cast<int64_t>(cells.right) + 1, static_cast<int64_t>(cells.bottom) + 1);
  uint8_t* codes = mapBytes ? static_cast<uint8_t*>(AllocBlock(mapBytes)) : nullptr;
  if (!codes) return 0;
  run.firstLineReport = FirstShadingReport(cells, settings.crackSpacing);
  run.total = run.firstLineReport + run.lines;
  MemoryCrackMap map;
  InitMemoryCrackMap(map, codes, cells, SideCodesFor(settings.direction));
  run.drawing.cells = &map;
  const int threads = EffectThreadCount();
  int finished = WalkCells(run, map, settings, tables, seed, threads);
  if (finished) {
    finished = threads > 1 ? DrawScaledLinesOnThreads(run, threads) : -1;
    if (finished < 0) finished = DrawScaledLinesInTurn(run);
  }
  FreeBlock(codes);
  return finished;
}

}  // namespace

HostRect CrackScaleCells(const HostRect& rect, int scale) {
  const int64_t n = scale > 1 ? scale : 1;
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  return {0, 0, Wrap32((width + n - 1) / n - 1), Wrap32((lines + n - 1) / n - 1)};
}

int RunEffectAtCrackScale(FXEffectContext* context, FXParms* parms, int scale) {
  if (!context || !parms || scale < kMinCrackScale || scale > kMaxCrackScale) return 0;
  if (!IsShadedPixelSize(context->bytesPerPixel)) return 0;
  const HostRect rect = context->rect;
  if (rect.right < rect.left || rect.bottom < rect.top) return 1;
  if (!FramesHoldRectangle(context)) return 0;

  const EffectSettings settings = TakeRunSettings(parms);
  WorkingTables* tables = CreateWorkingTables(settings);
  if (!tables) return 0;
  ScaledRun run = StartScaledRun(context, scale, settings, *tables);
  const int finished = RunWithTables(run, settings, *tables, parms->seed);
  FreeBlock(tables);
  return finished;
}
