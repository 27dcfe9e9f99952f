// Thread services on Windows, from the system's own thread API, so that the
// module needs no thread library of its own.
//
// A worker goes to a parked thread when one is idle: every run starts a
// worker a processor, and starting a thread costs far more than handing
// work to one (under Wine about a millisecond a thread, through the
// wineserver, against a few microseconds for a wake-up). A parked thread
// waits on a condition variable (in-process, no kernel object) and ends
// after an idle while; it holds a reference to the module as long as it
// lives and drops it as it exits, so the module is never unloaded under it.
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

enum : DWORD { kIdleMilliseconds = 5000 };

std::atomic<DWORD> idleMilliseconds{kIdleMilliseconds};

// One StartWorkerThread: its body, and whether the body has returned.
struct Job {
  void (*body)(void*);
  void* argument;
  bool done;
};

struct PoolThread {
  CONDITION_VARIABLE wake;
  Job* job;  // while it has work
  PoolThread* nextIdle;
  HMODULE module;  // the reference it holds
};

// Guards every record here; the idle threads are a stack (the latest to
// finish goes first, its caches warmest).
SRWLOCK poolLock = SRWLOCK_INIT;
CONDITION_VARIABLE jobEnded = CONDITION_VARIABLE_INIT;
PoolThread* idleThreads = nullptr;

void RemoveIdle(PoolThread* thread) {
  for (PoolThread** link = &idleThreads; *link; link = &(*link)->nextIdle)
    if (*link == thread) {
      *link = thread->nextIdle;
      return;
    }
}

DWORD WINAPI PoolThreadMain(LPVOID parameter) {
  PoolThread* self = static_cast<PoolThread*>(parameter);
  AcquireSRWLockExclusive(&poolLock);
  for (;;) {
    Job* job = self->job;
    ReleaseSRWLockExclusive(&poolLock);
    job->body(job->argument);
    AcquireSRWLockExclusive(&poolLock);
    job->done = true;
    self->job = nullptr;
    WakeAllConditionVariable(&jobEnded);
    self->nextIdle = idleThreads;
    idleThreads = self;
    while (!self->job) {
      const BOOL woken = SleepConditionVariableSRW(&self->wake, &poolLock, idleMilliseconds.load(), 0);
      if (!woken && !self->job) {
        RemoveIdle(self);
        ReleaseSRWLockExclusive(&poolLock);
        const HMODULE module = self->module;
        delete self;
        FreeLibraryAndExitThread(module, 0);
      }
    }
  }
}

// A new parked thread that starts with `job`, or none.
bool StartPoolThread(Job* job) {
  PoolThread* thread = new (std::nothrow) PoolThread{};
  if (!thread) return false;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&PoolThreadMain)), &thread->module)) {
    delete thread;
    return false;
  }
  InitializeConditionVariable(&thread->wake);
  thread->job = job;
  HANDLE handle = CreateThread(nullptr, 0, PoolThreadMain, thread, 0, nullptr);
  if (!handle) {
    FreeLibrary(thread->module);
    delete thread;
    return false;
  }
  CloseHandle(handle);
  return true;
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
  Job* job = new (std::nothrow) Job{body, argument, false};
  if (!job) return 0;
  AcquireSRWLockExclusive(&poolLock);
  PoolThread* idle = idleThreads;
  if (idle) {
    idleThreads = idle->nextIdle;
    idle->job = job;
  }
  ReleaseSRWLockExclusive(&poolLock);
  if (idle) {
    WakeConditionVariable(&idle->wake);
  } else if (!StartPoolThread(job)) {
    delete job;
    return 0;
  }
  thread->handle = job;
  return 1;
}

void JoinWorkerThread(WorkerThread* thread) {
  Job* job = static_cast<Job*>(thread->handle);
  if (!job) return;
  AcquireSRWLockExclusive(&poolLock);
  while (!job->done) SleepConditionVariableSRW(&jobEnded, &poolLock, INFINITE, 0);
  ReleaseSRWLockExclusive(&poolLock);
  delete job;
  thread->handle = nullptr;
}

void SetWorkerIdleMillisecondsForTesting(int milliseconds) {
  idleMilliseconds.store(milliseconds > 0 ? static_cast<DWORD>(milliseconds) : kIdleMilliseconds);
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
