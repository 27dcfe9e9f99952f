// A file read whole for the decoders and the tags reader, and the image
// turned upright from its EXIF orientation (the turn is imagetags/'s).
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "editor/host.h"
#include "imagetags/imagetags.h"

// Reads the file in one call into a buffer sized from its length. Failures after the open do not
// return early: they clear `read`, which skips the steps that remain, so that CloseHandle is still
// reached. An empty file succeeds with empty bytes.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes, std::string* reason) {
  bytes->clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = Win32ErrorText(GetLastError());
    return false;
  }
  LARGE_INTEGER size;
  bool read = GetFileSizeEx(file, &size) != 0;
  if (!read) *reason = Win32ErrorText(GetLastError());
  if (read && static_cast<uint64_t>(size.QuadPart) > kMaxImageBytes) {
    *reason = "the file is too large";
    read = false;
  }
  try {
    if (read) bytes->resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    *reason = "not enough memory to read the file";
    read = false;
  }
  DWORD got = 0;
  if (read && !bytes->empty()) {
    if (!ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr)) {
      *reason = Win32ErrorText(GetLastError());
      read = false;
    } else if (got != bytes->size()) {
      *reason = "the file changed while it was read";
      read = false;
    }
  }
  CloseHandle(file);
  // The swap gives the memory back as well; clear() would keep it as capacity.
  if (!read) std::vector<uint8_t>().swap(*bytes);
  return read;
}

// Values outside 2 to 8, among them 1 for already upright, leave the image as it is and count as
// success.
bool TurnUpright(HostImage* image, int orientation) {
  if (orientation < 2 || orientation > 8) return true;
  int width = 0, height = 0;
  UprightSize(orientation, image->width, image->height, &width, &height);
  HostImage upright;
  if (!CreateImage(&upright, width, height, image->bytesPerPixel)) return false;
  upright.resolution = image->resolution;
  // The host's own frames hold their rows in one block.
  TurnPixelsUpright(image->frame->pixels, static_cast<size_t>(image->frame->rowBytes), image->width, image->height,
                    image->bytesPerPixel, orientation, upright.frame->pixels,
                    static_cast<size_t>(upright.frame->rowBytes));
  if (!image->alpha.empty()) {
    // Alpha is one byte per pixel without row padding, so the turn keeps its size and changes only
    // the row length: 4x3 with orientation 6 becomes 3x4, 12 bytes both times.
    upright.alpha.resize(image->alpha.size());
    TurnPixelsUpright(image->alpha.data(), static_cast<size_t>(image->width), image->width, image->height, 1,
                      orientation, upright.alpha.data(), static_cast<size_t>(width));
  }
  // Both turns read the old pixels, so they can go only now.
  FreeImage(image);
  *image = std::move(upright);
  return true;
}
