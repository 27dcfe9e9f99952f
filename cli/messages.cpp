// Messages on standard error, each one line, below any progress bar.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"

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
      return std::strerror(error);
  }
}

void ReportUsageError(const std::string& subject, const std::string& text) {
  ReportError(subject, text);
  std::fputs("Try 'crazel --help'.\n", stderr);
  std::fflush(stderr);
}
