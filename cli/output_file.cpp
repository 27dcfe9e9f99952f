// Output through a temporary file in the target's folder, renamed over the
// target only when complete: a failed or cancelled run leaves no truncated
// file and never damages an existing one, also when OUTPUT is INPUT.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/cli.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t NewFileMode() {
  static mode_t mode = 0;
  static bool known = false;
  if (!known) {
    const mode_t mask = umask(022);
    umask(mask);
    mode = 0666 & ~mask;
    known = true;
  }
  return mode;
}

std::string WriteFailure(const std::string& target, int error) {
  if (error == ENOENT) return "cannot write: folder " + FolderOf(target) + " does not exist";
  return std::string("cannot write: ") + std::strerror(error);
}

}  // namespace

std::string TemporaryPathFor(const std::string& target, pid_t pid) {
  std::string base = BaseOf(target);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a name's limit
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/." + base + ".crazel-" + std::to_string(pid) + ".tmp";
}

bool OpenPendingOutput(const std::string& target, PendingOutput* pending, std::string* reason) {
  pending->target = target;
  pending->fd = -1;
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      *reason = "is a folder, not a file name";
      return false;
    }
    pending->mode = existing.st_mode & 07777;
  } else {
    pending->mode = NewFileMode();
  }
  if (BaseOf(target).empty()) {
    *reason = "is a folder, not a file name";
    return false;
  }
  pending->temporary = TemporaryPathFor(target, getpid());
  for (int attempt = 0; attempt < 2; ++attempt) {
    pending->fd = open(pending->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (pending->fd >= 0 || errno != EEXIST) break;
    // Left by an earlier process of the same id that was killed.
    unlink(pending->temporary.c_str());
  }
  if (pending->fd < 0) {
    *reason = WriteFailure(target, errno);
    return false;
  }
  SetCancelCleanupPath(pending->temporary.c_str());
  return true;
}

bool CommitPendingOutput(PendingOutput* pending, std::string* reason) {
  bool ok = fchmod(pending->fd, pending->mode) == 0;
  int error = ok ? 0 : errno;
  if (close(pending->fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  pending->fd = -1;
  if (ok && rename(pending->temporary.c_str(), pending->target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(pending->temporary.c_str());
    *reason = WriteFailure(pending->target, error);
  }
  SetCancelCleanupPath(nullptr);
  return ok;
}

void DiscardPendingOutput(PendingOutput* pending) {
  if (pending->fd >= 0) close(pending->fd);
  pending->fd = -1;
  if (!pending->temporary.empty()) unlink(pending->temporary.c_str());
  SetCancelCleanupPath(nullptr);
}
