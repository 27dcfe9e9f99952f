// Thread services on POSIX systems.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace {

struct Start {
  void (*body)(void*);
  void* argument;
};

void* RunStart(void* start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  s.body(s.argument);
  return nullptr;
}

#if defined(__EMSCRIPTEN__)
// WebAssembly's threads come from a pool of workers started with the
// module; a start the full pool refuses keeps the new thread's stack (2 MB)
// for good. So once one was refused, no more are asked for while as many
// run as then.
std::atomic<int> workersRunning{0}, refusedAtRunning{1 << 30};
bool PoolRefuses() { return workersRunning.load() >= refusedAtRunning.load(); }
void NoteRefused() {
  int refused = refusedAtRunning.load();
  while (workersRunning.load() < refused && !refusedAtRunning.compare_exchange_weak(refused, workersRunning.load())) {
  }
}
void NoteStarted(int change) { workersRunning.fetch_add(change); }
#else
bool PoolRefuses() { return false; }
void NoteRefused() {}
void NoteStarted(int) {}
#endif

}  // namespace

struct RunSignal {
  pthread_mutex_t mutex;
  pthread_cond_t condition;
};

int MachineProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count < 1 ? 1 : (count > 1024 ? 1024 : static_cast<int>(count));
}

int StartWorkerThread(WorkerThread* thread, void (*body)(void*), void* argument) {
  if (PoolRefuses()) return 0;
  Start* start = new (std::nothrow) Start{body, argument};
  if (!start) return 0;
  pthread_t id;
  if (pthread_create(&id, nullptr, RunStart, start) != 0) {
    NoteRefused();
    delete start;
    return 0;
  }
  NoteStarted(1);
  thread->handle = new (std::nothrow) pthread_t(id);
  if (!thread->handle) {
    pthread_join(id, nullptr);  // keeps the promise that no thread outlives the run
    NoteStarted(-1);
    return 0;
  }
  return 1;
}

void JoinWorkerThread(WorkerThread* thread) {
  auto* id = static_cast<pthread_t*>(thread->handle);
  if (!id) return;
  pthread_join(*id, nullptr);
  NoteStarted(-1);
  delete id;
  thread->handle = nullptr;
}

// Threads start cheaply here: none is kept between runs.
void SetWorkerIdleMillisecondsForTesting(int) {}

RunSignal* CreateRunSignal() {
  RunSignal* signal = new (std::nothrow) RunSignal;
  if (!signal) return nullptr;
  if (pthread_mutex_init(&signal->mutex, nullptr) != 0) {
    delete signal;
    return nullptr;
  }
  if (pthread_cond_init(&signal->condition, nullptr) != 0) {
    pthread_mutex_destroy(&signal->mutex);
    delete signal;
    return nullptr;
  }
  return signal;
}

void DestroyRunSignal(RunSignal* signal) {
  if (!signal) return;
  pthread_cond_destroy(&signal->condition);
  pthread_mutex_destroy(&signal->mutex);
  delete signal;
}

void LockRunSignal(RunSignal* signal) { pthread_mutex_lock(&signal->mutex); }
void UnlockRunSignal(RunSignal* signal) { pthread_mutex_unlock(&signal->mutex); }
void WaitRunSignal(RunSignal* signal) { pthread_cond_wait(&signal->condition, &signal->mutex); }
void WakeRunSignal(RunSignal* signal) { pthread_cond_broadcast(&signal->condition); }

const char* EffectEnvironment(const char* name) { return std::getenv(name); }
