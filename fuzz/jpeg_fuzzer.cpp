// Feeds any bytes to the editor's JPEG decoder and resolution reader. Besides
// the sanitizers it checks that a decoded picture is whole and that a
// refusal leaves none.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JpegPicture picture;
  const JpegStatus status = DecodeJpeg(data, size, &picture);
  if (status == kJpegDecoded) {
    const size_t expected = static_cast<size_t>(picture.width) * picture.height * picture.channels;
    if (picture.width < 1 || picture.height < 1 || picture.pixels.size() != expected) std::abort();
    // Every sample read once, so that one never written shows under the sanitizers.
    unsigned sum = 0;
    for (uint8_t sample : picture.pixels) sum += sample;
    if (sum == 1u << 31) std::abort();
  } else if (!picture.pixels.empty() || picture.width != 0) {
    std::abort();
  }
  const int resolution = JpegResolution(data, size);
  if (resolution < 1 || resolution > 100000) std::abort();
  return 0;
}
