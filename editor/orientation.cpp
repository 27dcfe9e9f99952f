// The EXIF orientation a file stores, read from its bytes (a JPEG's APP1
// Exif segment, a PNG's eXIf chunk, a TIFF's first directory), and the turn
// that makes an image upright, as the command-line tool does before the
// effect. Every read is checked against the file's length: a damaged file
// counts as upright.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "editor/host.h"

namespace {

const uint16_t kOrientationTag = 0x0112;

// Reads `count` bytes at `offset`; false past the end or on a read error.
bool ReadAt(HANDLE file, uint64_t offset, void* bytes, DWORD count) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  DWORD read = 0;
  return offset < (1ull << 62) && SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         ReadFile(file, bytes, count, &read, nullptr) && read == count;
}

uint16_t Big16(const uint8_t* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
uint32_t Big32(const uint8_t* b) { return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]; }

// A TIFF structure at `base` (a TIFF file, or the payload of an Exif block):
// the orientation in its first directory, 1 when it has none.
int TiffOrientation(HANDLE file, uint64_t base) {
  uint8_t header[8];
  if (!ReadAt(file, base, header, sizeof header)) return 1;
  const bool little = header[0] == 'I' && header[1] == 'I';
  if (!little && !(header[0] == 'M' && header[1] == 'M')) return 1;
  auto u16 = [little](const uint8_t* b) { return little ? static_cast<uint16_t>(b[1] << 8 | b[0]) : Big16(b); };
  auto u32 = [little](const uint8_t* b) {
    return little ? static_cast<uint32_t>(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0] : Big32(b);
  };
  if (u16(header + 2) != 42) return 1;
  const uint64_t directory = base + u32(header + 4);
  uint8_t countBytes[2];
  if (!ReadAt(file, directory, countBytes, 2)) return 1;
  const int entries = u16(countBytes);
  for (int i = 0; i < entries; ++i) {
    uint8_t entry[12];
    if (!ReadAt(file, directory + 2 + 12ull * i, entry, sizeof entry)) return 1;
    if (u16(entry) != kOrientationTag) continue;
    const int value = u16(entry + 2) == 3 && u32(entry + 4) == 1 ? u16(entry + 8) : 1;  // one SHORT
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

// A JPEG's segments up to the image data: the first APP1 "Exif" one.
int JpegOrientation(HANDLE file) {
  uint64_t offset = 2;
  for (int segments = 0; segments < 1000; ++segments) {
    uint8_t marker[4];
    if (!ReadAt(file, offset, marker, sizeof marker) || marker[0] != 0xff) return 1;
    if (marker[1] == 0xda || marker[1] == 0xd9) return 1;  // start of scan, end of image
    const uint16_t length = Big16(marker + 2);
    uint8_t exif[6];
    if (marker[1] == 0xe1 && length >= 8 && ReadAt(file, offset + 4, exif, sizeof exif) &&
        std::memcmp(exif, "Exif\0\0", 6) == 0) {
      return TiffOrientation(file, offset + 10);
    }
    offset += 2 + length;
  }
  return 1;
}

// A PNG's chunks up to the image data: the eXIf one.
int PngOrientation(HANDLE file) {
  uint64_t offset = 8;
  for (int chunks = 0; chunks < 100000; ++chunks) {
    uint8_t head[8];
    if (!ReadAt(file, offset, head, sizeof head)) return 1;
    if (std::memcmp(head + 4, "eXIf", 4) == 0) return TiffOrientation(file, offset + 8);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) return 1;
    offset += 12ull + Big32(head);
  }
  return 1;
}

// The stored pixel that shows at (x, y) of the upright image.
void StoredPixelFor(int orientation, int width, int height, int x, int y, int* sx, int* sy) {
  switch (orientation) {
    case 2: *sx = width - 1 - x; *sy = y; break;
    case 3: *sx = width - 1 - x; *sy = height - 1 - y; break;
    case 4: *sx = x; *sy = height - 1 - y; break;
    case 5: *sx = y; *sy = x; break;
    case 6: *sx = y; *sy = height - 1 - x; break;
    case 7: *sx = width - 1 - y; *sy = height - 1 - x; break;
    case 8: *sx = width - 1 - y; *sy = x; break;
    default: *sx = x; *sy = y; break;
  }
}

}  // namespace

int StoredOrientation(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  uint8_t magic[8] = {};
  int orientation = 1;
  if (ReadAt(file, 0, magic, sizeof magic)) {
    if (magic[0] == 0xff && magic[1] == 0xd8) {
      orientation = JpegOrientation(file);
    } else if (std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0) {
      orientation = PngOrientation(file);
    } else if (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0) {
      orientation = TiffOrientation(file, 0);
    }
  }
  CloseHandle(file);
  return orientation;
}

bool TurnUpright(HostImage* image, int orientation) {
  if (orientation < 2 || orientation > 8) return true;
  const bool swaps = orientation >= 5;
  HostImage upright;
  if (!CreateImage(&upright, swaps ? image->height : image->width, swaps ? image->width : image->height,
                   image->bytesPerPixel)) {
    return false;
  }
  upright.resolution = image->resolution;
  if (!image->alpha.empty()) upright.alpha.resize(image->alpha.size());
  const int bytes = image->bytesPerPixel;
  for (int y = 0; y < upright.height; ++y) {
    unsigned char* row = ImageRow(upright, y);
    for (int x = 0; x < upright.width; ++x) {
      int sx = 0, sy = 0;
      StoredPixelFor(orientation, image->width, image->height, x, y, &sx, &sy);
      std::memcpy(row + static_cast<size_t>(x) * bytes, ImageRow(*image, sy) + static_cast<size_t>(sx) * bytes, bytes);
      if (!upright.alpha.empty()) {
        upright.alpha[static_cast<size_t>(y) * upright.width + x] =
            image->alpha[static_cast<size_t>(sy) * image->width + sx];
      }
    }
  }
  FreeImage(image);
  *image = std::move(upright);
  return true;
}
