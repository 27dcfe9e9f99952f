// Row work of the parallel path: luminance, relief in place and
// crack shading in place, on any thread (they call nothing of the host's).
// Private to effect/.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

// out[i] = the luminance of pixel i (grey: the byte; RGB: the lightness of
// GatherRGB). Not for CMYK, whose luminance only the host knows.
void CopyRowLuminance(int bytesPerPixel, const uint8_t* pixels, int64_t count, uint8_t* out);
// Relief of columns [first, end) of a row (all inner: 1 <= first, end <=
// width - 1) from the luminance of columns first - 1 to end of the rows
// above, of and below it, applied to the row's pixels in place. `away` and
// `toward` hold end - first + 2 bytes.
void ApplyReliefToRow(int bytesPerPixel, ReliefRowOperator relief, const uint8_t* above, const uint8_t* own,
                     const uint8_t* below, uint8_t* pixels, int64_t first, int64_t end, uint8_t* away,
                     uint8_t* toward);
// Columns [first, end) shaded in place by their crack codes.
void ShadeRowByCodes(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                    int64_t first, int64_t end);
