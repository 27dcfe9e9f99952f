// INPUT is read only when it is a regular file: a device such as /dev/zero
// never ends and a FIFO without a writer never starts, and neither can be
// sniffed for its format and then read again from the start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/images.h"

namespace {

const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not an image";
  if (S_ISFIFO(mode)) return "is a pipe (FIFO), not a file; only regular files are read";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file; only regular files are read";
  if (S_ISSOCK(mode)) return "is a socket, not a file; only regular files are read";
  return "is not a regular file; only regular files are read";
}

}  // namespace

int OpenInputFile(const std::string& path, std::string* reason) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(status.st_mode)) {
    *reason = NotAFile(status.st_mode);
    return -1;
  }
  // Without blocking, in case the name now stands for a FIFO after all.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    *reason = NotAFile(status.st_mode);
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

namespace {

// Skips white space and "#" comments; false at the end of `header`.
bool SkipToToken(const std::string& header, size_t* at) {
  while (*at < header.size()) {
    const char c = header[*at];
    if (c == '#') {
      while (*at < header.size() && header[*at] != '\n' && header[*at] != '\r') ++*at;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++*at;
    } else {
      return true;
    }
  }
  return false;
}

// A whole decimal number above 0 (no sign, no other base) follows.
bool PositiveNumber(const std::string& header, size_t* at) {
  if (!SkipToToken(header, at)) return false;
  const size_t start = *at;
  bool nonZero = false;
  while (*at < header.size() && header[*at] >= '0' && header[*at] <= '9') nonZero |= header[(*at)++] != '0';
  const bool ends = *at < header.size() && std::strchr(" \t\n\r\v\f#", header[*at]);
  return *at > start && nonZero && ends;
}

}  // namespace

bool CheckPortableHeader(const std::string& header, std::string* reason) {
  if (header.size() < 2 || header[0] != 'P' || !std::strchr("123456Ff", header[1])) return true;  // not a PPM
  size_t at = 2;
  // Width and height; the greyscale and colour forms then give the maximum
  // sample value (the float forms a scale, which libvips checks itself).
  const bool sizesOk = PositiveNumber(header, &at) && PositiveNumber(header, &at);
  const bool bitmap = header[1] == '1' || header[1] == '4';
  const bool floats = header[1] == 'F' || header[1] == 'f';
  const bool valid = sizesOk && (bitmap || floats || PositiveNumber(header, &at));
  // Comments longer than the part read: libvips reads on and checks.
  const bool cutShort = at >= header.size() && header.size() == kPortableHeaderBytes;
  if (!valid && !cutShort) {
    *reason = "damaged PPM header: the width, height and maximum value must be whole numbers above 0";
    return false;
  }
  return true;
}
