#include "cli/standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "cli/cancel.h"
#include "cli/images.h"
#include "cli/input_formats.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"

namespace {

// More than any image a frame can hold takes, compressed or not.
const uint64_t kMaxInputBytes = uint64_t{4} << 30;

}  // namespace

const std::string* StandardInput(std::string* reason) {
  static std::string bytes;
  static bool done = false;
  static std::string failure;
  if (!done) {
    done = true;
    if (isatty(STDIN_FILENO)) {
      failure = "is a terminal: pipe an image in, or name an INPUT file";
    } else {
      // A stream that never ends (cat /dev/zero) must not take all memory.
      std::string limitSource;
      const uint64_t available = MemoryLimit(&limitSource);
      const uint64_t most = available && available / 2 < kMaxInputBytes ? available / 2 : kMaxInputBytes;
      char buffer[65536];
      while (failure.empty()) {
        // A read restarts after a signal; waiting in poll lets Ctrl-C end
        // a pipe that brings nothing.
        struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
        if (!CancelRequested() && poll(&ready, 1, 200) == 0) continue;
        const ssize_t got = CancelRequested() ? 0 : read(STDIN_FILENO, buffer, sizeof buffer);
        if (CancelRequested()) {
          failure = "cancelled";
        } else if (got > 0) {
          const bool sniffed = bytes.size() >= kHeaderBytes;
          bytes.append(buffer, static_cast<size_t>(got));
          if (!sniffed && bytes.size() >= kHeaderBytes) {
            const std::string header = bytes.substr(0, kHeaderBytes);
            const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
            vips_error_clear();
            if (!LoaderAllowed(loader) && !ReadAsBmp(header)) failure = RefusedReason(header);
          }
          if (bytes.size() > most) failure = "is larger than " + std::to_string(most >> 20) + " MB";
        } else if (got == 0) {
          break;
        } else if (errno != EINTR) {
          failure = "cannot be read: " + SystemErrorText(errno);
        }
      }
      if (!failure.empty()) std::string().swap(bytes);
      if (failure.empty() && bytes.empty()) failure = "is empty";
    }
  }
  if (!failure.empty()) {
    *reason = failure;
    return nullptr;
  }
  return &bytes;
}


bool ReadWholeInput(const std::string& path, std::string* bytes, std::string* reason) {
  if (path == "-") {
    const std::string* input = StandardInput(reason);
    if (input) *bytes = *input;
    return input != nullptr;
  }
  const int fd = OpenInputFile(path, reason);
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR && !CancelRequested()) continue;
    if (got <= 0) {
      if (got < 0) *reason = SystemErrorText(errno);
      close(fd);
      return got == 0;
    }
    bytes->append(buffer, static_cast<size_t>(got));
  }
}

