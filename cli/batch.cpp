// Many INPUTs into one folder, -j at once. Every file runs in a child
// process of its own: the effect keeps its random generator per process, so
// runs side by side in one process would draw from each other's sequence.
// Children are forked before libvips starts; their messages are collected
// and printed whole, one file after another.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "cli/cli.h"

namespace {

struct Child {
  size_t index;
  int messages;  // memory file that holds the child's standard error
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OutputPath(const std::string& folder, const std::string& input) {
  if (!folder.empty() && folder.back() == '/') return folder + BaseName(input);
  return folder + "/" + BaseName(input);
}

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
  struct stat folder;
  if (stat(options.output.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
    ReportError(options.output, stat(options.output.c_str(), &folder) != 0 ? "no such folder" : "is not a folder");
    return kExitFailed;
  }
  // Two inputs of one name would overwrite each other's result.
  std::map<std::string, std::string> seen;
  for (const std::string& input : options.inputs) {
    auto found = seen.emplace(BaseName(input), input);
    if (!found.second) {
      ReportError("", found.first->second + " and " + input + " would both be written to " +
                          OutputPath(options.output, input));
      return kExitUsage;
    }
  }

  const size_t total = options.inputs.size();
  std::map<pid_t, Child> running;
  std::vector<std::string> failed;
  size_t next = 0, finished = 0, written = 0;
  bool forwarded = false;
  BeginProgress(std::to_string(total) + " files", !options.quiet);
  ShowProgress("files", 0.0);

  while (next < total || !running.empty()) {
    while (!CancelRequested() && next < total && running.size() < static_cast<size_t>(options.jobs)) {
      const size_t index = next++;
      const std::string& input = options.inputs[index];
      const std::string output = OutputPath(options.output, input);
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
    const std::string output = OutputPath(options.output, input);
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
