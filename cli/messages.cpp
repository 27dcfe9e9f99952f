// Messages on standard error, each one line, below any progress bar.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/messages.h"
#include "cli/progress.h"

// Writes the program's messages to standard error and turns system errors and raw bytes into text
// fit for them. ReportNote, ReportLibraryNote and ReportUsageError all print through ReportError,
// which ends the progress bar first and flushes last. The quiet flag is shared state read only by
// ReportLibraryNote, so errors and plain notes still appear with it set.
void ReportError(const std::string& subject, const std::string& text) {
  EndProgress();
  if (subject.empty()) {
    std::fprintf(stderr, "crazel: %s\n", text.c_str());
  } else {
    std::fprintf(stderr, "crazel: %s: %s\n", subject.c_str(), text.c_str());
  }
  std::fflush(stderr);
}

void ReportNote(const std::string& text) { ReportError("", text); }

namespace {
bool quietMessages = false;
}  // namespace

void SetQuietMessages(bool quiet) { quietMessages = quiet; }

void ReportLibraryNote(const std::string& text) {
  if (!quietMessages) ReportNote(text);
}

std::string PrintableText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    // Unsigned, because a negative char would index kHex out of bounds: byte 0x1b gives digits 1
    // and 11, shown as \x1b.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\\' || byte == '"') {
      shown += '\\';
      shown += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    }
  }
  return shown;
}

std::string SystemErrorText(int error) {
  switch (error) {
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file would grow beyond the size allowed";
    case EROFS:
      return "the file system is read-only";
    case EIO:
      return "input/output error on the device";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ELOOP:
      return "too many levels of symbolic links";
    case ENAMETOOLONG:
      return "the name is too long";
    case EPIPE:
      return "the reading end of the pipe was closed";
    case EBADF:
      return "the file is closed";
    case ENOMEM:
      return "not enough memory";
    default:
      // Errors without a wording above get the C library's own text.
      return std::strerror(error);
  }
}

void ReportUsageError(const std::string& subject, const std::string& text) {
  ReportError(subject, text);
  std::fputs("Try 'crazel --help'.\n", stderr);
  std::fflush(stderr);
}

bool KeepStandardStreams() {
  // Read before the loop, which may open /dev/null in its place and hide that it was closed.
  const bool outputOpen = fcntl(STDOUT_FILENO, F_GETFD) != -1;
  // A closed standard stream would be the number the next file opened
  // gets, and what is printed would land in that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open returns the lowest free number, normally fd itself. It differs when an earlier stream
    // could not be opened, and then the descriptor is moved up to fd.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return outputOpen;
}
