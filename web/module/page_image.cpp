// The page's file reading, for its decoding worker: a JPEG or PNG read into
// frames, turned upright from its EXIF orientation as the tool turns it, with
// the resolution the tool reads.
#include "web/module/page_image.h"

#include "imagetags/imagetags.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool HasPngSignature(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The size is tested first, so a file shorter than the signature is never read past its end.
  return size >= 8 && std::memcmp(bytes, kSignature, 8) == 0;
}

bool HasJpegSignature(const uint8_t* bytes, size_t size) { return size >= 2 && bytes[0] == 0xff && bytes[1] == 0xd8; }

// One plane of `bytes` a pixel turned upright into a new block; false when
// there is no memory for it.
bool TurnPlane(uint8_t** plane, int width, int height, int bytes, int orientation) {
  uint8_t* turned = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * bytes));
  if (!turned) return false;
  int uprightWidth = 0, uprightHeight = 0;
  // A quarter turn swaps the sides, so the new rows take their length from the upright width,
  // while the old rows keep the stored one. The byte count is the same either way.
  UprightSize(orientation, width, height, &uprightWidth, &uprightHeight);
  TurnPixelsUpright(*plane, static_cast<size_t>(width) * bytes, width, height, bytes, orientation, turned,
                    static_cast<size_t>(uprightWidth) * bytes);
  // The old plane is the source of the turn, so it goes only afterwards. When malloc fails it
  // stays in place, still owned by the image.
  std::free(*plane);
  *plane = turned;
  return true;
}

// The frames turned upright, as the tool turns them before the effect.
bool TurnFramesUpright(PageImage* image, int orientation) {
  // EXIF orientation 1 is already upright, and values outside 1 to 8 are treated the same way.
  if (orientation < 2 || orientation > 8) return true;
  // Both planes are turned from the stored width and height, which stay unchanged in the image;
  // PageImageInfo works out the upright size from them. If only the alpha turn fails, the planes
  // no longer match, and PageReadImage drops both.
  return TurnPlane(&image->pixels, image->width, image->height, image->colourBytes, orientation) &&
         (!image->alpha || TurnPlane(&image->alpha, image->width, image->height, 1, orientation));
}

}  // namespace

// Dividing the limit avoids a product that could wrap. With a 32-bit size_t, 65536 by 65536
// compares 65536 with 2147483647 / 65536 = 32767 and is refused. A zero count is answered before
// the division.
bool FitsMemory(size_t size, size_t count) { return count == 0 || size <= (SIZE_MAX / 2) / count; }

bool AllocateFrames(PageImage* image) {
  const size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
  // The order matters: negative sides are refused before they are converted to size_t, and `count`
  // is relied on only once width times height is known to fit.
  if (image->width <= 0 || image->height <= 0 || !FitsMemory(image->width, image->height) ||
      !FitsMemory(count, image->colourBytes)) {
    return false;
  }
  image->pixels = static_cast<uint8_t*>(std::malloc(count * image->colourBytes));
  if (image->hasAlpha) image->alpha = static_cast<uint8_t*>(std::malloc(count));
  // When one block is had and the other is not, the first stays in the image, so a caller that
  // gets false must still call FreeFrames.
  return image->pixels && (!image->hasAlpha || image->alpha);
}

void FreeFrames(PageImage* image) {
  std::free(image->pixels);
  std::free(image->alpha);
  // Clearing the pointers makes a second call harmless, as when PageFreeImage follows a refused
  // read.
  image->pixels = nullptr;
  image->alpha = nullptr;
}

void SplitRow(const uint8_t* row, int width, int colour, int samples, int sampleBytes, uint8_t* pixels,
              uint8_t* alpha) {
  // For 16-bit RGBA the step is 4 * 2 = 8 bytes: colour comes from bytes 0, 2 and 4, alpha from
  // byte 6.
  const int step = samples * sampleBytes;
  for (int x = 0; x < width; ++x, row += step) {
    for (int c = 0; c < colour; ++c) pixels[x * colour + c] = row[c * sampleBytes];
    if (alpha) alpha[x] = row[colour * sampleBytes];
  }
}

void RefuseImage(PageImage* image, int status, const char* message) {
  image->status = status;
  // The "%s" keeps a percent sign in a library's message from being read as a format.
  std::snprintf(image->message, sizeof image->message, "%s", message);
}

// ---- The page's interface ----

struct PageImageRead {
  PageImage image;
  int resolution;
  int orientation;
};

extern "C" PageImageRead* PageReadImage(const uint8_t* bytes, int size, int withPixels) {
  // Zeroed memory gives the readers null frames and the status kPageImageRead, which stands unless
  // RefuseImage changes it.
  PageImageRead* read = static_cast<PageImageRead*>(std::calloc(1, sizeof(PageImageRead)));
  if (!read) return nullptr;
  PageImage* image = &read->image;
  // A negative size becomes an empty file, which matches neither signature.
  const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
  bool ok = false;
  if (HasPngSignature(bytes, length)) {
    ok = ReadPngImage(bytes, length, withPixels != 0, image);
  } else if (HasJpegSignature(bytes, length)) {
    ok = ReadJpegImage(bytes, length, withPixels != 0, image);
  } else {
    RefuseImage(image, kPageImageNotOurs, "neither a JPEG nor a PNG");
  }
  // A refused file still returns its record, so that the page can ask for the status and message;
  // resolution and orientation stay 0.
  if (!ok) return read;
  const ImageTags tags = ReadImageTags(bytes, length);
  read->resolution = tags.resolution;
  read->orientation = tags.orientation;
  if (withPixels && !TurnFramesUpright(image, read->orientation)) {
    // The format and stored size remain in the record; only the frames are given up.
    FreeFrames(image);
    RefuseImage(image, kPageImageNoMemory, "no memory to turn the image upright");
  }
  return read;
}

extern "C" int PageImageInfo(const PageImageRead* read, int item) {
  const PageImage& image = read->image;
  int width = 0, height = 0;
  UprightSize(read->orientation, image.width, image.height, &width, &height);
  switch (item) {
    case kPageImageStatus: return image.status;
    case kPageImageFormat: return image.format;
    case kPageImageWidth: return width;
    case kPageImageHeight: return height;
    case kPageImageBytesPerPixel: return image.colourBytes;
    case kPageImageHasAlpha: return image.hasAlpha;
    case kPageImageResolution: return read->resolution;
    case kPageImageOrientation: return read->orientation;
    default: return 0;
  }
}

// The frames stay owned by the record: they are null after a header-only read and end with
// PageFreeImage.
extern "C" uint8_t* PageImagePixels(const PageImageRead* read) { return read->image.pixels; }
extern "C" uint8_t* PageImageAlpha(const PageImageRead* read) { return read->image.alpha; }
extern "C" const char* PageImageMessage(const PageImageRead* read) { return read->image.message; }

extern "C" void PageFreeImage(PageImageRead* read) {
  if (!read) return;
  // The frames go first, since their addresses are kept in the record.
  FreeFrames(&read->image);
  std::free(read);
}
