// A PNG's pHYs and eXIf chunks as libvips reads them through libpng: only
// before the image data, the first of each, an ancillary chunk with a bad
// checksum dropped; the eXIf chunk's resolution replaces pHYs. A pHYs in no
// unit (an aspect ratio) or an unknown one gives no resolution, where
// libvips would take its numbers as pixels per millimetre.
#include <cstdint>
#include <cstring>

#include "imagetags/tags_parts.h"

namespace {

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xffffffffu;
}

}  // namespace

void ReadPngTags(TagBytes file, ImageTags* tags) {
  // libvips' default for a PNG: 72 pixels per inch as whole pixels per metre.
  tags->xres = tags->yres = 2.834;
  bool sawPhys = false, sawExif = false;
  TiffTags exif;
  size_t at = 8;
  while (file.Has(at, 12)) {
    const uint32_t length = file.Big32(at);
    const uint8_t* type = file.data + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (!file.Has(at + 8, size_t{length} + 4)) break;
    const uint8_t* body = file.data + at + 8;
    const bool sound = Crc32(type, size_t{length} + 4) == file.Big32(at + 8 + length);
    if (std::memcmp(type, "pHYs", 4) == 0 && !sawPhys && sound && length == 9) {
      sawPhys = true;
      if (body[8] == 1) {
        const TagBytes phys = {body, length};
        tags->xres = phys.Big32(0) / 1000.0;
        tags->yres = phys.Big32(4) / 1000.0;
      }
    }
    if (std::memcmp(type, "eXIf", 4) == 0 && !sawExif && sound) {
      sawExif = true;
      exif = ReadExifDirectory({body, length});
    }
    at += size_t{length} + 12;
  }
  if (exif.hasResolution) {
    tags->xres = exif.xres;
    tags->yres = exif.yres;
  }
  if (exif.hasOrientation) tags->orientation = exif.orientation;
}
