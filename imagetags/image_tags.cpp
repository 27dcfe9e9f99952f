// The file's kind from its first bytes, and the tool's rounding of a
// resolution to whole pixels per inch.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imagetags/tags_parts.h"

ImageTags ReadImageTags(const uint8_t* bytes, size_t size) {
  ImageTags tags;
  const TagBytes file = {bytes, bytes ? size : 0};
  if (file.Has(0, 3) && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    tags.read = true;
    ReadJpegTags(file, &tags);
  } else if (file.Has(0, 8) && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
    tags.read = true;
    ReadPngTags(file, &tags);
  } else if (file.Has(0, 4) && (std::memcmp(bytes, "II*\0", 4) == 0 || std::memcmp(bytes, "MM\0*", 4) == 0)) {
    tags.read = true;
    const TiffTags tiff = ReadTiffFileDirectory(file);
    if (tiff.hasResolution) {
      tags.xres = tiff.xres;
      tags.yres = tiff.yres;
    } else {
      // libvips reports exactly 1 pixel per millimetre: none.
      tags.xres = tags.yres = 1;
    }
    if (tiff.hasOrientation) tags.orientation = tiff.orientation;
  }
  tags.resolution = ImageTagsPixelsPerInch(tags.xres);
  return tags;
}

int ImageTagsPixelsPerInch(double perMillimetre) {
  if (!(perMillimetre > 0) || perMillimetre == 1) return kImageTagsDefaultResolution;
  const double ppi = std::round(perMillimetre * 25.4);
  if (ppi < 1) return kImageTagsDefaultResolution;
  return ppi > 100000 ? 100000 : static_cast<int>(ppi);
}
