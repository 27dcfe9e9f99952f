// Workers of an effect run: each body on a thread of its own, all at once,
// and joined only once it has returned, run after run and from several
// callers at once; on win32, parked threads taken again and ended after
// their idle while.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Bodies that each wait until all of a round have arrived (up to a bound):
// they only all arrive when every one runs on a thread of its own at once.
struct Round {
  int count = 0;
  std::atomic<int> arrived{0};
  std::atomic<int> sawAll{0};
  std::atomic<int> finished{0};
  std::vector<unsigned long> threadIds;  // per body (win32)
  std::atomic<int> nextSlot{0};
#if defined(_WIN32)
  std::vector<HANDLE> threads;  // per body, to wait for the thread's end
  ~Round() {
    for (HANDLE thread : threads)
      if (thread) CloseHandle(thread);
  }
#endif
};

void MeetingBody(void* argument) {
  Round& round = *static_cast<Round*>(argument);
  const int slot = round.nextSlot.fetch_add(1);
#if defined(_WIN32)
  round.threadIds[slot] = GetCurrentThreadId();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &round.threads[slot], SYNCHRONIZE,
                  FALSE, 0);
#else
  (void)slot;
#endif
  round.arrived.fetch_add(1);
  const auto bound = Clock::now() + std::chrono::seconds(20);
  while (round.arrived.load() < round.count && Clock::now() < bound) std::this_thread::yield();
  if (round.arrived.load() == round.count) round.sawAll.fetch_add(1);
  // Written last, slowly: a join that returned early would miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  round.finished.fetch_add(1);
}

// Starts `count` meeting bodies, joins them, and checks that every one met
// the others and had finished when its join returned.
void RunRound(Round& round, int count) {
  round.count = count;
  round.threadIds.assign(count, 0);
#if defined(_WIN32)
  round.threads.assign(count, nullptr);
#endif
  std::vector<WorkerThread> workers(count);
  // The ones started are joined even when one fails to start: they use `round`.
  int started = 0;
  while (started < count && StartWorkerThread(&workers[started], MeetingBody, &round) == 1) ++started;
  EXPECT_EQ(started, count) << "workers started";
  for (int i = 0; i < started; ++i) {
    JoinWorkerThread(&workers[i]);
    EXPECT_EQ(workers[i].handle, nullptr);
  }
  EXPECT_EQ(round.finished.load(), started);
  EXPECT_EQ(round.sawAll.load(), started == count ? count : 0);
}

// Workers a test may have at once beside its own thread: WebAssembly's
// threads come from a pool of one fewer than the processors.
int SpareThreads() {
  const int spare = MachineProcessorCount() - 1;
  return spare < 1 ? 1 : spare;
}

TEST(WorkerThreads, BodiesRunAtOnceAndJoinWaitsForTheirEnd) {
  const struct {
    int workers, rounds;
  } cases[] = {{1, 3}, {2, 20}, {SpareThreads(), 10}};
  for (const auto& c : cases)
    for (int r = 0; r < c.rounds; ++r) {
      Round round;
      RunRound(round, c.workers);
      if (HasFailure()) return;
    }
}

#if !defined(__EMSCRIPTEN__)
// Not built for WebAssembly, whose threads come from a pool that only the
// main thread hands out there.
TEST(WorkerThreads, SeveralCallersAtOnce) {
  // Each caller and its three workers.
  const int callerCount = SpareThreads() / 4 < 1 ? 1 : (SpareThreads() / 4 > 4 ? 4 : SpareThreads() / 4);
  std::atomic<int> failures{0};
  std::vector<std::thread> callers;
  for (int caller = 0; caller < callerCount; ++caller)
    callers.emplace_back([&] {
      for (int r = 0; r < 15; ++r) {
        Round round;
        round.count = 3;
        round.threadIds.assign(3, 0);
#if defined(_WIN32)
        round.threads.assign(3, nullptr);
#endif
        WorkerThread workers[3];
        int started = 0;
        for (; started < 3; ++started)
          if (!StartWorkerThread(&workers[started], MeetingBody, &round)) break;
        for (int i = 0; i < started; ++i) JoinWorkerThread(&workers[i]);
        if (started != 3 || round.finished.load() != 3 || round.sawAll.load() != 3) failures.fetch_add(1);
      }
    });
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(failures.load(), 0);
}
#endif

TEST(WorkerThreads, JoinOfNoneDoesNothing) {
  WorkerThread none = {nullptr};
  JoinWorkerThread(&none);
  EXPECT_EQ(none.handle, nullptr);
}

#if defined(_WIN32)
// A second round right after the first runs on the first one's threads.
TEST(WorkerThreads, ParkedThreadsAreTakenAgain) {
  Round first, second;
  RunRound(first, 6);
  RunRound(second, 6);
  for (unsigned long id : second.threadIds)
    EXPECT_NE(std::find(first.threadIds.begin(), first.threadIds.end(), id), first.threadIds.end()) << id;
}

// After their idle while the parked threads end, and new ones serve.
TEST(WorkerThreads, ParkedThreadsEndWhenIdle) {
  SetWorkerIdleMillisecondsForTesting(50);  // for the waits that start from here on
  Round first;
  RunRound(first, 4);
  for (HANDLE thread : first.threads) {
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  }
  SetWorkerIdleMillisecondsForTesting(0);
  Round after;
  RunRound(after, 4);
}
#endif

}  // namespace
