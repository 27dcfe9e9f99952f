// Output files: written under a temporary name next to the file they
// replace, and renamed only when complete.
#pragma once

#include <sys/types.h>

#include <string>

// Discarded when it goes, unless it was committed: no way out of a command
// leaves a temporary file behind.
struct PendingOutput {
  std::string target;     // the file replaced: OUTPUT, or where its symbolic links lead
  std::string temporary;  // the temporary file's name, or "" while it has none
  int fd = -1;
  bool nameless = false;  // made with O_TMPFILE: no name until committed
  mode_t mode = 0;        // permission bits of the result
  bool keepOwner = false;  // an existing file's owner and group are kept
  uid_t owner = 0;
  gid_t group = 0;
  bool toStandardOutput = false;  // fd is standard output: nothing to rename

  PendingOutput() = default;
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput();
};
// Creates the temporary file next to the file `output` replaces; false with
// a reason when that file must not be replaced or the folder can't take it.
bool OpenPendingOutput(const std::string& output, PendingOutput* pending, std::string* reason);
// Writes to standard output instead of a file.
void UseStandardOutput(PendingOutput* pending);
// Moves the finished temporary file over the target, with the target's
// permission bits and owner.
bool CommitPendingOutput(PendingOutput* pending, std::string* reason);
// Closes and removes the temporary file; the target is untouched.
void DiscardPendingOutput(PendingOutput* pending);
// The temporary name a process `pid` uses for `target`.
std::string TemporaryPathFor(const std::string& target, pid_t pid);
