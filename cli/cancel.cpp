// Ctrl-C and SIGTERM. The first signal only raises a flag, which the
// effect's progress function answers with "stop" and the image reading and
// writing check between rows; a second one gives up at once, removing the
// temporary output file (unlink and _exit are safe in a handler).
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "cli/cli.h"

namespace {

volatile sig_atomic_t cancelSignal = 0;
char cleanupPath[4096];

void OnCancelSignal(int signalNumber) {
  if (cancelSignal) {
    if (cleanupPath[0]) unlink(cleanupPath);
    _exit(kExitCancelled);
  }
  cancelSignal = signalNumber;
}

}  // namespace

void InstallCancelHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnCancelSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a signal must not turn a file read into a read error.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool CancelRequested() { return cancelSignal != 0; }

int CancelSignal() { return cancelSignal; }

void SetCancelCleanupPath(const char* path) {
  cleanupPath[0] = '\0';
  if (!path || !*path) return;
  const size_t length = std::strlen(path);
  if (length >= sizeof cleanupPath) return;
  // The first byte last, so that a handler never sees half a name.
  std::memcpy(cleanupPath + 1, path + 1, length);
  cleanupPath[0] = path[0];
}
