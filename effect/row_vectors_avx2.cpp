// The row work's vector forms in AVX2: two groups of 16 pixels side by
// side, one in each 16-byte lane, with the same shuffles as SSSE3's; chosen
// at run time. Built with -mavx2: nothing here may run before the
// processor check, so this file holds only the vector code. Not on 32-bit
// Windows, whose stack does not keep the 32-byte alignment its spills need.
#include "effect/row_vectors.h"

#if defined(__AVX2__) && !(defined(_WIN32) && defined(__i386__))
#include <immintrin.h>

namespace {

typedef __m256i V;
inline V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(uint8_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline V Splat8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
inline V Splat16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
inline V And(V a, V b) { return _mm256_and_si256(a, b); }
inline V AndNot(V mask, V v) { return _mm256_andnot_si256(mask, v); }
inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
inline V Swizzle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
inline V MaxU8(V a, V b) { return _mm256_max_epu8(a, b); }
inline V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
inline V AddSatU8(V a, V b) { return _mm256_adds_epu8(a, b); }
inline V EqU8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
inline V WidenLow(V v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
inline V WidenHigh(V v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }
inline V NarrowU16(V low, V high) { return _mm256_packus_epi16(low, high); }
inline V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
inline V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
template <int Shift>
inline V ShrU16(V v) {
  return _mm256_srli_epi16(v, Shift);
}
const int kGroupPixels = 32;
inline V LoadTable(const uint8_t* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
// Lane 0 from the group's first 16 pixels, lane 1 from its next 16.
inline V LoadPixels(const uint8_t* p, int n, int j) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * n + 16 * j));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
}
inline void StorePixels(uint8_t* p, int n, int j, V v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * j), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * n + 16 * j), _mm256_extracti128_si256(v, 1));
}

#include "effect/row_vector_kernel.h"

}  // namespace

int64_t ShadeRowAvx2(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                     int64_t count) {
  return ShadeRowAnyFormat(bytesPerPixel, shades, codes, pixels, count);
}

int64_t LiftRowAvx2(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels, int64_t count) {
  return LiftRowAnyFormat(bytesPerPixel, away, toward, pixels, count);
}

int64_t LuminanceRowAvx2(const uint8_t* pixels, uint8_t* out, int64_t count) {
  return LuminanceRowOf(pixels, out, count);
}

#else

int64_t ShadeRowAvx2(int, const ShadeTables&, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LiftRowAvx2(int, const uint8_t*, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LuminanceRowAvx2(const uint8_t*, uint8_t*, int64_t) { return 0; }

#endif
