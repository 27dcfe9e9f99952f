// The row work's vector forms in SSSE3 (its byte shuffle deals pixels into
// channel planes), chosen at run time. Built with -mssse3: nothing here may
// run before the processor check, so this file holds only the vector code.
#include "effect/row_vectors.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>

// 32-bit Windows may enter with a stack aligned to 4 bytes only.
#if defined(_WIN32) && defined(__i386__)
#define CRAZEL_ROW_ENTRY __attribute__((force_align_arg_pointer))
#else
#define CRAZEL_ROW_ENTRY
#endif

namespace {

// Gives the shared kernel its vector operations on 16-byte SSE registers and exports the three row
// functions built from it. The wrappers must come before the kernel's include, which compiles
// against this V and group size. Built without SSSE3, the functions do 0 pixels, which the
// caller's plain loop makes up for.
typedef __m128i V;
// Unaligned, because a row segment can start at any column.
inline V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline V Splat8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
inline V Splat16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
inline V And(V a, V b) { return _mm_and_si128(a, b); }
inline V AndNot(V mask, V v) { return _mm_andnot_si128(mask, v); }
inline V Or(V a, V b) { return _mm_or_si128(a, b); }
inline V Xor(V a, V b) { return _mm_xor_si128(a, b); }
// Only an index with its top bit set gives 0; otherwise the low four bits count, so 16 picks byte
// 0. Tables must therefore mark empty places with 0x80.
inline V Swizzle(V table, V index) { return _mm_shuffle_epi8(table, index); }
inline V MaxU8(V a, V b) { return _mm_max_epu8(a, b); }
inline V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
inline V AddSatU8(V a, V b) { return _mm_adds_epu8(a, b); }
inline V EqU8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
// Interleaving with zeros turns bytes 0 to 7 into 16-bit lanes, and WidenHigh takes bytes 8 to 15;
// NarrowU16 of the two restores the order.
inline V WidenLow(V v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline V WidenHigh(V v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
// Saturates from signed lanes: 300 becomes 255, while 0x8000 and above count as negative and
// become 0.
inline V NarrowU16(V low, V high) { return _mm_packus_epi16(low, high); }
inline V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
inline V MulHiU16(V a, V b) { return _mm_mulhi_epu16(a, b); }
template <int Shift>
inline V ShrU16(V v) {
  // A Shift above 15 clears the lanes.
  return _mm_srli_epi16(v, Shift);
}
const int kGroupPixels = 16;
inline V LoadTable(const uint8_t* p) { return Load(p); }
inline V LoadPixels(const uint8_t* p, int, int j) { return Load(p + 16 * j); }
inline void StorePixels(uint8_t* p, int, int j, V v) { Store(p + 16 * j, v); }

#include "effect/row_vector_kernel.h"

}  // namespace

// The entry attribute belongs on each exported function: the kernel is reached only through them,
// and its 16-byte spills need an aligned stack.
CRAZEL_ROW_ENTRY int64_t ShadeRowSsse3(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes,
                                       uint8_t* pixels, int64_t count) {
  return ShadeRowAnyFormat(bytesPerPixel, shades, codes, pixels, count);
}

CRAZEL_ROW_ENTRY int64_t LiftRowSsse3(int bytesPerPixel, const uint8_t* away, const uint8_t* toward,
                                      uint8_t* pixels, int64_t count) {
  return LiftRowAnyFormat(bytesPerPixel, away, toward, pixels, count);
}

CRAZEL_ROW_ENTRY int64_t LuminanceRowSsse3(const uint8_t* pixels, uint8_t* out, int64_t count) {
  return LuminanceRowOf(pixels, out, count);
}

#else

int64_t ShadeRowSsse3(int, const ShadeTables&, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LiftRowSsse3(int, const uint8_t*, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LuminanceRowSsse3(const uint8_t*, uint8_t*, int64_t) { return 0; }

#endif
