// Neighbourhood sampling: the luminances of a pixel and its eight neighbours
// from three consecutive lines, per pixel format.
#include <cstdint>

#include "pixel/pixel.h"

namespace {

// (max + min) / 2 of a 3-byte pixel, with at most three comparisons.
inline int32_t Lightness(const uint8_t* p) {
  int32_t a = p[0], b = p[1], c = p[2];
  int32_t high, low;
  if (a > b) {
    high = a;
    low = b;
  } else {
    high = b;
    low = a;
  }
  if (c > high)
    high = c;
  else if (c < low)
    low = c;
  return (high + low) >> 1;
}

inline int32_t CMYKLuminance(const uint8_t* p) {
  // The host takes a writable pointer but only reads the pixel.
  return CMYKtoL(reinterpret_cast<_cmyk*>(const_cast<uint8_t*>(p))) & 0xff;
}

}  // namespace

void GatherGrey(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
                const uint8_t* thirdLine) {
  const uint8_t* lines[3] = {firstLine, secondLine, thirdLine};
  for (int k = 0; k < 3; ++k) {
    const uint8_t* p = lines[k] + (x - 1);
    out.value[3 * k] = p[0];
    out.value[3 * k + 1] = p[1];
    out.value[3 * k + 2] = p[2];
  }
}

void GatherRGB(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
               const uint8_t* thirdLine) {
  const uint8_t* lines[3] = {firstLine, secondLine, thirdLine};
  for (int k = 0; k < 3; ++k) {
    const uint8_t* p = lines[k] + 3 * (x - 1);
    out.value[3 * k] = Lightness(p);
    out.value[3 * k + 1] = Lightness(p + 3);
    out.value[3 * k + 2] = Lightness(p + 6);
  }
}

void GatherCMYK(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
                const uint8_t* thirdLine) {
  const uint8_t* lines[3] = {firstLine, secondLine, thirdLine};
  for (int k = 0; k < 3; ++k) {
    const uint8_t* p = lines[k] + 4 * (x - 1);
    out.value[3 * k] = CMYKLuminance(p);
    out.value[3 * k + 1] = CMYKLuminance(p + 4);
    out.value[3 * k + 2] = CMYKLuminance(p + 8);
  }
}

void LuminanceRowGrey(const uint8_t* line, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i) out[i] = line[i];
}

void LuminanceRowRGB(const uint8_t* line, int count, uint8_t* out) {
  // The same value as Lightness, without branches: a whole row at a time.
  for (int i = 0; i < count; ++i) {
    const int32_t a = line[3 * i], b = line[3 * i + 1], c = line[3 * i + 2];
    const int32_t ab = a > b ? a : b, lowAB = a < b ? a : b;
    const int32_t high = ab > c ? ab : c, low = lowAB < c ? lowAB : c;
    out[i] = static_cast<uint8_t>((high + low) >> 1);
  }
}

