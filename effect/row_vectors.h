// Vector forms of the row work (row_work.h): 16 pixels at a time (AVX2: 32),
// the same bytes as the plain loops. Each does the leading whole groups of
// pixels and says how many pixels it did; the caller does the rest plainly. The
// plain form does none. Private to effect/.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

enum RowVectorForm { kRowVectorPlain, kRowVectorSsse3, kRowVectorAvx2, kRowVectorSimd128, kRowVectorForms };

// Whether this build and processor run the form; the plain one always.
bool RowVectorFormRuns(RowVectorForm form);
// The form the row work uses: the fastest that runs, unless a test chose one.
RowVectorForm RowVectorFormInUse();
// Tests run the row work in each form; kRowVectorForms goes back to the
// fastest.
void SetRowVectorFormForTesting(RowVectorForm form);

// Pixels [0, count) shaded in place by codes[0, count) (none when the
// tables' arithmetic is not exact).
int64_t ShadeRowVector(RowVectorForm form, int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes,
                       uint8_t* pixels, int64_t count);
// The relief's lift and blackening of pixels [0, count) in place, pixel i by
// away[i] and toward[i].
int64_t LiftRowVector(RowVectorForm form, int bytesPerPixel, const uint8_t* away, const uint8_t* toward,
                      uint8_t* pixels, int64_t count);
// out[i] = the lightness of RGB pixel i.
int64_t LuminanceRowVector(RowVectorForm form, const uint8_t* pixels, uint8_t* out, int64_t count);

// Each form's own, for the dispatch.
int64_t ShadeRowSsse3(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                      int64_t count);
int64_t LiftRowSsse3(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels, int64_t count);
int64_t LuminanceRowSsse3(const uint8_t* pixels, uint8_t* out, int64_t count);
int64_t ShadeRowAvx2(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                     int64_t count);
int64_t LiftRowAvx2(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels, int64_t count);
int64_t LuminanceRowAvx2(const uint8_t* pixels, uint8_t* out, int64_t count);
int64_t ShadeRowSimd128(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                        int64_t count);
int64_t LiftRowSimd128(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels,
                       int64_t count);
int64_t LuminanceRowSimd128(const uint8_t* pixels, uint8_t* out, int64_t count);
