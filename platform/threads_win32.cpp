// Thread services on Windows, from the system's own thread API, so that the
// module needs no thread library of its own.
#include <windows.h>

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

struct Start {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI RunStart(LPVOID start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  s.body(s.argument);
  return 0;
}

}  // namespace

struct RunSignal {
  SRWLOCK lock;
  CONDITION_VARIABLE condition;
};

int MachineProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process; process &= process - 1) ++count;
  if (count < 1) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = static_cast<int>(info.dwNumberOfProcessors);
  }
  return count < 1 ? 1 : count;
}

int StartWorkerThread(WorkerThread* thread, void (*body)(void*), void* argument) {
  Start* start = new (std::nothrow) Start{body, argument};
  if (!start) return 0;
  HANDLE handle = CreateThread(nullptr, 0, RunStart, start, 0, nullptr);
  if (!handle) {
    delete start;
    return 0;
  }
  thread->handle = handle;
  return 1;
}

void JoinWorkerThread(WorkerThread* thread) {
  if (!thread->handle) return;
  WaitForSingleObject(static_cast<HANDLE>(thread->handle), INFINITE);
  CloseHandle(static_cast<HANDLE>(thread->handle));
  thread->handle = nullptr;
}

RunSignal* CreateRunSignal() {
  RunSignal* signal = new (std::nothrow) RunSignal;
  if (!signal) return nullptr;
  InitializeSRWLock(&signal->lock);
  InitializeConditionVariable(&signal->condition);
  return signal;
}

void DestroyRunSignal(RunSignal* signal) { delete signal; }
void LockRunSignal(RunSignal* signal) { AcquireSRWLockExclusive(&signal->lock); }
void UnlockRunSignal(RunSignal* signal) { ReleaseSRWLockExclusive(&signal->lock); }
void WaitRunSignal(RunSignal* signal) { SleepConditionVariableSRW(&signal->condition, &signal->lock, INFINITE, 0); }
void WakeRunSignal(RunSignal* signal) { WakeAllConditionVariable(&signal->condition); }

const char* EffectEnvironment(const char* name) { return std::getenv(name); }
