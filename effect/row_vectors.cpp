// Which vector form the row work takes, by build and processor.
#include "effect/row_vectors.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Decides which vector form the row work runs in and forwards each row call to that form's
// function. The fastest form that runs is found once and kept; the shared atomic here can override
// it, and its starting value kRowVectorForms means no override. Callers ask for the form in use,
// then pass it to the row calls, which return how many leading pixels they did, 0 when no vector
// form applies.
std::atomic<int> formForTesting{kRowVectorForms};

// CPUID leaf 1 reports SSSE3 in ecx; __get_cpuid returns 0 where that leaf does not exist, which
// counts as no.
bool ProcessorHasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3) != 0;
#else
  return false;
#endif
}

// AVX2 is asked about before SSSE3 because a processor with AVX2 has SSSE3 too, and the narrower
// form would otherwise win.
RowVectorForm FastestRowVectorForm() {
  if (RowVectorFormRuns(kRowVectorSimd128)) return kRowVectorSimd128;
  if (RowVectorFormRuns(kRowVectorAvx2)) return kRowVectorAvx2;
  if (RowVectorFormRuns(kRowVectorSsse3)) return kRowVectorSsse3;
  return kRowVectorPlain;
}

}  // namespace

bool RowVectorFormRuns(RowVectorForm form) {
  switch (form) {
    case kRowVectorPlain: return true;
#if (defined(__x86_64__) || defined(__i386__))
    case kRowVectorSsse3: {
      static const bool has = ProcessorHasSsse3();
      return has;
    }
#endif
#if (defined(__x86_64__) || defined(__i386__)) && !(defined(_WIN32) && defined(__i386__))
    case kRowVectorAvx2: {
      static const bool has = __builtin_cpu_supports("avx2");
      return has;
    }
#endif
#if defined(__wasm_simd128__)
    case kRowVectorSimd128: return true;
#endif
    default: return false;
  }
}

RowVectorForm RowVectorFormInUse() {
  static const RowVectorForm fastest = FastestRowVectorForm();
  // Relaxed order is enough, since the value guards no other data.
  const int chosen = formForTesting.load(std::memory_order_relaxed);
  return chosen < kRowVectorForms ? static_cast<RowVectorForm>(chosen) : fastest;
}

void SetRowVectorFormForTesting(RowVectorForm form) {
  // A form that can't run here is stored as kRowVectorForms, so the run falls back to the fastest
  // one.
  formForTesting.store(form >= 0 && form < kRowVectorForms && RowVectorFormRuns(form) ? form : kRowVectorForms);
}

// The form is not checked again here, so it must be one that RowVectorFormRuns accepts.
int64_t ShadeRowVector(RowVectorForm form, int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes,
                       uint8_t* pixels, int64_t count) {
  switch (form) {
    case kRowVectorSsse3: return ShadeRowSsse3(bytesPerPixel, shades, codes, pixels, count);
    case kRowVectorAvx2: return ShadeRowAvx2(bytesPerPixel, shades, codes, pixels, count);
    case kRowVectorSimd128: return ShadeRowSimd128(bytesPerPixel, shades, codes, pixels, count);
    default: return 0;
  }
}

int64_t LiftRowVector(RowVectorForm form, int bytesPerPixel, const uint8_t* away, const uint8_t* toward,
                      uint8_t* pixels, int64_t count) {
  switch (form) {
    case kRowVectorSsse3: return LiftRowSsse3(bytesPerPixel, away, toward, pixels, count);
    case kRowVectorAvx2: return LiftRowAvx2(bytesPerPixel, away, toward, pixels, count);
    case kRowVectorSimd128: return LiftRowSimd128(bytesPerPixel, away, toward, pixels, count);
    default: return 0;
  }
}

int64_t LuminanceRowVector(RowVectorForm form, const uint8_t* pixels, uint8_t* out, int64_t count) {
  switch (form) {
    case kRowVectorSsse3: return LuminanceRowSsse3(pixels, out, count);
    case kRowVectorAvx2: return LuminanceRowAvx2(pixels, out, count);
    case kRowVectorSimd128: return LuminanceRowSimd128(pixels, out, count);
    default: return 0;
  }
}
