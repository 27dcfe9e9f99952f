// A pixel as light values while it is worked on: CMYK inks complemented on
// loading and back on storing, relief added as the shading pass defines it.
// Private to effect/.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

template <int N>
constexpr bool IsInkFormat() {
  return N == 4;
}

// Light values live in 32-bit integers while a pixel is worked on, so that
// they stay in registers.
template <int N>
inline void LoadLight(int32_t* v, const uint8_t* pixel) {
  for (int c = 0; c < N; ++c) v[c] = IsInkFormat<N>() ? 255 - pixel[c] : pixel[c];
}

template <int N>
inline void StoreLight(uint8_t* pixel, const int32_t* v) {
  for (int c = 0; c < N; ++c) pixel[c] = static_cast<uint8_t>(IsInkFormat<N>() ? 255 - v[c] : v[c]);
}

template <int N>
inline void ApplyRelief(int32_t* v, ReliefResult rise) {
  // Worked out whatever the rises and then selected: relief varies too
  // much from pixel to pixel for a branch to guess it.
  int32_t m = v[0];
  for (int c = 1; c < N; ++c) m = v[c] > m ? v[c] : m;
  const int32_t d = (255 - m) * rise.awayRise / 255;
  const int32_t lift = rise.awayRise > 90 ? d : 0;
  const bool black = rise.towardRise > 200;
  for (int c = 0; c < N; ++c) v[c] = black ? 0 : v[c] + lift;
}
