// Thread services for builds without threads: no worker ever starts, so a
// run does all its work on the caller's thread and never waits.
#include <cstdlib>
#include <new>

#include "platform/platform.h"

struct RunSignal {
  int unused;
};

int MachineProcessorCount() { return 1; }
int StartWorkerThread(WorkerThread*, void (*)(void*), void*) { return 0; }
void JoinWorkerThread(WorkerThread*) {}
void SetWorkerIdleMillisecondsForTesting(int) {}
RunSignal* CreateRunSignal() { return new (std::nothrow) RunSignal{0}; }
void DestroyRunSignal(RunSignal* signal) { delete signal; }
void LockRunSignal(RunSignal*) {}
void UnlockRunSignal(RunSignal*) {}
void WaitRunSignal(RunSignal*) {}
void WakeRunSignal(RunSignal*) {}
const char* EffectEnvironment(const char* name) { return std::getenv(name); }
