// Crack shading: one rule per crack code, applied to every channel alike.
#include "pixel/pixel.h"

namespace {

// The per-channel rule. `t` is the percentage chosen from the whole pixel
// (codes 0 and 255 only).
inline uint8_t ShadeChannel(uint8_t code, int32_t c, int divisor, int32_t t) {
  switch (code) {
    case kCodeNoCrack:
      return static_cast<uint8_t>(c + 6 > 255 ? 255 : c + 6);
    case kCodeCrack:
      return static_cast<uint8_t>(10 * c / divisor);
    case kCodeAwayFromLight:
      return static_cast<uint8_t>(c * t / 100);
    case kCodeTowardLight:
      return static_cast<uint8_t>(255 - (255 - c) * t / 100);
    default:
      return static_cast<uint8_t>(c);
  }
}

// The one table entry of a pixel: by its largest channel (code 255) or by
// its largest complement, 255 - smallest channel (code 0).
template <int N>
inline int32_t PercentageFor(uint8_t code, const uint8_t (&channel)[N], const int32_t table[256]) {
  if (code == kCodeAwayFromLight) {
    uint8_t m = channel[0];
    for (int i = 1; i < N; ++i)
      if (channel[i] > m) m = channel[i];
    return table[m];
  }
  if (code == kCodeTowardLight) {
    uint8_t m = channel[0];
    for (int i = 1; i < N; ++i)
      if (channel[i] < m) m = channel[i];
    return table[255 - m];
  }
  return 0;
}

template <int N>
inline void ShadeChannels(uint8_t code, uint8_t (&channel)[N], int divisor, const int32_t table[256]) {
  const int32_t t = PercentageFor(code, channel, table);
  for (int i = 0; i < N; ++i) channel[i] = ShadeChannel(code, channel[i], divisor, t);
}

}  // namespace

uint8_t ShadeGrey(uint8_t code, uint8_t value, int divisor, const int32_t table[256]) {
  uint8_t channel[1] = {value};
  ShadeChannels(code, channel, divisor, table);
  return channel[0];
}

RGBPixel ShadeRGB(uint8_t code, RGBPixel pixel, int divisor, const int32_t table[256]) {
  ShadeChannels(code, pixel.channel, divisor, table);
  return pixel;
}

CMYKPixel ShadeCMYK(uint8_t code, CMYKPixel pixel, int divisor, const int32_t table[256]) {
  ShadeChannels(code, pixel.channel, divisor, table);
  return pixel;
}
