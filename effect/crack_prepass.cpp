// The walk's pre-pass: the generator's state after any number of advances,
// from the forward draws alone, 64 steps at a time. Each step is three
// draws, so the state k steps ahead is a multiply-add of the current one
// and the 64 forward draws of a block can be had side by side in vector
// lanes. Which of them are returns follows from the "next step is forced"
// carry without a loop.
#include <cstdint>

#include "effect/parallel_walk.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRAZEL_PREPASS_SSE2 1
// AVX2 is chosen at run time; not on 32-bit Windows, whose stack does not
// keep the 32-byte alignment its spills need.
#if !defined(_WIN32) || defined(__x86_64__)
#define CRAZEL_PREPASS_AVX2 1
#endif
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define CRAZEL_PREPASS_SIMD128 1
#endif

namespace {

// State after k steps: state * stepFactor[k] + stepTerm[k]; the forward
// draw of step k (its second) comes from state * forwardFactor[k] +
// forwardTerm[k].
struct Jumps {
  uint32_t stepFactor[65], stepTerm[65];
  alignas(32) uint32_t forwardFactor[64];
  alignas(32) uint32_t forwardTerm[64];
  Jumps() {
    stepFactor[0] = 1;
    stepTerm[0] = 0;
    for (int k = 0; k < 64; ++k) {
      stepFactor[k + 1] = stepFactor[k] * kThreeDraws.factor;
      stepTerm[k + 1] = stepTerm[k] * kThreeDraws.factor + kThreeDraws.term;
      forwardFactor[k] = stepFactor[k] * kTwoDraws.factor;
      forwardTerm[k] = stepTerm[k] * kTwoDraws.factor + kTwoDraws.term;
    }
  }
};
const Jumps kJumps;

uint64_t ScalarFlags(uint32_t state) {
  uint64_t flags = 0;
  for (int k = 0; k < 64; ++k) {
    const uint32_t forward = state * kJumps.forwardFactor[k] + kJumps.forwardTerm[k];
    flags |= static_cast<uint64_t>(DrawIsLow(DrawOf(forward))) << k;
  }
  return flags;
}

#if CRAZEL_PREPASS_SSE2
// SSE2 has no 32-bit lane product: two 64-bit products, even and odd lanes.
inline __m128i MulLow32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

uint64_t Sse2Flags(uint32_t state) {
  const __m128i s = _mm_set1_epi32(static_cast<int>(state));
  const __m128i low15 = _mm_set1_epi32(0x7fff), factor = _mm_set1_epi32(static_cast<int>(kHundredthsFactor));
  const __m128i sign = _mm_set1_epi32(INT32_MIN);
  const __m128i limit = _mm_set1_epi32(static_cast<int>(kLowLimit ^ 0x80000000u));
  uint64_t flags = 0;
  for (int g = 0; g < 16; ++g) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(kJumps.forwardFactor + 4 * g));
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(kJumps.forwardTerm + 4 * g));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(MulLow32(s, a), c), 16), low15);
    const __m128i low = _mm_xor_si128(MulLow32(r, factor), sign);
    const __m128i below = _mm_cmplt_epi32(low, limit);  // unsigned, by the flipped signs
    flags |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(below))) << (4 * g);
  }
  return flags;
}
#endif

#if CRAZEL_PREPASS_AVX2
__attribute__((target("avx2"))) uint64_t Avx2Flags(uint32_t state) {
  const __m256i s = _mm256_set1_epi32(static_cast<int>(state));
  const __m256i low15 = _mm256_set1_epi32(0x7fff), factor = _mm256_set1_epi32(static_cast<int>(kHundredthsFactor));
  const __m256i sign = _mm256_set1_epi32(INT32_MIN);
  const __m256i limit = _mm256_set1_epi32(static_cast<int>(kLowLimit ^ 0x80000000u));
  uint64_t flags = 0;
  for (int g = 0; g < 8; ++g) {
    const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(kJumps.forwardFactor + 8 * g));
    const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(kJumps.forwardTerm + 8 * g));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, a), c), 16), low15);
    const __m256i low = _mm256_xor_si256(_mm256_mullo_epi32(r, factor), sign);
    const __m256i below = _mm256_cmpgt_epi32(limit, low);
    flags |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(below)))) << (8 * g);
  }
  return flags;
}

bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

#if CRAZEL_PREPASS_SIMD128
uint64_t Simd128Flags(uint32_t state) {
  const v128_t s = wasm_i32x4_splat(static_cast<int32_t>(state));
  const v128_t low15 = wasm_i32x4_splat(0x7fff), factor = wasm_i32x4_splat(static_cast<int32_t>(kHundredthsFactor));
  const v128_t limit = wasm_i32x4_splat(static_cast<int32_t>(kLowLimit));
  uint64_t flags = 0;
  for (int g = 0; g < 16; ++g) {
    const v128_t a = wasm_v128_load(kJumps.forwardFactor + 4 * g);
    const v128_t c = wasm_v128_load(kJumps.forwardTerm + 4 * g);
    const v128_t r = wasm_v128_and(wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_mul(s, a), c), 16), low15);
    const v128_t below = wasm_u32x4_lt(wasm_i32x4_mul(r, factor), limit);
    flags |= static_cast<uint64_t>(wasm_i32x4_bitmask(below)) << (4 * g);
  }
  return flags;
}
#endif

// Which of 64 steps are forced (the step after a return), from their flags
// and whether the first is forced: a flag at a free step is a return and
// forces the next. Runs of flags alternate return, forced from a free
// start; the subtraction finds where each run starts on an odd or even
// bit (the carry trick of escaped-character scanners).
uint64_t ForcedSteps(uint64_t flags, int32_t& carry) {
  const uint64_t kOddBits = 0xAAAAAAAAAAAAAAAAull;
  const uint64_t carried = static_cast<uint64_t>(carry);
  const uint64_t starts = flags & ~carried;
  const uint64_t code = (((starts << 1) | kOddBits) - starts) ^ kOddBits;
  carry = static_cast<int32_t>((code & flags) >> 63);
  return code ^ (flags | carried);
}

// The place of set bit number n (from 1).
int NthSetBit(uint64_t bits, int n) {
  for (int i = 1; i < n; ++i) bits &= bits - 1;
  return __builtin_ctzll(bits);
}

uint32_t JumpSteps(uint32_t state, int steps) { return state * kJumps.stepFactor[steps] + kJumps.stepTerm[steps]; }

}  // namespace

bool PrePassFormRuns(PrePassForm form) {
  switch (form) {
    case kPrePassScalar: return true;
#if CRAZEL_PREPASS_SSE2
    case kPrePassSse2: return true;
#endif
#if CRAZEL_PREPASS_AVX2
    case kPrePassAvx2: return ProcessorHasAvx2();
#endif
#if CRAZEL_PREPASS_SIMD128
    case kPrePassSimd128: return true;
#endif
    default: return false;
  }
}

PrePassForm FastestPrePassForm() {
  const PrePassForm fastestFirst[] = {kPrePassAvx2, kPrePassSimd128, kPrePassSse2};
  for (PrePassForm form : fastestFirst)
    if (PrePassFormRuns(form)) return form;
  return kPrePassScalar;
}

uint64_t ForwardBackFlags(uint32_t state, PrePassForm form) {
  switch (form) {
#if CRAZEL_PREPASS_SSE2
    case kPrePassSse2: return Sse2Flags(state);
#endif
#if CRAZEL_PREPASS_AVX2
    case kPrePassAvx2: return Avx2Flags(state);
#endif
#if CRAZEL_PREPASS_SIMD128
    case kPrePassSimd128: return Simd128Flags(state);
#endif
    default: return ScalarFlags(state);
  }
}

void StartPrePassScan(PrePassScan& scan, int32_t seed, PrePassForm form) {
  scan.state = static_cast<uint32_t>(seed);
  scan.forced = 0;
  scan.advances = 0;
  scan.steps = 0;
  scan.form = PrePassFormRuns(form) ? form : kPrePassScalar;
}

uint32_t ScanToAdvance(PrePassScan& scan, uint64_t target) {
  while (scan.advances < target) {
    const uint64_t flags = ForwardBackFlags(scan.state, scan.form);
    int32_t carry = scan.forced;
    const uint64_t advances = ~ForcedSteps(flags, carry) & ~flags;
    const int count = __builtin_popcountll(advances);
    if (scan.advances + static_cast<uint64_t>(count) < target) {
      scan.advances += static_cast<uint64_t>(count);
      scan.forced = carry;
      scan.state = JumpSteps(scan.state, 64);
      scan.steps += 64;
    } else {
      // The target is an advance, after which the next step is free.
      const int last = NthSetBit(advances, static_cast<int>(target - scan.advances));
      scan.state = JumpSteps(scan.state, last + 1);
      scan.steps += last + 1;
      scan.advances = target;
      scan.forced = 0;
    }
  }
  return scan.state;
}

uint32_t StateAfterSteps(int32_t seed, uint64_t steps) {
  // The step's map x -> a x + c, raised to the power `steps` by squaring.
  uint32_t a = kJumps.stepFactor[1], c = kJumps.stepTerm[1];
  uint32_t totalA = 1, totalC = 0;
  for (; steps; steps >>= 1) {
    if (steps & 1) {
      totalA = a * totalA;
      totalC = a * totalC + c;
    }
    c = a * c + c;
    a = a * a;
  }
  return totalA * static_cast<uint32_t>(seed) + totalC;
}

PrePassChunk CountPrePassChunk(uint32_t state, int64_t blocks, PrePassForm form) {
  PrePassChunk chunk = {{0, 0}, {0, 1}};
  if (!PrePassFormRuns(form)) form = kPrePassScalar;
  for (int64_t block = 0; block < blocks; ++block) {
    const uint64_t flags = ForwardBackFlags(state, form);
    for (int in = 0; in < 2; ++in)
      chunk.advances[in] += static_cast<uint64_t>(
          __builtin_popcountll(~ForcedSteps(flags, chunk.forcedAfter[in]) & ~flags));
    state = JumpSteps(state, 64);
  }
  return chunk;
}
