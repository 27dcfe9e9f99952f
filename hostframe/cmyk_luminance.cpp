// Luminance of a CMYK pixel.
#include <cstdint>

#include "hostframe/hostframe.h"

namespace {
CMYKtoLObserver cmykObserver = nullptr;
}

unsigned char CMYKtoL(_cmyk* pixel) {
  if (cmykObserver) cmykObserver(pixel);
  if (!pixel) return 0;
  const int32_t white = 255 - pixel->k;
  const int32_t r = (255 - pixel->c) * white;
  const int32_t g = (255 - pixel->m) * white;
  const int32_t b = (255 - pixel->y) * white;
  // The weights sum to 1000 and each channel is at most 255 * 255, so the quotient stays within
  // 0..255; 127500 is half the divisor and rounds to nearest.
  return static_cast<unsigned char>((299 * r + 587 * g + 114 * b + 127500) / 255000);
}

extern "C" void SetCMYKtoLObserver(CMYKtoLObserver observer) { cmykObserver = observer; }
