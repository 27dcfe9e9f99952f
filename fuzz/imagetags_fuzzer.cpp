// Feeds any bytes to the tags reader, and turns a small image by what it
// read. Besides the sanitizers it checks that the values stay in range.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "imagetags/imagetags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ImageTags tags = ReadImageTags(data, size);
  if (tags.orientation < 1 || tags.orientation > 8) std::abort();
  if (tags.resolution < 1 || tags.resolution > 100000) std::abort();
  if (tags.resolution != ImageTagsPixelsPerInch(tags.xres) || std::isnan(tags.xres) || std::isnan(tags.yres)) {
    std::abort();
  }
  // A 3 x 2 page of 2-byte pixels: every upright pixel is one stored pixel.
  const uint8_t stored[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t upright[12] = {};
  int width = 0, height = 0;
  UprightSize(tags.orientation, 3, 2, &width, &height);
  TurnPixelsUpright(stored, 6, 3, 2, 2, tags.orientation, upright, static_cast<size_t>(width) * 2);
  unsigned sum = 0;
  for (int i = 0; i < 12; i += 2) {
    if (upright[i] % 2 != 1 || upright[i + 1] != upright[i] + 1) std::abort();
    sum += upright[i];
  }
  if (sum != 1 + 3 + 5 + 7 + 9 + 11) std::abort();
  return 0;
}
