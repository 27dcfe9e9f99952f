// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and a closed output pipe
// (SIGPIPE). The first signal only raises a flag, which the effect's
// progress function answers with "stop" and the image reading and writing
// check between rows; a second one gives up at once, removing the pending
// temporary file (unlink and _exit are safe in a handler).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "cli/cancel.h"
#include "cli/exit_status.h"

namespace {

const int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by libvips' worker threads too, so an atomic, not a volatile
// sig_atomic_t (safe only within the thread the handler runs on); lock-free,
// so the handler may set it.
std::atomic<int> cancelSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets it");
char cleanupPath[4096];

int StatusForSignal(int signalNumber) {
  // Ctrl-C and SIGTERM are the user's own cancel; the others end the run
  // as the shell reports a death by that signal.
  if (signalNumber == SIGINT || signalNumber == SIGTERM) return kExitCancelled;
  return 128 + signalNumber;
}

void OnCancelSignal(int signalNumber) {
  if (cancelSignal) {
    if (cleanupPath[0]) unlink(cleanupPath);
    _exit(StatusForSignal(signalNumber));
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
  for (int signalNumber : kCancelSignals) sigaction(signalNumber, &action, nullptr);
  // A file grown past the size limit is a failed write with its reason,
  // not a death.
  signal(SIGXFSZ, SIG_IGN);
}

bool CancelRequested() { return cancelSignal != 0; }

int CancelSignal() { return cancelSignal; }

int CancelExitStatus() { return cancelSignal ? StatusForSignal(cancelSignal) : kExitCancelled; }

void SetCancelCleanupPath(const char* path) {
  cleanupPath[0] = '\0';
  if (!path || !*path) return;
  const size_t length = std::strlen(path);
  if (length >= sizeof cleanupPath) return;
  // The first byte last, so that a handler never sees half a name.
  std::memcpy(cleanupPath + 1, path + 1, length);
  cleanupPath[0] = path[0];
}

CancelSignalsHeld::CancelSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int signalNumber : kCancelSignals) sigaddset(&held, signalNumber);
  pthread_sigmask(SIG_BLOCK, &held, &saved);
}

CancelSignalsHeld::~CancelSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
