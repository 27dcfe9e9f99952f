// EXIF orientation: a camera stores the pixels as the sensor read them and
// says in a tag how a viewer turns them. The effect's light comes from a
// side of the image as the viewer sees it, so every form turns the pixels
// upright first, as image tools do on request.
#include <cstdint>
#include <cstring>

#include "imagetags/imagetags.h"

namespace {

// Where upright pixel (x, y) is in the stored page of w x h:
// stored (sx, sy) = (ax * x + bx * y + cx, ay * x + by * y + cy).
struct Turn {
  int ax, bx, cx, ay, by, cy;
};

Turn TurnFor(int orientation, int w, int h) {
  switch (orientation) {
    case 2: return {-1, 0, w - 1, 0, 1, 0};       // mirrored left to right
    case 3: return {-1, 0, w - 1, 0, -1, h - 1};  // turned half round
    case 4: return {1, 0, 0, 0, -1, h - 1};       // mirrored top to bottom
    case 5: return {0, 1, 0, 1, 0, 0};            // mirrored about the diagonal
    case 6: return {0, 1, 0, -1, 0, h - 1};       // stored a quarter turn anticlockwise
    case 7: return {0, -1, w - 1, -1, 0, h - 1};  // mirrored about the other diagonal
    case 8: return {0, -1, w - 1, 1, 0, 0};       // stored a quarter turn clockwise
    default: return {1, 0, 0, 0, 1, 0};
  }
}

}  // namespace

void UprightSize(int orientation, int storedWidth, int storedHeight, int* width, int* height) {
  const bool across = orientation >= 5 && orientation <= 8;
  *width = across ? storedHeight : storedWidth;
  *height = across ? storedWidth : storedHeight;
}

void TurnPixelsUpright(const uint8_t* from, size_t fromStride, int storedWidth, int storedHeight, int pixelBytes,
                       int orientation, uint8_t* to, size_t toStride) {
  int width = 0, height = 0;
  UprightSize(orientation, storedWidth, storedHeight, &width, &height);
  const Turn t = TurnFor(orientation, storedWidth, storedHeight);
  const size_t bytes = static_cast<size_t>(pixelBytes);
  for (int y = 0; y < height; ++y) {
    uint8_t* out = to + static_cast<size_t>(y) * toStride;
    for (int x = 0; x < width; ++x) {
      const int sx = t.ax * x + t.bx * y + t.cx;
      const int sy = t.ay * x + t.by * y + t.cy;
      std::memcpy(out, from + static_cast<size_t>(sy) * fromStride + static_cast<size_t>(sx) * bytes, bytes);
      out += bytes;
    }
  }
}
