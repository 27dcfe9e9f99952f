// INPUT is read only when it is a regular file: a device such as /dev/zero
// never ends and a FIFO without a writer never starts, and neither can be
// sniffed for its format and then read again from the start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli.h"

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
