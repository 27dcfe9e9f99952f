// The effect driver: set-up, crack placement into the crack map, then the
// shading pass over the rectangle.
#include <cstring>

#include "effect/effect_internal.h"
#include "effect/shading_pass.h"
#include "effect/working_tables.h"
#include "platform/platform.h"

namespace {

bool IsShadedPixelSize(int bytesPerPixel) { return bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4; }

// Luminance and relief rows for grey and RGB, when there is an inner pixel and the
// source is not the destination (whose rows change while the pass runs). Its
// absence only means the plain per-pixel gathers.
uint8_t* AllocateLuminanceRows(const FXEffectContext* context, int64_t width, int64_t lines) {
  if (context->bytesPerPixel == 4 || width < 3 || lines < 3) return nullptr;
  if (context->srcFrame == context->dstFrame) return nullptr;
  const uint64_t bytes = 5 * static_cast<uint64_t>(width);
  if (bytes > 0x7fffffffu) return nullptr;
  return static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(bytes)));
}

}  // namespace

CrackMap* CreateCrackMapShowingWait(FXEffectContext* context) {
  void* keptCursor = ShowWaitCursor();
  CrackMap* map = CreateCrackMap(context);
  RestoreCursor(keptCursor);
  return map;
}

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

int RunEffect(FXEffectContext* context, FXParms* parms) {
  int result = 0;
  if (RunEffectInModuleMemory(context, parms, &result)) return result;
  return RunEffectStepByStep(context, parms);
}

int RunEffectStepByStep(FXEffectContext* context, FXParms* parms) {
  if (!parms || !context) return 0;
  if (!IsShadedPixelSize(context->bytesPerPixel)) return 0;
  const HostRect rect = context->rect;
  if (rect.right < rect.left || rect.bottom < rect.top) return 1;

  CrackRandom random;
  SeedCrackRandom(random, parms->seed);
  const EffectSettings settings = TakeRunSettings(parms);

  WorkingTables* tables = CreateWorkingTables(settings);
  if (!tables) return 0;
  const SideCodes sides = SideCodesFor(settings.direction);
  const ReliefOperator relief = SelectReliefOperator(settings.direction);

  const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  const int64_t total = 2 * lines + width;
  int64_t done = 0;

  CrackMap* map = CreateCrackMapShowingWait(context);
  if (!map) {
    FreeBlock(tables);
    return 0;
  }
  ResetCrackQueue(map);
  const CrackPlacement placement = {rect,      settings.crackSpacing, tables->crackChance, sides,
                                    tables->verticals, &random, &tables->draws};
  if (!PlaceCracks(context, map, placement, done, total)) {
    DestroyCrackMap(map);  // the queue is dropped, not applied
    FreeBlock(tables);
    return 0;
  }
  FlushCrackQueue(map);
  WriteCrackRow(map);
  DestroyCrackMap(map);

  PixelReader* reader = CreatePixelReader(context->srcFrame, rect, context->fillColor);
  if (!reader) {
    FreeBlock(tables);
    return 0;
  }
  ShadingPass pass;
  pass.context = context;
  pass.reader = reader;
  pass.rect = rect;
  pass.width = static_cast<int32_t>(width);  // the crack map held these columns
  pass.bytesPerPixel = context->bytesPerPixel;
  pass.shades = &tables->shades;
  pass.relief = relief;
  pass.reliefRow = SelectReliefRowOperator(settings.direction);
  pass.luminanceRows = AllocateLuminanceRows(context, width, lines);
  const int finished = ShadeLines(pass, done, total);

  FreeBlock(pass.luminanceRows);
  DestroyPixelReader(reader);
  FreeBlock(tables);
  return finished;
}
