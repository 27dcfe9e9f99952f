#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "cli/images.h"
#include "cli/png_resolution.h"
#include "cli/standard_input.h"

namespace {

// Chunks before the image data beyond this are not read (libvips' own limit
// on ancillary chunks is far below).
const uint64_t kMaxHeadBytes = 64ull << 20;

uint32_t Big32(const unsigned char* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }

// The file's signature and chunks up to the first IDAT, read chunk by chunk.
bool ReadHead(int fd, std::string* head) {
  uint64_t at = 8;
  unsigned char chunk[8];
  while (at < kMaxHeadBytes && pread(fd, chunk, sizeof chunk, static_cast<off_t>(at)) == sizeof chunk) {
    if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || std::memcmp(chunk + 4, "IEND", 4) == 0) break;
    at += 12ull + Big32(chunk);
  }
  if (at > kMaxHeadBytes) at = kMaxHeadBytes;
  head->resize(static_cast<size_t>(at));
  const ssize_t got = pread(fd, &(*head)[0], head->size(), 0);
  head->resize(got > 0 ? static_cast<size_t>(got) : 0);
  return got > 0;
}

}  // namespace

bool ReadPngTags(const std::string& path, ImageTags* tags) {
  if (path == "-") {
    std::string reason;
    const std::string* bytes = StandardInput(&reason);
    if (!bytes) return false;
    *tags = ReadImageTags(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    return true;
  }
  std::string reason;
  const int fd = OpenInputFile(path, &reason);
  if (fd < 0) return false;
  std::string head;
  const bool read = ReadHead(fd, &head);
  close(fd);
  if (read) *tags = ReadImageTags(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  return read;
}
