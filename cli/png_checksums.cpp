// A walk over a PNG file's chunks, each critical one's CRC computed by zlib.
#include "cli/png_checksums.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

uint32_t BigEndian32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// Exactly `size` bytes at `offset`; false at the end or on a read error.
bool ReadExactly(ReadBytesAt read, void* context, void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = read(context, static_cast<char*>(buffer) + done, size - done, offset + done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

bool CheckPngChecksums(ReadBytesAt read, void* context, std::string* reason) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char start[8];
  if (!ReadExactly(read, context, start, sizeof start, 0) || std::memcmp(start, kSignature, 8) != 0) return true;
  std::vector<unsigned char> block(1 << 16);
  uint64_t offset = 8;
  bool inImageData = false;
  for (;;) {
    unsigned char head[8];  // length, type
    if (!ReadExactly(read, context, head, sizeof head, offset)) return true;
    const uint32_t length = BigEndian32(head);
    if (length > 0x7fffffffu) return true;  // not a chunk: the decoder refuses the file
    // The reading ends with the image data: what follows it, IEND too, is
    // never read (a bad IEND checksum or none at all passes, as libpng under
    // libvips takes it).
    const bool imageData = std::memcmp(head + 4, "IDAT", 4) == 0;
    if (inImageData && !imageData) return true;
    inImageData = imageData;
    // Ancillary chunks (a lower-case first letter) with a bad checksum are
    // dropped by both decoders, not refused.
    const bool critical = (head[4] & 0x20) == 0;
    if (!critical) {
      offset += 8 + uint64_t{length} + 4;
      continue;
    }
    uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
    uint64_t at = offset + 8;
    for (uint32_t left = length; left > 0;) {
      const size_t step = left < block.size() ? left : block.size();
      if (!ReadExactly(read, context, block.data(), step, at)) return true;
      crc = crc32(crc, block.data(), static_cast<uInt>(step));
      at += step;
      left -= static_cast<uint32_t>(step);
    }
    unsigned char stored[4];
    if (!ReadExactly(read, context, stored, sizeof stored, at)) return true;
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (BigEndian32(stored) != static_cast<uint32_t>(crc)) {
      *reason = "damaged or truncated image data (chunk " + type + ": bad checksum)";
      return false;
    }
    offset = at + 4;
  }
}
