// A seed from the picture itself, for hosts whose users give none: the same
// file gives the same cracks every run and under every light direction, and
// other files get others.
#include <cstdint>

#include "parms/parms.h"

namespace {

// FNV-1a, 32 bits: the same value on every build, byte for byte.
const uint32_t kHashStart = 2166136261u;
const uint32_t kHashPrime = 16777619u;

uint32_t HashByte(uint32_t hash, uint8_t byte) { return (hash ^ byte) * kHashPrime; }

uint32_t HashInt(uint32_t hash, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) hash = HashByte(hash, static_cast<uint8_t>(bits >> shift));
  return hash;
}

}  // namespace

int32_t PictureSeed(int32_t width, int32_t height, int32_t bytesPerPixel, const uint8_t* firstRow,
                    int64_t rowStride) {
  uint32_t hash = HashInt(HashInt(HashInt(kHashStart, width), height), bytesPerPixel);
  if (firstRow && width > 0 && height > 0 && bytesPerPixel > 0) {
    const int32_t rows = height < kPictureSeedRows ? height : kPictureSeedRows;
    const int64_t rowBytes = static_cast<int64_t>(width) * bytesPerPixel;
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* row = firstRow + y * rowStride;
      for (int64_t i = 0; i < rowBytes; ++i) hash = HashByte(hash, row[i]);
    }
  }
  return static_cast<int32_t>(hash);
}
