// The readers inside imagetags/, shared between its files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imagetags/imagetags.h"

// A byte range of the file; every read goes through its checks.
struct TagBytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool Has(size_t at, size_t count) const { return at <= size && size - at >= count; }
  unsigned Big16(size_t at) const { return static_cast<unsigned>(data[at] << 8 | data[at + 1]); }
  uint32_t Big32(size_t at) const {
    return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
  }
};

// What the first directory of a TIFF structure (an EXIF payload or a TIFF
// file) says; each `has` is false when the tag is missing or does not count.
struct TiffTags {
  bool hasResolution = false;
  double xres = 0;  // pixels per millimetre
  double yres = 0;
  bool hasOrientation = false;
  int orientation = 1;
};

// IFD0 read as libvips reads an EXIF block (through its EXIF library).
TiffTags ReadExifDirectory(TagBytes tiff);
// IFD0 read as libvips reads a TIFF file (through its TIFF library).
TiffTags ReadTiffFileDirectory(TagBytes tiff);

void ReadJpegTags(TagBytes file, ImageTags* tags);
void ReadPngTags(TagBytes file, ImageTags* tags);
