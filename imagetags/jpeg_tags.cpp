// A JPEG's JFIF and EXIF blocks as libvips reads them through libjpeg: every
// marker segment up to the first scan counts (libjpeg reads them all before
// the first scan, also after the frame header), the last JFIF block gives the
// density and the first EXIF block's resolution replaces it.
#include <cstdint>
#include <cstring>

#include "imagetags/tags_parts.h"

namespace {

// libjpeg takes an APP0 block as JFIF only when it holds the whole 14-byte
// header.
const size_t kJfifBytes = 14;

bool HasNoLength(unsigned marker) { return marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7); }

}  // namespace

void ReadJpegTags(TagBytes file, ImageTags* tags) {
  bool sawJfif = false;
  unsigned jfifUnit = 0, jfifX = 0, jfifY = 0;
  bool sawExif = false;
  TiffTags exif;
  size_t at = 2;
  while (at < file.size) {
    // As libjpeg does: bytes before a marker are skipped, and so are fill bytes.
    if (file.data[at] != 0xff) {
      ++at;
      continue;
    }
    while (at < file.size && file.data[at] == 0xff) ++at;
    if (at >= file.size) break;
    const unsigned marker = file.data[at++];
    if (marker == 0x00 || HasNoLength(marker)) continue;
    if (marker == 0xda || marker == 0xd9) break;  // the first scan, or the end
    if (!file.Has(at, 2)) break;
    const size_t length = file.Big16(at);
    if (length < 2) break;
    const size_t bodyAt = at + 2;
    const size_t bodySize = file.Has(bodyAt, length - 2) ? length - 2 : file.size - bodyAt;
    const uint8_t* body = file.data + bodyAt;
    if (marker == 0xe0 && bodySize >= kJfifBytes && length - 2 >= kJfifBytes && std::memcmp(body, "JFIF\0", 5) == 0) {
      sawJfif = true;
      jfifUnit = body[7];
      jfifX = static_cast<unsigned>(body[8] << 8 | body[9]);
      jfifY = static_cast<unsigned>(body[10] << 8 | body[11]);
    }
    // libvips keeps the first block that starts "Exif"; its EXIF library
    // reads it only with the whole "Exif\0\0" header.
    if (marker == 0xe1 && !sawExif && bodySize > 4 && std::memcmp(body, "Exif", 4) == 0) {
      sawExif = true;
      if (bodySize >= 6 && body[4] == 0 && body[5] == 0) exif = ReadExifDirectory({body + 6, bodySize - 6});
    }
    at = bodyAt + (length - 2);
  }
  if (sawJfif && jfifX != 1 && jfifY != 1 && (jfifUnit == 1 || jfifUnit == 2)) {
    const double divisor = jfifUnit == 1 ? 25.4 : 10.0;
    tags->xres = jfifX / divisor;
    tags->yres = jfifY / divisor;
  }
  if (exif.hasResolution) {
    tags->xres = exif.xres;
    tags->yres = exif.yres;
  }
  if (exif.hasOrientation) tags->orientation = exif.orientation;
}
