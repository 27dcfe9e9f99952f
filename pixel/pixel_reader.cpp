// Clamped pixel reader: frame pixels inside a rectangle, the host's fill
// colour anywhere else.
#include <cstdint>
#include <cstring>

#include "pixel/pixel.h"
#include "platform/platform.h"

namespace {

// Reads one pixel of N bytes through the frame's BuildLine, or copies N bytes of the fill record
// when the position is outside the rectangle or no line comes back. The three public readers
// differ only in N and in the offset of their colour within that record. The rectangle is
// inclusive: right and bottom are still inside.
template <int N>
int ReadPixel(PixelReader* reader, int x, int y, uint8_t* out, int fillOffset) {
  if (y != reader->lastRow) {
    if (y < reader->top || y > reader->bottom) {
      std::memcpy(out, reader->fill + fillOffset, N);
      return 0;
    }
    // Only an accepted row is remembered, so further pixels on it skip the row test, while a
    // refused row is tested again each time.
    reader->lastRow = y;
  }
  if (x < reader->left || x > reader->right || !reader->frame) {
    std::memcpy(out, reader->fill + fillOffset, N);
    return 0;
  }
  int count = 1;
  const uint8_t* pixel = reader->frame->BuildLine(x, y, kLineRead, &count);
  if (!pixel) {
    std::memcpy(out, reader->fill + fillOffset, N);
    return 0;
  }
  std::memcpy(out, pixel, N);
  return 1;
}

}  // namespace

PixelReader* CreatePixelReader(CFrame* frame, HostRect rect, const uint8_t* fillColor) {
  auto* reader = static_cast<PixelReader*>(AllocBlock(sizeof(PixelReader)));
  if (!reader) return nullptr;
  reader->lastRow = rect.top;
  reader->left = rect.left;
  reader->top = rect.top;
  reader->right = rect.right;
  reader->bottom = rect.bottom;
  // Without a colour record the fill is zero bytes in every format.
  if (fillColor)
    std::memcpy(reader->fill, fillColor, kFillColorBytes);
  else
    std::memset(reader->fill, 0, kFillColorBytes);
  reader->frame = frame;
  return reader;
}

int DestroyPixelReader(PixelReader* reader) {
  FreeBlock(reader);
  return 1;
}

int ReadGreyPixel(PixelReader* reader, int x, int y, uint8_t out[1]) {
  return ReadPixel<1>(reader, x, y, out, kGreyFillOffset);
}

int ReadRGBPixel(PixelReader* reader, int x, int y, uint8_t out[3]) {
  return ReadPixel<3>(reader, x, y, out, kRGBFillOffset);
}

int ReadCMYKPixel(PixelReader* reader, int x, int y, uint8_t out[4]) {
  return ReadPixel<4>(reader, x, y, out, kCMYKFillOffset);
}
