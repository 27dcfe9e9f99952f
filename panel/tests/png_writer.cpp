// A PNG writer small enough for test screenshots: RGB, stored deflate blocks.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/tests/panel_host.h"

namespace {

// Turns an array of pixels into a PNG file without a compression library. WritePng lays the rows
// out as filter byte plus RGB, Store wraps them as a zlib stream, and PutChunk frames each part
// with its length and checksum. The whole file is built in memory and written in one go, so the
// disk is touched only after the size check has passed.
uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t start) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = start; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBig32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* file, const char* type, const std::vector<uint8_t>& data) {
  PutBig32(file, static_cast<uint32_t>(data.size()));
  // The checksum covers the chunk's type and data but not its length, so those two are joined
  // first.
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  file->insert(file->end(), body.begin(), body.end());
  PutBig32(file, Crc32(body, 0));
}

// zlib stream of stored blocks.
std::vector<uint8_t> Store(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t offset = 0;
  // The body runs at least once, so empty input still gets the final block that a deflate stream
  // must have.
  do {
    size_t length = raw.size() - offset < 65535 ? raw.size() - offset : 65535;
    // The flag marks the last block. A block's length has 16 bits, so 70000 bytes become 65535
    // with flag 0 and 4465 with flag 1.
    out.push_back(offset + length == raw.size() ? 1 : 0);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(~length));
    out.push_back(static_cast<uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + offset, raw.begin() + offset + length);
    offset += length;
  } while (offset < raw.size());
  // Adler-32 of the unpacked bytes; reducing at each step keeps both sums within 16 bits.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(&out, (b << 16) | a);
  return out;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) return false;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * width));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
      raw.push_back(static_cast<uint8_t>(pixel >> 16));
      raw.push_back(static_cast<uint8_t>(pixel >> 8));
      raw.push_back(static_cast<uint8_t>(pixel));
    }
  }
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(&header, static_cast<uint32_t>(width));
  PutBig32(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  PutChunk(&file, "IHDR", header);
  PutChunk(&file, "IDAT", Store(raw));
  PutChunk(&file, "IEND", {});
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Buffered bytes may reach the disk only in fclose, so its result counts as well.
  return std::fclose(out) == 0 && written;
}
