// How many threads an effect run may use: the machine's processors unless
// the library was told a number, never more than CRAZEL_THREADS says.
#include <atomic>
#include <cstdlib>

#include "effect/effect.h"
#include "platform/platform.h"

namespace {

std::atomic<int> requestedThreads{0};

// A positive whole number, or 0.
int ParseCount(const char* text) {
  if (!text) return 0;
  long value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > kMaxEffectThreads) value = kMaxEffectThreads;
  }
  return static_cast<int>(value);
}

}  // namespace

void SetEffectThreads(int count) { requestedThreads.store(count > 0 ? count : 0); }

int EffectThreadCount() {
  const int requested = requestedThreads.load();
  int count = requested > 0 ? requested : MachineProcessorCount();
  const int cap = ParseCount(EffectEnvironment("CRAZEL_THREADS"));
  if (cap > 0 && cap < count) count = cap;
  if (count > kMaxEffectThreads) count = kMaxEffectThreads;
  return count < 1 ? 1 : count;
}
