// The driver's last stage: every line of the rectangle shaded in place.
#pragma once

#include <cstdint>

#include "effect/effect.h"

struct ShadingPass {
  FXEffectContext* context;
  PixelReader* reader;
  HostRect rect;
  int32_t width;
  int32_t bytesPerPixel;  // 1, 3 or 4
  int32_t divisor;
  const int32_t* percentage;
  ReliefOperator relief;
  // Optional, grey and RGB: three luminance rows of `width` bytes, reused by
  // row number while the source does not change, with the inner pixels read
  // from the window's rows. None: per-pixel gathers and reader, the same
  // bytes.
  uint8_t* luminanceRows;
  int64_t luminanceRowOf[3];
};

// Shades the lines top to bottom, reporting progress before each; 0 when the
// host asked to stop. `done` grows by one per line.
int ShadeLines(ShadingPass& pass, int64_t& done, int64_t total);
