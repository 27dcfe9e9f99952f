// Row work of the parallel path; the same arithmetic as the shading
// pass, a row segment at a time.
#include "effect/row_work.h"

#include <cstring>

#include "effect/light_values.h"

namespace {

template <int N>
void ReliefRow(ReliefRowOperator relief, const uint8_t* above, const uint8_t* own, const uint8_t* below,
               uint8_t* pixels, int64_t first, int64_t end, uint8_t* away, uint8_t* toward) {
  // One extra entry at each side of the segment: first 1 and end 5 give a count of 6. Entry i goes
  // with pixel first + i - 1, so the three rows must already start at column first - 1, while
  // `pixels` starts at column 0. `away` and `toward` need room for count entries.
  const int count = static_cast<int>(end - first + 2);
  // The whole segment's relief is worked out before the loop changes a pixel.
  relief(above, own, below, count, away, toward);
  uint8_t* pixel = pixels + first * N;
  for (int i = 1; i < count - 1; ++i, pixel += N) {
    int32_t v[N];
    LoadLight<N>(v, pixel);
    ApplyRelief<N>(v, {away[i], toward[i]});
    StoreLight<N>(pixel, v);
  }
}

// Codes and pixels are both indexed from column 0 here, unlike the rows given to ReliefRow.
template <int N>
void ShadeRow(const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels, int64_t first, int64_t end) {
  uint8_t* pixel = pixels + first * N;
  for (int64_t i = first; i < end; ++i, pixel += N) {
    int32_t v[N];
    LoadLight<N>(v, pixel);
    ShadeChannelsByTables<N>(codes[i], v, shades);
    StoreLight<N>(pixel, v);
  }
}

}  // namespace

// For 4 bytes per pixel `out` is left unwritten, so callers can't read luminance from it.
void CopyRowLuminance(int bytesPerPixel, const uint8_t* pixels, int64_t count, uint8_t* out) {
  if (bytesPerPixel == 1)
    std::memcpy(out, pixels, static_cast<size_t>(count));
  else if (bytesPerPixel == 3)
    LuminanceRowRGB(pixels, static_cast<int>(count), out);
}

void ApplyReliefToRow(int bytesPerPixel, ReliefRowOperator relief, const uint8_t* above, const uint8_t* own,
                     const uint8_t* below, uint8_t* pixels, int64_t first, int64_t end, uint8_t* away,
                     uint8_t* toward) {
  // An empty segment must stop here, since ReliefRow would still ask the operator for two entries.
  if (end <= first) return;
  switch (bytesPerPixel) {
    case 1: ReliefRow<1>(relief, above, own, below, pixels, first, end, away, toward); return;
    case 3: ReliefRow<3>(relief, above, own, below, pixels, first, end, away, toward); return;
    case 4: ReliefRow<4>(relief, above, own, below, pixels, first, end, away, toward); return;
    default: return;
  }
}

// The pixel size is chosen once per segment, so the loop works with a constant N. An empty segment
// runs no step, and other sizes leave the pixels unchanged.
void ShadeRowByCodes(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                    int64_t first, int64_t end) {
  switch (bytesPerPixel) {
    case 1: ShadeRow<1>(shades, codes, pixels, first, end); return;
    case 3: ShadeRow<3>(shades, codes, pixels, first, end); return;
    case 4: ShadeRow<4>(shades, codes, pixels, first, end); return;
    default: return;
  }
}
