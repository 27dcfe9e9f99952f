// A JPEG file's resolution as the command-line tool's image library takes
// it: the JFIF density (unit 1 inches, 2 centimetres; no unit or a density
// of 1 is none), then the EXIF block's resolution in place of it, and the
// pixels per millimetre rounded to pixels per inch as the tool rounds them.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "jpeg/jpeg.h"

namespace {

const int kDefaultResolution = 72;

// A byte range of the file; every read is checked against it.
struct Bytes {
  const uint8_t* data;
  size_t size;
};

struct Tiff {
  Bytes bytes;
  bool little;
  unsigned U16(size_t at) const {
    const uint8_t* b = bytes.data + at;
    return little ? (b[1] << 8 | b[0]) : (b[0] << 8 | b[1]);
  }
  uint32_t U32(size_t at) const {
    const uint8_t* b = bytes.data + at;
    return little ? uint32_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0]
                  : uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3];
  }
};

// A RATIONAL entry's value; false when it is another type or outside.
bool Rational(const Tiff& tiff, size_t entry, double* value) {
  const uint32_t at = tiff.U32(entry + 8);
  if (tiff.U16(entry + 2) != 5 || at > tiff.bytes.size || tiff.bytes.size - at < 8) return false;
  const double numerator = tiff.U32(at), denominator = tiff.U32(at + 4);
  // n/0 as the tool's library divides: infinite, or not a number for 0/0.
  *value = denominator != 0 ? numerator / denominator : numerator > 0 ? HUGE_VAL : std::nan("");
  return true;
}

// Pixels per millimetre from the first directory's XResolution and
// ResolutionUnit (1 no unit: the number as it stands; 2 inches, also when
// the tag is missing; 3 centimetres); false unless both resolutions are
// there and the unit is one of these.
bool ExifResolution(Bytes exif, double* perMillimetre) {
  if (exif.size < 8) return false;
  const bool little = exif.data[0] == 'I' && exif.data[1] == 'I';
  if (!little && !(exif.data[0] == 'M' && exif.data[1] == 'M')) return false;
  const Tiff tiff = {exif, little};
  if (tiff.U16(2) != 42) return false;
  const uint32_t directory = tiff.U32(4);
  if (directory > exif.size || exif.size - directory < 2) return false;
  double x = 0;
  bool haveX = false, haveY = false;
  unsigned unit = 2;
  const unsigned count = tiff.U16(directory);
  for (unsigned i = 0; i < count && directory + 2 + 12ull * i + 12 <= exif.size; ++i) {
    const size_t entry = directory + 2 + 12 * static_cast<size_t>(i);
    const unsigned tag = tiff.U16(entry);
    double ignored = 0;
    if (tag == 0x011a) haveX = Rational(tiff, entry, &x);
    if (tag == 0x011b) haveY = Rational(tiff, entry, &ignored);
    if (tag == 0x0128 && tiff.U16(entry + 2) == 3) unit = tiff.U16(entry + 8);
  }
  if (!haveX || !haveY || unit < 1 || unit > 3) return false;
  *perMillimetre = unit == 1 ? x : unit == 2 ? x / 25.4 : x / 10;
  return true;
}

double JfifResolution(Bytes jfif, double fallback) {
  if (jfif.size < 12) return fallback;
  const uint8_t* j = jfif.data;
  const int unit = j[7], x = j[8] << 8 | j[9], y = j[10] << 8 | j[11];
  if (x == 1 || y == 1) return fallback;
  return unit == 1 ? x / 25.4 : unit == 2 ? x / 10.0 : fallback;
}

int FromPerMillimetre(double perMillimetre) {
  if (!(perMillimetre > 0) || perMillimetre == 1) return kDefaultResolution;
  const double ppi = std::floor(perMillimetre * 25.4 + 0.5);
  if (!(ppi >= 1)) return kDefaultResolution;
  return ppi > 100000 ? 100000 : static_cast<int>(ppi);
}

// The first JFIF and EXIF blocks before the frame header.
void FindBlocks(const uint8_t* bytes, size_t size, Bytes* jfif, Bytes* exif) {
  size_t at = 2;
  while (at + 4 <= size && bytes[at] == 0xff) {
    const int marker = bytes[at + 1];
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if ((marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) ||
        marker == 0xda || marker == 0xd9) {
      return;
    }
    const size_t length = static_cast<size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
    const size_t end = at + 2 + length < size ? at + 2 + length : size;
    const Bytes body = {bytes + at + 4, end > at + 4 ? end - at - 4 : 0};
    if (marker == 0xe0 && !jfif->data && body.size >= 5 && std::memcmp(body.data, "JFIF\0", 5) == 0) *jfif = body;
    if (marker == 0xe1 && !exif->data && body.size >= 6 && std::memcmp(body.data, "Exif\0\0", 6) == 0) {
      *exif = {body.data + 6, body.size - 6};
    }
    at += 2 + length;
  }
}

}  // namespace

int JpegResolution(const uint8_t* bytes, size_t size) {
  if (size < 4 || bytes[0] != 0xff || bytes[1] != 0xd8) return kDefaultResolution;
  Bytes jfif = {nullptr, 0}, exif = {nullptr, 0};
  FindBlocks(bytes, size, &jfif, &exif);
  double perMillimetre = JfifResolution(jfif, kDefaultResolution / 25.4);
  double fromExif = 0;
  if (exif.data && ExifResolution(exif, &fromExif)) perMillimetre = fromExif;
  return FromPerMillimetre(perMillimetre);
}
