// Row work of the parallel path; the same arithmetic as the shading
// pass, a row segment at a time.
#include "effect/row_work.h"

#include <cstring>

#include "effect/light_values.h"
#include "effect/row_vectors.h"

namespace {

// Runs relief, shading and luminance over a row segment, handing the leading pixels to the vector
// form in use and finishing the rest one pixel at a time. The vector call's return value links the
// two halves: the plain loop resumes exactly there, so 0 means it does everything. The public
// functions turn the pixel size into a template argument, and sizes they don't handle leave the
// output untouched.
template <int N>
void ReliefRow(ReliefRowOperator relief, const uint8_t* above, const uint8_t* own, const uint8_t* below,
               uint8_t* pixels, int64_t first, int64_t end, uint8_t* away, uint8_t* toward) {
  // One neighbour column on each side is included: columns 1 to 40 (first = 1, end = 41) give a
  // count of 42.
  const int count = static_cast<int>(end - first + 2);
  relief(above, own, below, count, away, toward);
  // Entry 0 of away and toward belongs to column first - 1, so the pixel at first pairs with entry
  // 1.
  const int lifted = static_cast<int>(LiftRowVector(RowVectorFormInUse(), N, away + 1, toward + 1, pixels + first * N,
                                                    count - 2));
  uint8_t* pixel = pixels + (first + lifted) * N;
  // With 40 columns and 32 already lifted, i runs from 33 to 40; the last entry is the right
  // neighbour's.
  for (int i = 1 + lifted; i < count - 1; ++i, pixel += N) {
    int32_t v[N];
    LoadLight<N>(v, pixel);
    ApplyRelief<N>(v, {away[i], toward[i]});
    StoreLight<N>(pixel, v);
  }
}

template <int N>
void ShadeRow(const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels, int64_t first, int64_t end) {
  // The codes are indexed by the row's own columns, like the pixels, so one advance of first moves
  // both.
  first += ShadeRowVector(RowVectorFormInUse(), N, shades, codes + first, pixels + first * N, end - first);
  uint8_t* pixel = pixels + first * N;
  for (int64_t i = first; i < end; ++i, pixel += N) {
    int32_t v[N];
    LoadLight<N>(v, pixel);
    ShadeChannelsByTables<N>(codes[i], v, shades);
    StoreLight<N>(pixel, v);
  }
}

}  // namespace

void CopyRowLuminance(int bytesPerPixel, const uint8_t* pixels, int64_t count, uint8_t* out) {
  if (bytesPerPixel == 1)
    std::memcpy(out, pixels, static_cast<size_t>(count));
  else if (bytesPerPixel == 3) {
    const int64_t done = LuminanceRowVector(RowVectorFormInUse(), pixels, out, count);
    // Both pointers skip the pixels already done, three bytes each in the source and one in the
    // output.
    LuminanceRowRGB(pixels + 3 * done, static_cast<int>(count - done), out + done);
  }
}

// The three luminance pointers start at column first - 1, whereas pixels starts at column 0.
void ApplyReliefToRow(int bytesPerPixel, ReliefRowOperator relief, const uint8_t* above, const uint8_t* own,
                     const uint8_t* below, uint8_t* pixels, int64_t first, int64_t end, uint8_t* away,
                     uint8_t* toward) {
  // An empty segment must stop here, or the relief operator would still run over the neighbour
  // columns.
  if (end <= first) return;
  switch (bytesPerPixel) {
    case 1: ReliefRow<1>(relief, above, own, below, pixels, first, end, away, toward); return;
    case 3: ReliefRow<3>(relief, above, own, below, pixels, first, end, away, toward); return;
    case 4: ReliefRow<4>(relief, above, own, below, pixels, first, end, away, toward); return;
    default: return;
  }
}

void ShadeRowByCodes(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels,
                    int64_t first, int64_t end) {
  switch (bytesPerPixel) {
    case 1: ShadeRow<1>(shades, codes, pixels, first, end); return;
    case 3: ShadeRow<3>(shades, codes, pixels, first, end); return;
    case 4: ShadeRow<4>(shades, codes, pixels, first, end); return;
    default: return;
  }
}
