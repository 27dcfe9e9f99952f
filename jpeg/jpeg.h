// Public face of jpeg/: a decoder of baseline JPEG files (sequential
// Huffman, 8-bit, grey, YCbCr or RGB) whose pixels are those libjpeg gives
// with its default decompression settings: the accurate integer IDCT,
// "fancy" triangular chroma upsampling and its fixed-point YCbCr to RGB
// tables. The editor decodes JPEG files through it so that its pixels are
// the command-line tool's; what it does not take goes to the system's
// decoder as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum JpegStatus {
  kJpegDecoded,
  kJpegNotTaken,  // a JPEG of a kind this decoder leaves to another one
  kJpegDamaged,   // not a JPEG, or its data are cut short or inconsistent
  kJpegTooLarge,  // more pixels than kJpegMaxPixels
  kJpegNoMemory,
  kJpegStopped,
};

// Frames above this many pixels are refused before anything is allocated:
// 1 GiB at four bytes a pixel, the editor's own limit.
const uint64_t kJpegMaxPixels = 256ull * 1024 * 1024;

// A decoded picture: rows of `width` pixels, top-down, no padding; grey
// (1 byte a pixel) or RGB in that order (3 bytes).
struct JpegPicture {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;
};

// Decodes the JPEG file in `bytes`. Stops early with kJpegStopped when
// `stop` points at a non-zero value. Never throws; `picture` is empty unless
// the result is kJpegDecoded.
JpegStatus DecodeJpeg(const uint8_t* bytes, size_t size, JpegPicture* picture, const volatile long* stop = nullptr);

// The file's resolution in pixels per inch as the command-line tool's image
// library reads it: the JFIF density, then EXIF's resolution in place of
// it; 72 when the file gives none.
int JpegResolution(const uint8_t* bytes, size_t size);

// The status in words, for logs and tests.
const char* JpegStatusText(JpegStatus status);
