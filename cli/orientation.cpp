// The frame turned upright from its EXIF orientation (the turn itself is
// imagetags/'s); the image is written upright, its tag reset.
#include <cstdlib>
#include <cstddef>
#include <string>

#include "cli/images.h"
#include "cli/orientation.h"
#include "imagetags/imagetags.h"

namespace {

// Each page of a plane of rows without padding, turned on its own.
void TurnPlane(const unsigned char* from, unsigned char* to, int pixelBytes, int storedWidth, int storedHeight,
               int pages, int orientation) {
  int width = 0, height = 0;
  UprightSize(orientation, storedWidth, storedHeight, &width, &height);
  // Turning keeps the pixel count, so one page size serves both buffers: a stored 4x2 page of
  // 3-byte pixels takes 24 bytes, and page 1 starts at byte 24 in `from` and `to` alike.
  const size_t pageBytes = static_cast<size_t>(storedWidth) * storedHeight * pixelBytes;
  for (int page = 0; page < pages; ++page) {
    TurnPixelsUpright(from + page * pageBytes, static_cast<size_t>(storedWidth) * pixelBytes, storedWidth,
                      storedHeight, pixelBytes, orientation, to + page * pageBytes,
                      static_cast<size_t>(width) * pixelBytes);
  }
}

}  // namespace

// Both new buffers are obtained before the image is changed, so a failure for lack of memory
// leaves it as it was.
IoOutcome TurnUpright(LoadedImage* image, int orientation, std::string* reason) {
  // Orientation 1 is upright already; it and values outside EXIF's range count as success with the
  // image untouched.
  if (orientation < 2 || orientation > 8) return kIoDone;
  const int bytes = image->bytesPerPixel;
  const int storedWidth = image->width;
  const int storedHeight = image->pageHeight;
  // Orientations 5..8 swap the sides: a stored 4000x3000 page becomes 3000x4000.
  const bool across = orientation >= 5;
  const int width = across ? storedHeight : storedWidth;
  const int pageHeight = across ? storedWidth : storedHeight;
  CFrame* turned = CreateHostFrame(width, pageHeight * image->pages, bytes);
  unsigned char* alpha = nullptr;
  if (image->alpha) alpha = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * pageHeight * image->pages));
  if (!turned || (image->alpha && !alpha)) {
    DestroyHostFrame(turned);
    std::free(alpha);
    *reason = "not enough memory to turn the image upright";
    return kIoFailed;
  }
  // Frames hold their rows without padding.
  TurnPlane(HostFramePixel(image->frame, 0, 0), HostFramePixel(turned, 0, 0), bytes, storedWidth, storedHeight,
            image->pages, orientation);
  if (alpha) TurnPlane(image->alpha, alpha, 1, storedWidth, storedHeight, image->pages, orientation);
  // The old buffers are the source of both turns, so they can go only now.
  DestroyHostFrame(image->frame);
  std::free(image->alpha);
  image->frame = turned;
  image->alpha = alpha;
  image->width = width;
  image->pageHeight = pageHeight;
  image->height = pageHeight * image->pages;
  // Resolution belongs to an axis and follows the swapped sides: 300 by 150 becomes 150 by 300.
  if (across) {
    const double xres = image->xres;
    image->xres = image->yres;
    image->yres = xres;
  }
  return kIoDone;
}
