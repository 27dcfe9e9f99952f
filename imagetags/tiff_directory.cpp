// The first directory (IFD0) of a TIFF structure: the resolution and the
// orientation as libvips takes them from an EXIF block and from a TIFF file.
#include <cstddef>
#include <cstdint>

#include "imagetags/tags_parts.h"

namespace {

enum : unsigned {
  kTagOrientation = 0x0112,
  kTagXResolution = 0x011a,
  kTagYResolution = 0x011b,
  kTagResolutionUnit = 0x0128,
};
enum : unsigned { kShort = 3, kLong = 4, kRational = 5, kSRational = 10 };

struct Tiff {
  TagBytes bytes;
  bool little = false;
  unsigned U16(size_t at) const {
    return little ? static_cast<unsigned>(bytes.data[at + 1] << 8 | bytes.data[at]) : bytes.Big16(at);
  }
  uint32_t U32(size_t at) const {
    const uint8_t* b = bytes.data + at;
    return little ? uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0] : bytes.Big32(at);
  }
};

// One directory entry, its value's bytes found.
struct Entry {
  unsigned tag = 0;
  unsigned type = 0;
  uint32_t count = 0;
  size_t value = 0;  // where the value's first byte is; valid only when `inside`
  bool inside = false;
};

size_t TypeSize(unsigned type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case kShort: case 8: return 2;
    case kLong: case 9: case 11: return 4;
    case kRational: case kSRational: case 12: return 8;
    default: return 0;
  }
}

bool OpenTiff(TagBytes bytes, Tiff* tiff, size_t* directory, unsigned* entries) {
  if (!bytes.Has(0, 8)) return false;
  tiff->bytes = bytes;
  tiff->little = bytes.data[0] == 'I' && bytes.data[1] == 'I';
  if (!tiff->little && !(bytes.data[0] == 'M' && bytes.data[1] == 'M')) return false;
  if (tiff->U16(2) != 42) return false;
  *directory = tiff->U32(4);
  if (!bytes.Has(*directory, 2)) return false;
  *entries = tiff->U16(*directory);
  return true;
}

Entry ReadEntry(const Tiff& tiff, size_t at) {
  Entry entry;
  entry.tag = tiff.U16(at);
  entry.type = tiff.U16(at + 2);
  entry.count = tiff.U32(at + 4);
  const uint64_t bytes = uint64_t{entry.count} * TypeSize(entry.type);
  if (bytes == 0) return entry;
  entry.value = bytes <= 4 ? at + 8 : tiff.U32(at + 8);
  entry.inside = tiff.bytes.Has(entry.value, static_cast<size_t>(bytes));
  return entry;
}

// The entry's first value as an integer: SHORT or LONG only.
bool FirstInteger(const Tiff& tiff, const Entry& entry, int64_t* value) {
  if (!entry.inside) return false;
  if (entry.type == kShort) *value = tiff.U16(entry.value);
  else if (entry.type == kLong) *value = tiff.U32(entry.value);
  else return false;
  return true;
}

// A RATIONAL or SRATIONAL of one value; n/0 is 0, and a negative one is 0.
bool OneRational(const Tiff& tiff, const Entry& entry, double* value) {
  if (!entry.inside || entry.count != 1 || (entry.type != kRational && entry.type != kSRational)) return false;
  const uint32_t n = tiff.U32(entry.value), d = tiff.U32(entry.value + 4);
  if (entry.type == kRational) {
    *value = d == 0 ? 0.0 : static_cast<double>(n) / d;
  } else {
    const double sn = static_cast<int32_t>(n), sd = static_cast<int32_t>(d);
    *value = sd == 0 ? 0.0 : sn / sd;
  }
  if (!(*value > 0)) *value = 0;
  return true;
}

// The divisor to pixels per millimetre for a ResolutionUnit: 1 none (the
// number as it stands), 2 inches, 3 centimetres; 0 for any other unit.
double UnitDivisor(int64_t unit) { return unit == 1 ? 1.0 : unit == 2 ? 25.4 : unit == 3 ? 10.0 : 0.0; }

}  // namespace

TiffTags ReadExifDirectory(TagBytes bytes) {
  TiffTags tags;
  Tiff tiff;
  size_t directory = 0;
  unsigned entries = 0;
  if (!OpenTiff(bytes, &tiff, &directory, &entries)) return tags;
  bool haveX = false, haveY = false, haveUnit = false;
  double x = 0, y = 0;
  int64_t unit = 2;
  for (unsigned i = 0; i < entries && bytes.Has(directory + 2 + 12 * size_t{i}, 12); ++i) {
    const Entry entry = ReadEntry(tiff, directory + 2 + 12 * size_t{i});
    if (entry.tag == kTagXResolution && !haveX) haveX = OneRational(tiff, entry, &x);
    if (entry.tag == kTagYResolution && !haveY) haveY = OneRational(tiff, entry, &y);
    // A unit of more than one value is no unit: inches.
    if (entry.tag == kTagResolutionUnit && !haveUnit && entry.count == 1) haveUnit = FirstInteger(tiff, entry, &unit);
    int64_t orientation = 0;
    if (entry.tag == kTagOrientation && !tags.hasOrientation && FirstInteger(tiff, entry, &orientation)) {
      tags.hasOrientation = true;
      tags.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
  }
  const double divisor = UnitDivisor(unit);
  if (haveX && haveY && divisor != 0) {
    tags.hasResolution = true;
    tags.xres = x / divisor;
    tags.yres = y / divisor;
  }
  return tags;
}

TiffTags ReadTiffFileDirectory(TagBytes bytes) {
  TiffTags tags;
  Tiff tiff;
  size_t directory = 0;
  unsigned entries = 0;
  if (!OpenTiff(bytes, &tiff, &directory, &entries)) return tags;
  bool haveX = false, haveY = false;
  double x = 0, y = 0;
  int64_t unit = 2;
  for (unsigned i = 0; i < entries && bytes.Has(directory + 2 + 12 * size_t{i}, 12); ++i) {
    const Entry entry = ReadEntry(tiff, directory + 2 + 12 * size_t{i});
    if (entry.tag == kTagXResolution) haveX = OneRational(tiff, entry, &x);
    if (entry.tag == kTagYResolution) haveY = OneRational(tiff, entry, &y);
    if (entry.tag == kTagResolutionUnit) FirstInteger(tiff, entry, &unit);
    int64_t orientation = 0;
    if (entry.tag == kTagOrientation && FirstInteger(tiff, entry, &orientation)) {
      tags.hasOrientation = true;
      tags.orientation = orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
  }
  // The TIFF library keeps resolutions as floats, and libvips the pixels
  // per millimetre too.
  const double divisor = UnitDivisor(unit);
  if (haveX && haveY && divisor != 0) {
    const float inFloats = static_cast<float>(divisor);
    tags.hasResolution = true;
    tags.xres = static_cast<float>(x) / inFloats;
    tags.yres = static_cast<float>(y) / inFloats;
  }
  return tags;
}
