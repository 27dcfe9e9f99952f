// The driver's last stage: every line of the rectangle shaded in place.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"

struct ShadingPass {
  FXEffectContext* context;
  PixelReader* reader;
  HostRect rect;
  int32_t width;
  int32_t bytesPerPixel;  // 1, 3 or 4
  // Every outcome of the crack shading as tables (the run's working tables).
  const ShadeTables* shades;
  ReliefOperator relief;
  ReliefRowOperator reliefRow;  // the same operator a line at a time
  // Optional, grey and RGB: five rows of `width` bytes, three of luminances
  // reused by row number while the source does not change and two for a
  // line's relief results, with the inner pixels read from the window's
  // rows. None: per-pixel gathers, operator calls and reads, the same bytes.
  uint8_t* luminanceRows;
  int64_t luminanceRowOf[3];
};

// Shades the lines top to bottom, reporting progress before each; 0 when the
// host asked to stop. `done` grows by one per line.
int ShadeLines(ShadingPass& pass, int64_t& done, int64_t total);
