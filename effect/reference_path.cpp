// The reference path: the crack map in the destination's rows, reached
// through the host's line buffer and its queue, then the shading pass over
// the rectangle, all on the caller's thread.
#include <cstdint>

#include "effect/walk_geometry.h"
#include "effect/run_paths.h"
#include "effect/shading_pass.h"
#include "effect/working_tables.h"
#include "platform/platform.h"

namespace {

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

// The cracks into the host's rows; 0 when the host stopped the run or the
// crack map could not be made.
int PlaceCracksInHostRows(FXEffectContext* context, const RunSetup& setup, int64_t& done, int64_t total) {
  CrackMap* map = CreateCrackMapShowingWait(context);
  if (!map) return 0;
  ResetCrackQueue(map);
  CrackRandom random;
  SeedCrackRandom(random, setup.seed);
  const CrackPlacement placement = {setup.rect, setup.settings.crackSpacing, setup.tables->crackChance,
                                    SideCodesFor(setup.settings.direction), setup.tables->verticals, &random,
                                    &setup.tables->draws};
  if (!PlaceCracks(context, map, placement, done, total)) {
    DestroyCrackMap(map);  // the queue is dropped, not applied
    return 0;
  }
  FlushCrackQueue(map);
  WriteCrackRow(map);
  DestroyCrackMap(map);
  return 1;
}

}  // namespace

int RunReferencePath(FXEffectContext* context, const RunSetup& setup) {
  const int64_t total = ProgressTotal(setup.width, setup.lines);
  int64_t done = 0;
  if (!PlaceCracksInHostRows(context, setup, done, total)) return 0;
  PixelReader* reader = CreatePixelReader(context->srcFrame, setup.rect, context->fillColor);
  if (!reader) return 0;
  ShadingPass pass;
  pass.context = context;
  pass.reader = reader;
  pass.rect = setup.rect;
  pass.width = static_cast<int32_t>(setup.width);  // the crack map held these columns
  pass.bytesPerPixel = context->bytesPerPixel;
  pass.shades = &setup.tables->shades;
  pass.relief = SelectReliefOperator(setup.settings.direction);
  pass.reliefRow = SelectReliefRowOperator(setup.settings.direction);
  pass.luminanceRows = AllocateLuminanceRows(context, setup.width, setup.lines);
  const int finished = ShadeLines(pass, done, total);
  FreeBlock(pass.luminanceRows);
  DestroyPixelReader(reader);
  return finished;
}
