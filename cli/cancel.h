// Cancel signals: SIGINT, SIGTERM, SIGHUP and SIGPIPE ask the run to stop
// at the effect's next progress report; a second one removes the pending
// temporary file and exits.
#pragma once

#include <signal.h>

void InstallCancelHandlers();
bool CancelRequested();
int CancelSignal();
// The exit status of a cancelled command: 130 for SIGINT and SIGTERM,
// 128 + the signal for the others.
int CancelExitStatus();
void SetCancelCleanupPath(const char* path);  // none or "" clears it

// While it lives, the cancel signals are held back from the calling thread,
// and so from the threads it starts then: a thread that starts a pool of
// workers leaves the signals to the command's own threads.
struct CancelSignalsHeld {
  sigset_t saved;
  CancelSignalsHeld();
  ~CancelSignalsHeld();
  CancelSignalsHeld(const CancelSignalsHeld&) = delete;
  CancelSignalsHeld& operator=(const CancelSignalsHeld&) = delete;
};
