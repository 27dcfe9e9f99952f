// EXIF orientation: a camera stores the pixels as the sensor read them and
// says in a tag how a viewer turns them. The effect's light comes from a
// side of the image as the viewer sees it, so the pixels are turned upright
// first (and written upright, the tag reset), as image tools do on request.
#include <cstdlib>
#include <cstring>

#include "cli/images.h"
#include "cli/orientation.h"

namespace {

// Where upright pixel (x, y) of a page is in the stored page: stored
// (sx, sy) = (ax * x + bx * y + cx, ay * x + by * y + cy).
struct Turn {
  int ax, bx, cx, ay, by, cy;
};

// Orientation 1..8 for a stored page of width w and height h.
Turn TurnFor(int orientation, int w, int h) {
  switch (orientation) {
    case 2: return {-1, 0, w - 1, 0, 1, 0};           // mirrored left to right
    case 3: return {-1, 0, w - 1, 0, -1, h - 1};      // turned half round
    case 4: return {1, 0, 0, 0, -1, h - 1};           // mirrored top to bottom
    case 5: return {0, 1, 0, 1, 0, 0};                // mirrored about the diagonal
    case 6: return {0, 1, 0, -1, 0, h - 1};           // stored a quarter turn anticlockwise
    case 7: return {0, -1, w - 1, -1, 0, h - 1};      // mirrored about the other diagonal
    case 8: return {0, -1, w - 1, 1, 0, 0};           // stored a quarter turn clockwise
    default: return {1, 0, 0, 0, 1, 0};
  }
}

void TurnPlane(const unsigned char* from, unsigned char* to, int pixelBytes, int storedWidth, int storedHeight,
               int pages, int orientation) {
  const bool across = orientation >= 5;
  const int width = across ? storedHeight : storedWidth;
  const int height = across ? storedWidth : storedHeight;
  const Turn t = TurnFor(orientation, storedWidth, storedHeight);
  const size_t pageBytes = static_cast<size_t>(storedWidth) * storedHeight * pixelBytes;
  for (int page = 0; page < pages; ++page) {
    const unsigned char* in = from + page * pageBytes;
    unsigned char* out = to + page * pageBytes;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int sx = t.ax * x + t.bx * y + t.cx;
        const int sy = t.ay * x + t.by * y + t.cy;
        std::memcpy(out, in + (static_cast<size_t>(sy) * storedWidth + sx) * pixelBytes, pixelBytes);
        out += pixelBytes;
      }
    }
  }
}

}  // namespace

IoOutcome TurnUpright(LoadedImage* image, int orientation, std::string* reason) {
  if (orientation < 2 || orientation > 8) return kIoDone;
  const int bytes = image->bytesPerPixel;
  const int storedWidth = image->width;
  const int storedHeight = image->pageHeight;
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
  DestroyHostFrame(image->frame);
  std::free(image->alpha);
  image->frame = turned;
  image->alpha = alpha;
  image->width = width;
  image->pageHeight = pageHeight;
  image->height = pageHeight * image->pages;
  if (across) {
    const double xres = image->xres;
    image->xres = image->yres;
    image->yres = xres;
  }
  return kIoDone;
}
