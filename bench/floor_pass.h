// The floor pass of the benchmark: every luminance once per row into three
// cached rows, then one 3 x 3 directional difference per pixel from them,
// clamped, into the destination's first byte. Internal linkage, so that each
// file that includes it keeps its own build of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostframe/hostframe.h"

namespace {

inline uint8_t FloorLightness(const uint8_t* p) {
  int high = p[0], low = p[0];
  for (int c = 1; c < 3; ++c) {
    high = p[c] > high ? p[c] : high;
    low = p[c] < low ? p[c] : low;
  }
  return static_cast<uint8_t>((high + low) >> 1);
}

inline void FloorPassBody(CFrame* source, CFrame* destination, int width, int height, int bpp, uint8_t* rows) {
  auto luminanceRow = [&](int y) {
    uint8_t* out = rows + static_cast<size_t>(y % 3) * width;
    uint8_t* line = HostFramePixel(source, 0, y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = line + x * bpp;
      out[x] = bpp == 1 ? p[0] : bpp == 3 ? FloorLightness(p) : CMYKtoL(reinterpret_cast<_cmyk*>(p));
    }
  };
  luminanceRow(0);
  luminanceRow(1);
  for (int y = 1; y < height - 1; ++y) {
    luminanceRow(y + 1);
    const uint8_t* a = rows + static_cast<size_t>((y - 1) % 3) * width;
    const uint8_t* b = rows + static_cast<size_t>(y % 3) * width;
    const uint8_t* c = rows + static_cast<size_t>((y + 1) % 3) * width;
    uint8_t* out = HostFramePixel(destination, 0, y);
    for (int x = 1; x < width - 1; ++x) {
      const int top = a[x - 1] + a[x] + a[x + 1];
      const int bottom = c[x - 1] + c[x] + c[x + 1];
      const int left = a[x - 1] + b[x - 1] + c[x - 1];
      const int right = a[x + 1] + b[x + 1] + c[x + 1];
      int d = (bottom - top) + (left - right);
      d = d < 0 ? 0 : (d > 255 ? 255 : d);
      out[x * bpp] = static_cast<uint8_t>(d);
    }
  }
}

}  // namespace

void FloorPassRows(CFrame* source, CFrame* destination, int width, int height, int bpp, uint8_t* rows);
void FloorPassRowsScalar(CFrame* source, CFrame* destination, int width, int height, int bpp, uint8_t* rows);
