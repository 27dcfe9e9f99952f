// The placement's random generator: the classic runtime congruential one,
// kept here so that a parameter string gives the same cracks on every build.
#include "effect/effect.h"

void SeedCrackRandom(CrackRandom& random, int32_t seed) { random.state = static_cast<uint32_t>(seed); }

int DrawCrackRandom(CrackRandom& random) {
  random.state = random.state * 214013u + 2531011u;
  return static_cast<int>((random.state >> 16) & 0x7fff);
}
