// Many INPUTs into one folder, -j at once. Every file runs in a child
// process of its own: the tool's progress state is per process (the bar,
// and the row gate the host's progress function feeds, which the effect
// calls with no word of which run it is), so runs side by side in one
// process would mix their reports. The effect's generator is local to each
// run.
// Children are forked before libvips starts; their messages are collected
// and printed whole, one file after another.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/cancel.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/images.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_format.h"
#include "cli/progress.h"
#include "cli/save_options.h"
#include "effect/effect.h"

namespace {

struct Child {
  size_t index;
  int messages;  // memory file that holds the child's standard error
};

void CopyMessages(int fd) {
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    fwrite(buffer, 1, static_cast<size_t>(got), stderr);
  }
  fflush(stderr);
  close(fd);
}

// The output format of every file, and the save options: a usage error
// before anything is written. libvips starts in a child of its own, since
// the batch's workers are forked later.
int CheckOutputFormats(const CliOptions& options) {
  for (const std::string& input : options.inputs) {
    OutputTarget target;
    std::string reason;
    if (!ResolveOutputTarget(options.format, options.quality.value,
                             BatchOutputPath(options.output, options.format, input), &target, &reason)) {
      ReportUsageError(input, "crazel writes no such format: use --format " + std::string(KnownFormatNames()));
      return kExitUsage;
    }
  }
  if (options.format.empty() || options.format.back() != ']') return kExitOk;  // no save options
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!StartImageLibrary("crazel")) _exit(kExitFailed);
    OutputTarget target;
    std::string reason;
    ResolveOutputTarget(options.format, options.quality.value,
                        BatchOutputPath(options.output, options.format, options.inputs[0]), &target, &reason);
    if (!CheckSaveOptions(target, &reason)) {
      ReportUsageError("--format " + options.format, reason);
      _exit(kExitUsage);
    }
    _exit(kExitOk);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return kExitFailed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kExitFailed;
}

// mkdir -p: every missing folder of `path`, with the usual permissions.
bool MakeFolders(const std::string& path, std::string* reason) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return true;
    *reason = "is not a folder";
    return false;
  }
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      *reason = "cannot make the folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos) break;
  }
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *reason = "is not a folder";
    return false;
  }
  return true;
}

// Every check of a batch before anything is written: each output's name,
// format and options, that no output replaces an input (unless asked to),
// and then the folder, made when missing as mkdir -p makes it.
int CheckBatch(const CliOptions& options) {
  // Two inputs of one name would overwrite each other's result.
  std::map<std::string, std::string> seen;
  for (const std::string& input : options.inputs) {
    auto found = seen.emplace(BatchOutputPath(options.output, options.format, input), input);
    if (!found.second) {
      ReportError("", found.first->second + " and " + input + " would both be written to " +
                          BatchOutputPath(options.output, options.format, input));
      return kExitUsage;
    }
  }
  const int formats = CheckOutputFormats(options);
  if (formats != kExitOk) return formats;
  if (!options.inPlace) {
    std::set<std::pair<dev_t, ino_t>> inputs;
    for (const std::string& input : options.inputs) {
      struct stat status;
      if (stat(input.c_str(), &status) == 0) inputs.insert({status.st_dev, status.st_ino});
    }
    for (const std::string& input : options.inputs) {
      const std::string output = BatchOutputPath(options.output, options.format, input);
      struct stat status;
      if (stat(output.c_str(), &status) != 0 || !inputs.count({status.st_dev, status.st_ino})) continue;
      ReportUsageError(output, "is an INPUT and would be replaced by a result (--in-place allows that)");
      return kExitUsage;
    }
  }
  std::string reason;
  if (!MakeFolders(options.output, &reason)) {
    ReportError(options.output, reason);
    return kExitFailed;
  }
  return kExitOk;
}

int RunChild(const CliOptions& options, const std::string& input, const std::string& output, int messages) {
  dup2(messages, STDERR_FILENO);
  close(messages);
  CliOptions child = options;
  child.labelWithInput = true;
  if (!StartImageLibrary("crazel")) {
    ReportError(input, "cannot start libvips");
    return kExitFailed;
  }
  return ProcessOneFile(child, input, output);
}

}  // namespace

int RunBatch(const CliOptions& options) {
  const int checked = CheckBatch(options);
  if (checked != kExitOk) return checked;

  const size_t total = options.inputs.size();
  const size_t processes = std::min(total, static_cast<size_t>(options.jobs.value));
  ShareMemoryLimit(static_cast<int>(processes));
  // Each child's effect run takes its share of the threads (the children
  // inherit the setting), so that -j processes share the cores instead of
  // each starting a thread for every core.
  const int threads = EffectThreadCount();
  SetEffectThreads(processes > 1 ? std::max(1, threads / static_cast<int>(processes)) : threads);
  std::map<pid_t, Child> running;
  std::vector<std::string> failed;
  size_t next = 0, finished = 0, written = 0;
  bool forwarded = false;
  BeginProgress(std::to_string(total) + " files", !options.quiet);
  ShowProgress("files", 0.0);

  while (next < total || !running.empty()) {
    while (!CancelRequested() && next < total && running.size() < static_cast<size_t>(options.jobs.value)) {
      const size_t index = next++;
      const std::string& input = options.inputs[index];
      const std::string output = BatchOutputPath(options.output, options.format, input);
      const int messages = memfd_create("crazel-messages", MFD_CLOEXEC);
      if (messages < 0) {
        ReportError(input, std::string("cannot start: ") + std::strerror(errno));
        failed.push_back(input);
        ++finished;
        continue;
      }
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t pid = fork();
      if (pid == 0) _exit(RunChild(options, input, output, messages));
      if (pid < 0) {
        ReportError(input, std::string("cannot start: ") + std::strerror(errno));
        close(messages);
        failed.push_back(input);
        ++finished;
        continue;
      }
      running[pid] = {index, messages};
    }
    if (CancelRequested() && !forwarded) {
      // Ctrl-C reaches every child by itself; a signal sent to this process
      // alone is passed on.
      for (const auto& child : running) kill(child.first, CancelSignal());
      forwarded = true;
    }
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) {
      if (pid < 0 && errno == ECHILD) break;
      usleep(20000);
      continue;
    }
    auto child = running.find(pid);
    if (child == running.end()) continue;
    const std::string& input = options.inputs[child->second.index];
    const std::string output = BatchOutputPath(options.output, options.format, input);
    EndProgress();
    CopyMessages(child->second.messages);
    ++finished;
    const std::string counter = "[" + std::to_string(finished) + "/" + std::to_string(total) + "] ";
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOk) {
      ++written;
      if (!options.quiet) ReportNote(counter + input + " -> " + output);
    } else {
      if (WIFSIGNALED(status)) {
        // A child that died cannot remove its temporary file itself.
        unlink(TemporaryPathFor(output, pid).c_str());
        ReportError(input, "stopped by signal " + std::to_string(WTERMSIG(status)));
      }
      if (!(WIFEXITED(status) && WEXITSTATUS(status) == kExitCancelled)) failed.push_back(input);
      if (!options.quiet && !CancelRequested()) ReportNote(counter + input + " failed");
    }
    running.erase(child);
    ShowProgress("files", static_cast<double>(finished) / total);
  }
  EndProgress();

  if (CancelRequested()) {
    ReportNote("cancelled: " + std::to_string(written) + " of " + std::to_string(total) + " files written");
    return kExitCancelled;
  }
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    ReportNote(std::to_string(written) + " of " + std::to_string(total) + " files written; failed: " + names);
    return kExitFailed;
  }
  if (!options.quiet) ReportNote(std::to_string(written) + " of " + std::to_string(total) + " files written");
  return kExitOk;
}
