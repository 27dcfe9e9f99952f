// Host images: frames from hostframe.dll with their alpha plane, copies, and
// the display form shown in the windows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/host.h"
#include "parms/parms.h"

// Creates, copies, compares and frees images whose pixels live in a host frame, and turns them
// into 32-bit pixels for the screen. CreateImage obtains the frame and FreeImage gives it back;
// CreateImage resets its target without destroying a frame held there, so call FreeImage first
// when reusing an image. Rows are reached one at a time through HostFramePixel. ScaleImageToFit
// and CropImage both gather channel sums with AddDisplayColour and finish them with
// PackDisplayColour, and DrawDisplayPixels paints the outcome.
bool CreateImage(HostImage* image, int width, int height, int bytesPerPixel) {
  *image = HostImage();
  CFrame* frame = CreateHostFrame(width, height, bytesPerPixel);
  if (!frame) return false;
  image->frame = frame;
  image->width = width;
  image->height = height;
  image->bytesPerPixel = bytesPerPixel;
  return true;
}

// The reset clears the frame pointer, so a second call destroys nothing. Plain assignment of a
// HostImage shares that pointer, and only one of the two may then be freed.
void FreeImage(HostImage* image) {
  if (image->frame) DestroyHostFrame(image->frame);
  *image = HostImage();
}

unsigned char* ImageRow(const HostImage& image, int y) { return HostFramePixel(image.frame, 0, y); }

int32_t ImageSeed(const HostImage& image) {
  // Without a frame the seed rests on the dimensions and format alone.
  if (!image.frame) return PictureSeed(image.width, image.height, image.bytesPerPixel, nullptr, 0);
  // The frame's rows need not follow one another: the first rows, copied
  // together, are what the tool hashes.
  const int rows = std::min<int>(image.height, kPictureSeedRows);
  const size_t rowBytes = static_cast<size_t>(image.width) * image.bytesPerPixel;
  std::vector<uint8_t> first(rowBytes * rows);
  // Packing the rows makes the stride exactly `rowBytes`, the value handed to PictureSeed below.
  for (int y = 0; y < rows; ++y) std::memcpy(&first[rowBytes * y], ImageRow(image, y), rowBytes);
  return PictureSeed(image.width, image.height, image.bytesPerPixel, first.data(), static_cast<int64_t>(rowBytes));
}

// Copies row by row because the two frames may space their rows differently. `rowBytes` counts
// pixel bytes only, and a row that either frame cannot supply is skipped.
void CopyFramePixels(CFrame* from, CFrame* to, int height, int rowBytes) {
  for (int y = 0; y < height; ++y) {
    unsigned char* source = HostFramePixel(from, 0, y);
    unsigned char* target = HostFramePixel(to, 0, y);
    if (source && target) std::memcpy(target, source, static_cast<size_t>(rowBytes));
  }
}

// `to` must be a different image from `from`, since CreateImage clears it before anything is read.
// On failure `to` is left empty.
bool CopyImage(const HostImage& from, HostImage* to) {
  if (!CreateImage(to, from.width, from.height, from.bytesPerPixel)) return false;
  CopyFramePixels(from.frame, to->frame, from.height, from.width * from.bytesPerPixel);
  to->alpha = from.alpha;
  to->resolution = from.resolution;
  to->parms = from.parms;
  return true;
}

// Resolution and parameter string are not compared. The size and format test comes first because
// the row comparison relies on both images having equally long rows.
bool SameImagePixels(const HostImage& a, const HostImage& b) {
  if (a.width != b.width || a.height != b.height || a.bytesPerPixel != b.bytesPerPixel || a.alpha != b.alpha) {
    return false;
  }
  size_t rowBytes = static_cast<size_t>(a.width) * a.bytesPerPixel;
  for (int y = 0; y < a.height; ++y) {
    if (std::memcmp(ImageRow(a, y), ImageRow(b, y), rowBytes) != 0) return false;
  }
  return true;
}

namespace {

// Channel sums of one image pixel as blue, green, red.
void AddDisplayColour(const unsigned char* pixel, int bytesPerPixel, uint32_t sums[3]) {
  switch (bytesPerPixel) {
    case 1:
      sums[0] += pixel[0];
      sums[1] += pixel[0];
      sums[2] += pixel[0];
      break;
    case 3:
      sums[0] += pixel[0];
      sums[1] += pixel[1];
      sums[2] += pixel[2];
      break;
    case 4: {
      // A plain ink model: each ink takes its share of the light left by black.
      int white = 255 - pixel[3];
      // The sums run blue, green, red while the inks run C, M, Y, so the indices cross: yellow
      // takes from blue, cyan from red. With yellow 51 and black 55, white is 200 and blue gains
      // 204 * 200 / 255 = 160.
      sums[0] += static_cast<uint32_t>((255 - pixel[2]) * white / 255);
      sums[1] += static_cast<uint32_t>((255 - pixel[1]) * white / 255);
      sums[2] += static_cast<uint32_t>((255 - pixel[0]) * white / 255);
      break;
    }
    default:
      break;
  }
}

// One image row added into the sums of a display row, the pixel format
// fixed for the inner loop.
template <int kBytesPerPixel>
void AddDisplayRow(const unsigned char* row, const std::vector<int>& firstColumn, int width, uint32_t* sums) {
  for (int dx = 0; dx < width; ++dx) {
    int x0 = firstColumn[dx];
    // `firstColumn` holds width + 1 entries, so reading dx + 1 is valid for the last pixel too.
    // ScaleImageToFit repeats this same span when it counts pixels, and the two must stay alike or
    // the means come out wrong.
    int x1 = std::max(x0 + 1, firstColumn[dx + 1]);
    for (int x = x0; x < x1; ++x) AddDisplayColour(row + x * kBytesPerPixel, kBytesPerPixel, sums + 3 * dx);
  }
}

// Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives 3. `count` must not be
// zero. The top byte stays 0.
uint32_t PackDisplayColour(const uint32_t sums[3], uint32_t count) {
  uint32_t blue = (sums[0] + count / 2) / count;
  uint32_t green = (sums[1] + count / 2) / count;
  uint32_t red = (sums[2] + count / 2) / count;
  return blue | (green << 8) | (red << 16);
}

}  // namespace

void ScaleImageToFit(const HostImage& image, int maxWidth, int maxHeight, DisplayPixels* out) {
  *out = DisplayPixels();
  if (!image.frame || maxWidth <= 0 || maxHeight <= 0) return;
  int width = image.width;
  int height = image.height;
  if (width > maxWidth || height > maxHeight) {
    // Keep the aspect: the tighter of the two limits decides.
    if (static_cast<int64_t>(width) * maxHeight > static_cast<int64_t>(height) * maxWidth) {
      height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * maxWidth / width));
      width = maxWidth;
    } else {
      width = std::max(1, static_cast<int>(static_cast<int64_t>(width) * maxHeight / height));
      height = maxHeight;
    }
  }
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  // Each display pixel is the mean of image columns [x0, x1) and rows
  // [y0, y1); the sums of a display row are gathered a whole image row at a
  // time, so every image row is fetched once.
  std::vector<int> firstColumn(static_cast<size_t>(width) + 1);
  for (int dx = 0; dx <= width; ++dx) {
    // From 1000 columns to 320, the starts run 0, 3, 6, 9 and so on, and the entry at `width` is
    // 1000. Neighbouring spans share their boundary, so no column is missed or counted twice.
    firstColumn[dx] = static_cast<int>(static_cast<int64_t>(dx) * image.width / width);
  }
  std::vector<uint32_t> sums(static_cast<size_t>(width) * 3);
  for (int dy = 0; dy < height; ++dy) {
    int y0 = static_cast<int>(static_cast<int64_t>(dy) * image.height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(static_cast<int64_t>(dy + 1) * image.height / height));
    // The sums are reused for each display row and must start from zero.
    std::fill(sums.begin(), sums.end(), 0u);
    for (int y = y0; y < y1; ++y) {
      const unsigned char* row = ImageRow(image, y);
      switch (image.bytesPerPixel) {
        case 1: AddDisplayRow<1>(row, firstColumn, width, sums.data()); break;
        case 3: AddDisplayRow<3>(row, firstColumn, width, sums.data()); break;
        case 4: AddDisplayRow<4>(row, firstColumn, width, sums.data()); break;
        default: break;
      }
    }
    uint32_t* target = out->pixels.data() + static_cast<size_t>(dy) * width;
    for (int dx = 0; dx < width; ++dx) {
      int x0 = firstColumn[dx];
      int x1 = std::max(x0 + 1, firstColumn[dx + 1]);
      target[dx] = PackDisplayColour(&sums[3 * dx], static_cast<uint32_t>((y1 - y0) * (x1 - x0)));
    }
  }
}

void CropImage(const HostImage& image, int left, int top, int width, int height, DisplayPixels* out) {
  *out = DisplayPixels();
  if (!image.frame) return;
  // The corner is clamped before the size, because the size limits depend on it. In an image 100
  // wide, left 90 with width 40 gives 10 columns, and left 150 becomes 99 with one column. Callers
  // must therefore take the size from `out`, not from what they asked for.
  left = std::max(0, std::min(left, image.width - 1));
  top = std::max(0, std::min(top, image.height - 1));
  width = std::max(0, std::min(width, image.width - left));
  height = std::max(0, std::min(height, image.height - top));
  out->width = width;
  out->height = height;
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = ImageRow(image, top + y);
    for (int x = 0; x < width; ++x) {
      uint32_t sums[3] = {0, 0, 0};
      AddDisplayColour(row + (left + x) * image.bytesPerPixel, image.bytesPerPixel, sums);
      // A count of 1 leaves the channel values unchanged, so this only packs them.
      out->pixels[static_cast<size_t>(y) * width + x] = PackDisplayColour(sums, 1);
    }
  }
}

void DrawDisplayPixels(HDC dc, int x, int y, const DisplayPixels& display) {
  if (display.width <= 0 || display.height <= 0) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = display.width;
  // A negative height tells GDI that the first row in memory is the top one; a positive one would
  // show the picture upside down. Rows of 32-bit pixels need no padding, so the vector can be
  // passed as it is.
  info.bmiHeader.biHeight = -display.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, display.width, display.height, 0, 0, 0, display.height, display.pixels.data(), &info,
                    DIB_RGB_COLORS);
}
