// The crack shading of one pixel by the per-code rule with a division per
// channel: the form the tests check the effect's table-driven shading by.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

struct RGBPixel {
  uint8_t channel[3];
};
struct CMYKPixel {
  uint8_t channel[4];  // complemented: every byte is 255 - ink
};

template <int N>
inline void ShadeChannels(uint8_t code, uint8_t* channel, int divisor, const int32_t table[256]) {
  ShadeChannelsBy<N>(code, channel, [divisor](int32_t c) { return static_cast<uint8_t>(10 * c / divisor); },
                     table);
}

inline uint8_t ShadeGrey(uint8_t code, uint8_t value, int divisor, const int32_t table[256]) {
  ShadeChannels<1>(code, &value, divisor, table);
  return value;
}
inline RGBPixel ShadeRGB(uint8_t code, RGBPixel pixel, int divisor, const int32_t table[256]) {
  ShadeChannels<3>(code, pixel.channel, divisor, table);
  return pixel;
}
inline CMYKPixel ShadeCMYK(uint8_t code, CMYKPixel pixel, int divisor, const int32_t table[256]) {
  ShadeChannels<4>(code, pixel.channel, divisor, table);
  return pixel;
}
