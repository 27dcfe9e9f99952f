// PNG through libpng with the settings of the tool's image library: its
// limits (10,000,000 pixels a side, 50 MB a chunk, 100 ancillary chunks),
// no check of sRGB profiles nor of the image data's Adler-32 (its chunks'
// checksums are checked), libpng's own answer to every damaged chunk
// (benign errors are warnings), palette and transparency expanded, grey kept
// grey, 16 bits cut to their high byte as the tool does. Like the tool's
// reader it stops after the last row: nothing after the image data is read.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "web/module/page_image.h"

namespace {

const png_uint_32 kMaxSide = 10000000;

struct PngRead {
  PageImage* image;
  const uint8_t* bytes;
  size_t size;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep data, size_t length) {
  PngRead* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (length > read->size - read->at) png_error(png, "not enough data");
  std::memcpy(data, read->bytes + read->at, length);
  read->at += length;
}

void OnError(png_structp png, png_const_charp message) {
  PngRead* read = static_cast<PngRead*>(png_get_error_ptr(png));
  const bool memory = std::strstr(message, "memory") != nullptr;
  RefuseImage(read->image, memory ? kPageImageNoMemory : kPageImageDamaged, message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng's rows, and for an interlaced image their addresses.
struct PngRows {
  uint8_t* bytes;
  png_bytep* pointers;
};

bool Decode(png_structp png, png_infop info, PngRead* read, bool withPixels, PngRows* rows) {
  PageImage* image = read->image;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, 50 * 1024 * 1024);
  png_set_chunk_cache_max(png, 100);
  png_set_read_fn(png, read, ReadBytes);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  const bool grey = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
  int bands = grey ? 1 : 3;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(png);
    bands += 1;
  } else if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA) {
    bands += 1;
  }
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const int sampleBytes = depth > 8 ? 2 : 1;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The tool's reader checks that libpng's row is the row it expects.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * bands * sampleBytes) {
    RefuseImage(image, kPageImageDamaged, "unable to read PNG header");
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->colourBytes = bands <= 2 ? 1 : 3;
  image->hasAlpha = bands > image->colourBytes;
  if (!withPixels) return true;
  // An interlaced image is read whole, as the tool's reader reads it; else row by row.
  const size_t rowCount = interlace != PNG_INTERLACE_NONE ? height : 1;
  const size_t rowBytes = static_cast<size_t>(width) * bands * sampleBytes;
  if (!AllocateFrames(image) || !FitsMemory(rowBytes, rowCount) ||
      !(rows->bytes = static_cast<uint8_t*>(std::malloc(rowBytes * rowCount))) ||
      (rowCount > 1 && !(rows->pointers = static_cast<png_bytep*>(std::malloc(rowCount * sizeof(png_bytep)))))) {
    RefuseImage(image, kPageImageNoMemory, "no memory for the pixels");
    return false;
  }
  const int colour = image->colourBytes;
  const size_t colourRow = static_cast<size_t>(width) * colour;
  if (rowCount == 1) {
    // Rows that are the frame's bytes as they stand are read straight into it.
    const bool asStored = bands == colour && sampleBytes == 1;
    for (png_uint_32 y = 0; y < height; ++y) {
      uint8_t* frameRow = image->pixels + y * colourRow;
      png_read_row(png, asStored ? frameRow : rows->bytes, nullptr);
      if (asStored) continue;
      SplitRow(rows->bytes, image->width, colour, bands, sampleBytes, frameRow,
               image->alpha ? image->alpha + static_cast<size_t>(y) * width : nullptr);
    }
    return true;
  }
  for (png_uint_32 y = 0; y < height; ++y) rows->pointers[y] = rows->bytes + y * rowBytes;
  png_read_image(png, rows->pointers);
  for (png_uint_32 y = 0; y < height; ++y) {
    SplitRow(rows->pointers[y], image->width, colour, bands, sampleBytes, image->pixels + y * colourRow,
             image->alpha ? image->alpha + static_cast<size_t>(y) * width : nullptr);
  }
  return true;
}

}  // namespace

bool ReadPngImage(const uint8_t* bytes, size_t size, bool withPixels, PageImage* image) {
  image->format = kPageImagePng;
  PngRead source = {image, bytes, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    RefuseImage(image, kPageImageNoMemory, "no memory for the decoder");
    return false;
  }
  PngRows rows = {nullptr, nullptr};
  const bool read = Decode(png, info, &source, withPixels, &rows);
  std::free(rows.bytes);
  std::free(rows.pointers);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!read) FreeFrames(image);
  return read;
}
