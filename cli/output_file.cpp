// Output through a temporary file in the target's folder, moved over the
// target only when complete: a failed or cancelled run leaves no truncated
// file and never damages an existing one, also when OUTPUT is INPUT.
//
// The temporary file has no name while it is written (O_TMPFILE), so a
// process killed outright leaves nothing behind; it gets a name only for the
// moment between linking it in and renaming it over the target. Where the
// file system can't make nameless files, a named temporary is used, and the
// ones of processes that died are removed by the next run to that target.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cancel.h"
#include "cli/messages.h"
#include "cli/output_file.h"

namespace {

const int kMaxLinkDepth = 40;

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
  return "cannot write: " + SystemErrorText(error);
}

// The file a write to `path` replaces: `path` itself, or where its chain
// of symbolic links ends (which need not exist yet).
bool FollowLinks(const std::string& path, std::string* target, std::string* reason) {
  *target = path;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat status;
    if (lstat(target->c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
    std::string link(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
    const ssize_t length = readlink(target->c_str(), &link[0], link.size());
    if (length < 0 || static_cast<size_t>(length) >= link.size()) {
      *reason = "cannot follow the symbolic link: " + SystemErrorText(length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    link.resize(static_cast<size_t>(length));
    if (link.empty()) break;
    *target = link[0] == '/' ? link : FolderOf(*target) + "/" + link;
  }
  *reason = "cannot follow the symbolic link: " + SystemErrorText(ELOOP);
  return false;
}

// The user could write the existing file: its permission bits say so (for
// root, when anyone may write it at all).
bool MayReplace(const std::string& target, const struct stat& status) {
  if (geteuid() == 0) return (status.st_mode & 0222) != 0;
  return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
}

// "." + the target's name + ".crazel-": how every temporary for it begins.
std::string TemporaryPrefix(const std::string& target) {
  std::string base = BaseOf(target);
  if (base.size() > 200) base.resize(200);  // room for the suffix within a name's limit
  return "." + base + ".crazel-";
}

// Named temporaries of processes that no longer run, left by a kill that
// could not be caught.
void RemoveStaleTemporaries(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(target);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    char* end = nullptr;
    const long pid = std::strtol(rest.c_str(), &end, 10);
    if (pid <= 0 || end == rest.c_str() || std::strcmp(end, ".tmp") != 0) continue;
    if (pid == getpid() || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

// A file without a name in the target's folder; -1 where there are none.
int OpenNamelessFile(const std::string& target) {
#ifdef O_TMPFILE
  return open(FolderOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)target;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the nameless file `fd` the name `path`.
bool LinkNamelessFile(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
  if (errno == ENOENT) return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;  // no /proc
#endif
  return false;
}

}  // namespace

std::string TemporaryPathFor(const std::string& target, pid_t pid) {
  const std::string folder = FolderOf(target);
  return (folder == "/" ? "" : folder) + "/" + TemporaryPrefix(target) + std::to_string(pid) + ".tmp";
}

bool OpenPendingOutput(const std::string& output, PendingOutput* pending, std::string* reason) {
  pending->fd = -1;
  pending->temporary.clear();
  pending->nameless = false;
  pending->keepOwner = false;
  pending->toStandardOutput = false;
  if (BaseOf(output).empty()) {
    *reason = "is a folder, not a file name";
    return false;
  }
  if (!FollowLinks(output, &pending->target, reason)) return false;
  const std::string& target = pending->target;
  struct stat existing;
  if (stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      *reason = "is a folder, not a file name";
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      *reason = "is not a regular file; only files are replaced";
      return false;
    }
    if (!MayReplace(target, existing)) {
      *reason = "is write-protected; not replaced";
      return false;
    }
    pending->mode = existing.st_mode & 07777;
    pending->keepOwner = true;
    pending->owner = existing.st_uid;
    pending->group = existing.st_gid;
  } else {
    pending->mode = NewFileMode();
  }
  RemoveStaleTemporaries(target);
  pending->fd = OpenNamelessFile(target);
  if (pending->fd >= 0) {
    pending->nameless = true;
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *reason = WriteFailure(target, errno);
    return false;
  }
  pending->temporary = TemporaryPathFor(target, getpid());
  for (int attempt = 0; attempt < 2; ++attempt) {
    pending->fd = open(pending->temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (pending->fd >= 0 || errno != EEXIST) break;
    // Left by an earlier process of the same id that was killed.
    unlink(pending->temporary.c_str());
  }
  if (pending->fd < 0) {
    *reason = WriteFailure(target, errno);
    pending->temporary.clear();
    return false;
  }
  SetCancelCleanupPath(pending->temporary.c_str());
  return true;
}

void UseStandardOutput(PendingOutput* pending) {
  pending->target = "-";
  pending->temporary.clear();
  pending->fd = STDOUT_FILENO;
  pending->mode = 0;
  pending->toStandardOutput = true;
}

bool CommitPendingOutput(PendingOutput* pending, std::string* reason) {
  if (pending->toStandardOutput) {
    // Everything went out through the descriptor; a pipe's reader may not
    // have taken it all yet, which only the close of the stream tells.
    pending->fd = -1;
    if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
      *reason = "cannot write: " + SystemErrorText(errno);
      return false;
    }
    return true;
  }
  // The owner first: changing it clears set-id bits that the mode restores.
  if (pending->keepOwner && fchown(pending->fd, pending->owner, pending->group) != 0) {
    if (fchown(pending->fd, static_cast<uid_t>(-1), pending->group) != 0) {
      // Not ours to give away: the new file stays the user's own.
    }
  }
  bool ok = fchmod(pending->fd, pending->mode) == 0;
  int error = ok ? 0 : errno;
  if (ok && pending->nameless) {
    pending->temporary = TemporaryPathFor(pending->target, getpid());
    unlink(pending->temporary.c_str());  // left by an earlier process of the same id
    SetCancelCleanupPath(pending->temporary.c_str());
    ok = LinkNamelessFile(pending->fd, pending->temporary);
    if (!ok) {
      error = errno;
      pending->temporary.clear();
    }
  }
  // Some file systems report a failed write only here.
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
    if (!pending->temporary.empty()) unlink(pending->temporary.c_str());
    *reason = WriteFailure(pending->target, error);
  }
  pending->temporary.clear();
  SetCancelCleanupPath(nullptr);
  return ok;
}

PendingOutput::~PendingOutput() { DiscardPendingOutput(this); }

void DiscardPendingOutput(PendingOutput* pending) {
  if (pending->toStandardOutput) {
    pending->fd = -1;  // what was written can't be taken back; the exit status tells
    return;
  }
  if (pending->fd >= 0) close(pending->fd);
  pending->fd = -1;
  if (!pending->temporary.empty()) unlink(pending->temporary.c_str());
  pending->temporary.clear();
  SetCancelCleanupPath(nullptr);
}
