// JPEG files through jpeg/, whose pixels are libjpeg's at its default
// settings and so the command-line tool's: the same string gives the same
// bytes in both. A file it does not take is left to WIC, as before.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "editor/host.h"
#include "jpeg/jpeg.h"

namespace {

// Larger files are left to WIC, which streams them; this one reads whole.
const uint64_t kMaxFileBytes = 256ull * 1024 * 1024;

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  bool read = GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMaxFileBytes;
  try {
    if (read) bytes->resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    read = false;
  }
  DWORD got = 0;
  read = read && ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
         got == bytes->size();
  CloseHandle(file);
  return read;
}

bool StartsAsJpeg(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint8_t magic[3] = {};
  DWORD got = 0;
  const bool jpeg = ReadFile(file, magic, sizeof magic, &got, nullptr) && got == sizeof magic && magic[0] == 0xff &&
                    magic[1] == 0xd8 && magic[2] == 0xff;
  CloseHandle(file);
  return jpeg;
}

// The decoded rows as host pixels: grey as it is, RGB as B, G, R.
bool ToHostImage(const JpegPicture& picture, HostImage* image) {
  if (!CreateImage(image, picture.width, picture.height, picture.channels)) return false;
  const size_t rowBytes = static_cast<size_t>(picture.width) * picture.channels;
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* source = picture.pixels.data() + rowBytes * y;
    unsigned char* row = ImageRow(*image, y);
    if (picture.channels == 1) {
      std::memcpy(row, source, rowBytes);
      continue;
    }
    for (int x = 0; x < picture.width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
  }
  return true;
}

}  // namespace

OwnJpegResult LoadOwnJpeg(const std::wstring& path, HostImage* image, const volatile LONG* stop) {
  *image = HostImage();
  std::vector<uint8_t> bytes;
  if (!StartsAsJpeg(path) || !ReadWholeFile(path, &bytes)) return kOwnJpegLeft;
  JpegPicture picture;
  const JpegStatus status = DecodeJpeg(bytes.data(), bytes.size(), &picture, stop);
  if (status == kJpegStopped) return kOwnJpegStopped;
  if (status != kJpegDecoded) return kOwnJpegLeft;
  const int resolution = JpegResolution(bytes.data(), bytes.size());
  std::vector<uint8_t>().swap(bytes);
  if (!ToHostImage(picture, image)) return kOwnJpegLeft;
  image->resolution = resolution;
  return kOwnJpegLoaded;
}
