// The page's file reading (web/module/page_image.h) on arbitrary bytes: the
// header, then the frames turned upright, read through the interface the
// page calls. Built natively with the system's libjpeg-turbo and libpng,
// the versions the module links; what is ours here is the calling, the
// frames' sizes, the row splitting and the turn.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "web/module/page_image.h"

namespace {

// Frames above this are left to the page's memory check, as in the page.
const int64_t kMaxPixels = 4 * 1000 * 1000;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  PageImageRead* header = PageReadImage(data, static_cast<int>(size), 0);
  if (!header) return 0;
  const bool read = PageImageInfo(header, kPageImageStatus) == kPageImageRead;
  const int64_t width = PageImageInfo(header, kPageImageWidth);
  const int64_t height = PageImageInfo(header, kPageImageHeight);
  PageFreeImage(header);
  if (!read || width * height > kMaxPixels) return 0;
  Check(width > 0 && height > 0);
  PageImageRead* image = PageReadImage(data, static_cast<int>(size), 1);
  if (image && PageImageInfo(image, kPageImageStatus) == kPageImageRead) {
    // The same size as the header said, and every byte of the frames there.
    Check(PageImageInfo(image, kPageImageWidth) == width && PageImageInfo(image, kPageImageHeight) == height);
    const int colour = PageImageInfo(image, kPageImageBytesPerPixel);
    Check(colour == 1 || colour == 3);
    unsigned sum = 0;  // every byte read, so that the sanitizer sees the frames' bounds
    const uint8_t* pixels = PageImagePixels(image);
    for (int64_t i = 0; i < width * height * colour; ++i) sum += pixels[i];
    const uint8_t* alpha = PageImageAlpha(image);
    Check((alpha != nullptr) == (PageImageInfo(image, kPageImageHasAlpha) == 1));
    for (int64_t i = 0; alpha && i < width * height; ++i) sum += alpha[i];
    volatile unsigned read_all = sum;
    (void)read_all;
    const int resolution = PageImageInfo(image, kPageImageResolution);
    Check(resolution >= 1 && resolution <= 100000);
  }
  PageFreeImage(image);
  return 0;
}
