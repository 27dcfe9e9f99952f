// Cancel signals: SIGINT, SIGTERM, SIGHUP and SIGPIPE ask the run to stop
// at the effect's next progress report; a second one removes the pending
// temporary file and exits.
#pragma once

void InstallCancelHandlers();
bool CancelRequested();
int CancelSignal();
// The exit status of a cancelled command: 130 for SIGINT and SIGTERM,
// 128 + the signal for the others.
int CancelExitStatus();
void SetCancelCleanupPath(const char* path);  // none or "" clears it
