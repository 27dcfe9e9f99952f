// The crack shading of one pixel by the per-code rule with a division per
// channel: the form the tests hold the shading tables to.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

struct RGBPixel {
  uint8_t channel[3];
};
struct CMYKPixel {
  uint8_t channel[4];  // complemented: every byte is 255 - ink
};

// N light values 0..255; `divisor` is the crack divisor (11..25) and `table`
// the percentage table (v * table[v] / 100 <= 254). A code other than 0, 64,
// 127 and 255 leaves the pixel as it is.
template <int N>
inline void ShadeChannels(uint8_t code, uint8_t* channel, int divisor, const int32_t table[256]) {
  switch (code) {
    case kCodeNoCrack:
      for (int i = 0; i < N; ++i) channel[i] = static_cast<uint8_t>(channel[i] < 249 ? channel[i] + 6 : 255);
      return;
    case kCodeCrack:
      for (int i = 0; i < N; ++i) channel[i] = static_cast<uint8_t>(10 * channel[i] / divisor);
      return;
    case kCodeAwayFromLight: {
      // One entry for the pixel, by its largest channel.
      uint8_t m = channel[0];
      for (int i = 1; i < N; ++i) m = channel[i] > m ? channel[i] : m;
      const int32_t t = table[m];
      for (int i = 0; i < N; ++i) channel[i] = static_cast<uint8_t>(channel[i] * t / 100);
      return;
    }
    case kCodeTowardLight: {
      // By its largest complement, 255 - its smallest channel.
      uint8_t m = channel[0];
      for (int i = 1; i < N; ++i) m = channel[i] < m ? channel[i] : m;
      const int32_t t = table[255 - m];
      for (int i = 0; i < N; ++i) channel[i] = static_cast<uint8_t>(255 - (255 - channel[i]) * t / 100);
      return;
    }
    default:
      return;
  }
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
