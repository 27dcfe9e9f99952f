#include "cli/standard_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <vips/vips.h>

#include "cli/cancel.h"
#include "cli/images.h"
#include "cli/input_formats.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"

namespace {

// More than any image a frame can hold takes, compressed or not.
const uint64_t kMaxInputBytes = uint64_t{4} << 30;
const size_t kReadBytes = 65536;

// Standard input as it arrives, and why its reading stopped early.
struct Spool {
  std::string bytes;
  uint64_t most = 0;
  std::string failure;
};

// Appends at most `length` bytes that standard input has next: how many,
// 0 at its end, -1 with the failure set.
gint64 ReadMore(Spool* spool, size_t length) {
  char buffer[kReadBytes];
  for (;;) {
    // A read restarts after a signal; waiting in poll lets Ctrl-C end a
    // pipe that brings nothing.
    struct pollfd ready = {STDIN_FILENO, POLLIN, 0};
    if (!CancelRequested() && poll(&ready, 1, 200) == 0) continue;
    if (CancelRequested()) {
      spool->failure = "cancelled";
      return -1;
    }
    const ssize_t got = read(STDIN_FILENO, buffer, std::min(length, sizeof buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      spool->failure = "cannot be read: " + SystemErrorText(errno);
      return -1;
    }
    spool->bytes.append(buffer, static_cast<size_t>(got));
    // A stream that never ends (cat /dev/zero) must not take all memory.
    if (spool->bytes.size() > spool->most) {
      spool->failure = "is larger than " + std::to_string(spool->most >> 20) + " MB";
      return -1;
    }
    return got;
  }
}

// The loaders' reads while they look at the stream's start: every byte
// they are given stays in the spool.
gint64 ReadForLoaders(VipsSourceCustom*, void* buffer, gint64 length, void* a) {
  Spool* spool = static_cast<Spool*>(a);
  const gint64 got = ReadMore(spool, static_cast<size_t>(length));
  if (got > 0) std::memcpy(buffer, spool->bytes.data() + spool->bytes.size() - got, static_cast<size_t>(got));
  return got;
}

// Whether the stream begins as an image this tool reads. The source
// loaders look at its start as at a pipe's (a source that can't seek; the
// libvips source keeps what they read for the next one), each reading as
// far as its format needs (a TIFF to its directory, which libvips and
// ImageMagick write at the end), so that a stream of something else is
// refused from its first bytes and one that never ends is not read on.
bool BeginsAsImage(Spool* spool) {
  // What the loaders read is held twice meanwhile, by libvips and here
  // (libvips' copy, a GLib byte array, ends the process past 4 GiB).
  const uint64_t most = spool->most;
  spool->most = most / 2;
  VipsSourceCustom* custom = vips_source_custom_new();
  g_signal_connect(custom, "read", G_CALLBACK(ReadForLoaders), spool);
  VipsSource* source = VIPS_SOURCE(custom);
  const bool taken = SourceLoaderTakes(source);
  std::string header;
  if (!taken && spool->failure.empty()) {
    // Its start names a refused format, or finds a BMP (which no source
    // loader of this libvips reads).
    unsigned char* start = nullptr;
    vips_source_rewind(source);
    const gint64 got = vips_source_sniff_at_most(source, &start, kHeaderBytes);
    if (got > 0) header.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(got));
  }
  g_object_unref(custom);
  vips_error_clear();
  spool->most = most;
  if (!spool->failure.empty()) return false;
  if (spool->bytes.empty()) {
    spool->failure = "is empty";
    return false;
  }
  if (taken || ReadAsBmp(header)) return true;
  spool->failure = RefusedReason(header);
  return false;
}

}  // namespace

const std::string* StandardInput(std::string* reason) {
  static Spool spool;
  static bool done = false;
  if (!done) {
    done = true;
    if (isatty(STDIN_FILENO)) {
      spool.failure = "is a terminal: pipe an image in, or name an INPUT file";
    } else {
      std::string limitSource;
      const uint64_t available = MemoryLimit(&limitSource);
      spool.most = available && available / 2 < kMaxInputBytes ? available / 2 : kMaxInputBytes;
      if (BeginsAsImage(&spool)) {
        while (ReadMore(&spool, kReadBytes) > 0) {
        }
      }
      if (!spool.failure.empty()) std::string().swap(spool.bytes);
    }
  }
  if (!spool.failure.empty()) {
    *reason = spool.failure;
    return nullptr;
  }
  return &spool.bytes;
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
