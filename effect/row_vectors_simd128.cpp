// The row work's vector forms in WebAssembly SIMD128.
#include "effect/row_vectors.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

namespace {

// Gives the shared kernel its vector operations on 16-byte WebAssembly registers and exports the
// three row functions built from it. The kernel is included after these wrappers, inside the
// unnamed namespace, so it compiles against this V and group size. Without SIMD128 the same
// functions do 0 pixels and leave the row to the caller's plain loop.
typedef v128_t V;
inline V Load(const uint8_t* p) { return wasm_v128_load(p); }
inline void Store(uint8_t* p, V v) { wasm_v128_store(p, v); }
inline V Splat8(int v) { return wasm_i8x16_splat(static_cast<int8_t>(v)); }
inline V Splat16(int v) { return wasm_i16x8_splat(static_cast<int16_t>(v)); }
inline V And(V a, V b) { return wasm_v128_and(a, b); }
// The intrinsic inverts its second operand, so the arguments swap: the result is v & ~mask.
inline V AndNot(V mask, V v) { return wasm_v128_andnot(v, mask); }
inline V Or(V a, V b) { return wasm_v128_or(a, b); }
inline V Xor(V a, V b) { return wasm_v128_xor(a, b); }
// Lanes of 16 and more (0x80) take 0, as the tables want.
inline V Swizzle(V table, V index) { return wasm_i8x16_swizzle(table, index); }
inline V MaxU8(V a, V b) { return wasm_u8x16_max(a, b); }
inline V MinU8(V a, V b) { return wasm_u8x16_min(a, b); }
inline V AddSatU8(V a, V b) { return wasm_u8x16_add_sat(a, b); }
inline V EqU8(V a, V b) { return wasm_i8x16_eq(a, b); }
inline V WidenLow(V v) { return wasm_u16x8_extend_low_u8x16(v); }
inline V WidenHigh(V v) { return wasm_u16x8_extend_high_u8x16(v); }
// Lanes are read as signed: 300 becomes 255, but 0x8000 and above become 0.
inline V NarrowU16(V low, V high) { return wasm_u8x16_narrow_i16x8(low, high); }
inline V MulLo16(V a, V b) { return wasm_i16x8_mul(a, b); }
// Keeps the upper half of each 32-bit product: 300 * 500 = 150000 gives 2. After the shift the
// results sit in the even 16-bit lanes, which the shuffle gathers in order.
inline V MulHiU16(V a, V b) {
  const V low = wasm_u32x4_shr(wasm_u32x4_extmul_low_u16x8(a, b), 16);
  const V high = wasm_u32x4_shr(wasm_u32x4_extmul_high_u16x8(a, b), 16);
  return wasm_i16x8_shuffle(low, high, 0, 2, 4, 6, 8, 10, 12, 14);
}
template <int Shift>
inline V ShrU16(V v) {
  // The count is taken modulo 16, so a Shift of 16 would leave v unchanged.
  return wasm_u16x8_shr(v, Shift);
}
const int kGroupPixels = 16;
inline V LoadTable(const uint8_t* p) { return Load(p); }
// A group is a single lane, so the pixel size is not needed: register j = 2 reads bytes 32 to 47.
inline V LoadPixels(const uint8_t* p, int, int j) { return Load(p + 16 * j); }
inline void StorePixels(uint8_t* p, int, int j, V v) { Store(p + 16 * j, v); }

#include "effect/row_vector_kernel.h"

}  // namespace

int64_t ShadeRowSimd128(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                        int64_t count) {
  return ShadeRowAnyFormat(bytesPerPixel, shades, codes, pixels, count);
}

int64_t LiftRowSimd128(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels,
                       int64_t count) {
  return LiftRowAnyFormat(bytesPerPixel, away, toward, pixels, count);
}

int64_t LuminanceRowSimd128(const uint8_t* pixels, uint8_t* out, int64_t count) {
  return LuminanceRowOf(pixels, out, count);
}

#else

int64_t ShadeRowSimd128(int, const ShadeTables&, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LiftRowSimd128(int, const uint8_t*, const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t LuminanceRowSimd128(const uint8_t*, uint8_t*, int64_t) { return 0; }

#endif
