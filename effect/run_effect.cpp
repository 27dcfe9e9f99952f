// The effect run: its checks, settings and tables, and the choice of path.
// Both paths give the same bytes, result and progress reports; the parallel
// one takes every run it can, the reference path the rest.
#include <cstdint>

#include "effect/crack_walks.h"
#include "effect/run_paths.h"
#include "effect/working_tables.h"
#include "platform/platform.h"

namespace {

// The settings (a spacing below its range raised in the record too) and the
// tables; false when the tables can't be had.
bool PrepareRun(const FXEffectContext* context, FXParms* parms, RunSetup& setup) {
  setup.settings = TakeRunSettings(parms);
  setup.tables = CreateWorkingTables(setup.settings);
  setup.seed = parms->seed;
  setup.rect = context->rect;
  setup.width = static_cast<int64_t>(setup.rect.right) - setup.rect.left + 1;
  setup.lines = static_cast<int64_t>(setup.rect.bottom) - setup.rect.top + 1;
  return setup.tables != nullptr;
}

// 1 when the rectangle is empty, 0 when the run can't start, -1 to go on.
int CheckRun(const FXEffectContext* context, const FXParms* parms) {
  if (!parms || !context || !IsShadedPixelSize(context->bytesPerPixel)) return 0;
  const HostRect rect = context->rect;
  return rect.right < rect.left || rect.bottom < rect.top ? 1 : -1;
}

}  // namespace

WorkingTables* CreateWorkingTables(const EffectSettings& settings) {
  auto* tables = static_cast<WorkingTables*>(AllocBlock(sizeof(WorkingTables)));
  if (!tables) return nullptr;
  BuildCrackChanceTable(tables->crackChance, settings.crackSpacing, settings.crackDepth);
  BuildPercentageTable(tables->percentage);
  BuildCrackDrawTables(tables->draws);
  if (!BuildShadeTables(CrackDivisorFor(settings.brightness), tables->percentage, tables->shades)) {
    FreeBlock(tables);  // a percentage table out of its range, which BuildPercentageTable never makes
    return nullptr;
  }
  return tables;
}

bool ParallelPathTakes(const FXEffectContext* context) {
  const HostRect rect = context->rect;
  if (!context->srcFrame || !context->dstFrame || !context->lineBuffer) return false;
  if (context->srcFrame == context->dstFrame || !crack_walks::RoomyRectangle(rect)) return false;
  return FrameHoldsColumns(context->srcFrame, rect, context->bytesPerPixel) &&
         FrameHoldsColumns(context->dstFrame, rect, context->bytesPerPixel);
}

int RunEffect(FXEffectContext* context, FXParms* parms) {
  const int checked = CheckRun(context, parms);
  if (checked >= 0) return checked;
  RunSetup setup;
  if (!PrepareRun(context, parms, setup)) return 0;
  int result = 0;
  if (!ParallelPathTakes(context) || !RunParallelPath(context, setup, &result))
    result = RunReferencePath(context, setup);
  FreeBlock(setup.tables);
  return result;
}

int RunEffectStepByStep(FXEffectContext* context, FXParms* parms) {
  const int checked = CheckRun(context, parms);
  if (checked >= 0) return checked;
  RunSetup setup;
  if (!PrepareRun(context, parms, setup)) return 0;
  const int result = RunReferencePath(context, setup);
  FreeBlock(setup.tables);
  return result;
}
