// The page's reading of JPEG and PNG files, through libjpeg-turbo and libpng
// called as the command-line tool's image library calls them, so that the
// page opens and refuses the same files and gets the same pixels: grey
// stays one byte a pixel, colour is three, alpha is kept apart.
#pragma once

#include <cstddef>
#include <cstdint>

enum PageImageFormat { kPageImageUnknown, kPageImageJpeg, kPageImagePng };

enum PageImageStatus {
  kPageImageRead,      // the header (and the pixels, when asked for) are read
  kPageImageNotOurs,   // neither a JPEG nor a PNG
  kPageImageDamaged,   // refused; `message` says why
  kPageImageCmyk,      // a CMYK (or YCCK) JPEG
  kPageImageNoMemory,  // the module could not hold it
};

const int kPageImageMessageSize = 160;

struct PageImage {
  int status;
  int format;
  int width;  // as stored, before any turn upright
  int height;
  int colourBytes;  // 1 (grey) or 3 (colour)
  int hasAlpha;
  uint8_t* pixels;  // colour rows without padding, when read
  uint8_t* alpha;   // one byte a pixel, when the file has alpha
  char message[kPageImageMessageSize];
};

// ---- The page's interface (exported by the module) ----

// What one read of a file holds; the page reads it through the calls below.
struct PageImageRead;

// `bytes` (the whole file) read: its header, and its frames turned upright
// when `withPixels`. Null only when the record itself finds no memory.
extern "C" PageImageRead* PageReadImage(const uint8_t* bytes, int size, int withPixels);
// An item of the read (PageImageItem); the size is the upright one.
extern "C" int PageImageInfo(const PageImageRead* read, int item);
extern "C" uint8_t* PageImagePixels(const PageImageRead* read);
extern "C" uint8_t* PageImageAlpha(const PageImageRead* read);
extern "C" const char* PageImageMessage(const PageImageRead* read);
extern "C" void PageFreeImage(PageImageRead* read);

enum PageImageItem {
  kPageImageStatus,
  kPageImageFormat,
  kPageImageWidth,
  kPageImageHeight,
  kPageImageBytesPerPixel,
  kPageImageHasAlpha,
  kPageImageResolution,
  kPageImageOrientation,
};

// ---- The readers ----

// Each fills `image` (zeroed by the caller): the header, and the pixels
// when `withPixels`. False when refused, with the status and message set.
bool ReadJpegImage(const uint8_t* bytes, size_t size, bool withPixels, PageImage* image);
bool ReadPngImage(const uint8_t* bytes, size_t size, bool withPixels, PageImage* image);

// Whether `count` items of `size` bytes can be asked for in one block.
bool FitsMemory(size_t size, size_t count);
// The colour frame (and alpha when the image has it) for width x height;
// false when they cannot be had.
bool AllocateFrames(PageImage* image);
void FreeFrames(PageImage* image);

// One decoded row of `width` pixels, `samples` samples a pixel of
// `sampleBytes` bytes each (the most significant first), into the frames:
// its first `colour` samples' high bytes, then the next one as alpha when
// `alpha` is given; further samples are dropped, as the tool drops them.
void SplitRow(const uint8_t* row, int width, int colour, int samples, int sampleBytes, uint8_t* pixels,
              uint8_t* alpha);

// Sets the status and a message, truncated to fit.
void RefuseImage(PageImage* image, int status, const char* message);
