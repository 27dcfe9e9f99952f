// The shading pass: each pixel's relief (inner lines only) and crack shading,
// stored over its crack code in the destination line.
#include "effect/shading_pass.h"

#include <cstddef>

#include "effect/light_values.h"

namespace {

// A pixel as light values (CMYK complemented on reading, back on storing).
template <int N>
struct Format;

template <>
struct Format<1> {
  static int Read(PixelReader* r, int x, int y, uint8_t* v) { return ReadGreyPixel(r, x, y, v); }
  static void Gather(Neighbourhood& n, int i, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    GatherGrey(n, i, a, b, c);
  }
  static void LuminanceRow(const uint8_t* line, int count, uint8_t* out) { LuminanceRowGrey(line, count, out); }
  static const bool kLuminanceRows = true;
};

template <>
struct Format<3> {
  static int Read(PixelReader* r, int x, int y, uint8_t* v) { return ReadRGBPixel(r, x, y, v); }
  static void Gather(Neighbourhood& n, int i, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    GatherRGB(n, i, a, b, c);
  }
  static void LuminanceRow(const uint8_t* line, int count, uint8_t* out) { LuminanceRowRGB(line, count, out); }
  static const bool kLuminanceRows = true;
};

template <>
struct Format<4> {
  static int Read(PixelReader* r, int x, int y, uint8_t* v) { return ReadCMYKPixel(r, x, y, v); }
  static void Gather(Neighbourhood& n, int i, const uint8_t* a, const uint8_t* b, const uint8_t* c) {
    GatherCMYK(n, i, a, b, c);
  }
  static void LuminanceRow(const uint8_t*, int, uint8_t*) {}
  static const bool kLuminanceRows = false;  // the host sees every CMYKtoL
};

template <int N>
inline void ReadLight(PixelReader* reader, int x, int y, int32_t* v) {
  uint8_t pixel[N];
  Format<N>::Read(reader, x, y, pixel);
  LoadLight<N>(v, pixel);
}

// The crack code sits in the first byte of the destination pixel and StoreLight writes the colour
// over it, so the code has to be read first and a pixel can be shaded only once.
template <int N>
inline void ShadeAndStore(const ShadingPass& pass, uint8_t* destination, int32_t* v) {
  ShadeChannelsByTables<N>(destination[0], v, *pass.shades);
  StoreLight<N>(destination, v);
}

// No relief: each destination pixel from the source pixel of its column.
template <int N>
void ShadeBorderLine(const ShadingPass& pass, CFrame* source, int y, uint8_t* destination) {
  int count = pass.width;
  const uint8_t* line = source->BuildLine(pass.rect.left, y, kLineRead, &count);
  if (!line) return;
  for (int32_t i = 0; i < pass.width; ++i) {
    int32_t v[N];
    LoadLight<N>(v, line + static_cast<size_t>(i) * N);
    ShadeAndStore<N>(pass, destination + static_cast<size_t>(i) * N, v);
  }
}

template <int N>
const uint8_t* LuminanceRowFor(ShadingPass& pass, int64_t row, const uint8_t* line) {
  // The second remainder keeps the slot in 0..2 for negative rows too: row -1 gives -1, then 2.
  const int slot = static_cast<int>(((row % 3) + 3) % 3);
  uint8_t* out = pass.luminanceRows + static_cast<size_t>(slot) * pass.width;
  if (pass.luminanceRowOf[slot] != row) {
    Format<N>::LuminanceRow(line, pass.width, out);
    pass.luminanceRowOf[slot] = row;
  }
  return out;
}

template <int N>
void ShadeInnerLine(ShadingPass& pass, CFrame* source, int y, uint8_t* destination) {
  const HostRect& rect = pass.rect;
  CFrameWindow window;
  // Summed in 64 bits because left plus the frame's width can pass INT32_MAX; the window's right
  // edge is then held at that value.
  const int64_t windowRight = static_cast<int64_t>(rect.left) + FrameWord(source, kFrameWidthWord);
  const HostRect area = {rect.left, y - 1, windowRight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(windowRight),
                         y + 1};
  window.Create(source, &area, true, false, OFF_FRAME_NONE, false, 0, false, true, nullptr);
  void* rows[3] = {nullptr, nullptr, nullptr};
  if (window.lineAddress)
    for (int k = 0; k < 3; ++k) window.lineAddress(&window, &rows[k], 0, k);
  // Without all three rows there are no neighbourhoods to work out relief from, so the line gets
  // crack shading alone.
  if (!rows[0] || !rows[1] || !rows[2]) {
    ShadeBorderLine<N>(pass, source, y, destination);
    return;
  }
  const uint8_t* first = static_cast<const uint8_t*>(rows[0]);
  const uint8_t* second = static_cast<const uint8_t*>(rows[1]);
  const uint8_t* third = static_cast<const uint8_t*>(rows[2]);
  const bool fast = Format<N>::kLuminanceRows && pass.luminanceRows;
  const uint8_t* lumFirst = nullptr;
  const uint8_t* lumSecond = nullptr;
  const uint8_t* lumThird = nullptr;
  if (fast) {
    lumFirst = LuminanceRowFor<N>(pass, static_cast<int64_t>(y) - 1, first);
    lumSecond = LuminanceRowFor<N>(pass, y, second);
    lumThird = LuminanceRowFor<N>(pass, static_cast<int64_t>(y) + 1, third);
  }

  PixelReader* reader = pass.reader;
  const ReliefOperator relief = pass.relief;
  int32_t v[N];
  // The first and last columns have no neighbour on one side within the rectangle, so they take
  // crack shading without relief and the loops below run from 1 to width - 2.
  ReadLight<N>(reader, rect.left, y, v);
  ShadeAndStore<N>(pass, destination, v);
  if (fast) {
    // The relief of the whole line at once; the pixel's own bytes come from
    // the window's row y, the same bytes the reader would ask the host for
    // one at a time.
    uint8_t* away = pass.luminanceRows + 3 * static_cast<size_t>(pass.width);
    uint8_t* toward = away + pass.width;
    pass.reliefRow(lumFirst, lumSecond, lumThird, pass.width, away, toward);
    for (int32_t i = 1; i < pass.width - 1; ++i) {
      LoadLight<N>(v, second + static_cast<size_t>(i) * N);
      ApplyRelief<N>(v, {away[i], toward[i]});
      ShadeAndStore<N>(pass, destination + static_cast<size_t>(i) * N, v);
    }
  } else {
    for (int32_t i = 1; i < pass.width - 1; ++i) {
      Neighbourhood n;
      Format<N>::Gather(n, i, first, second, third);
      const ReliefResult rise = relief(n);
      ReadLight<N>(reader, rect.left + i, y, v);
      // Relief goes on before the crack shading, which works on the values it leaves, as in the
      // branch above.
      ApplyRelief<N>(v, rise);
      ShadeAndStore<N>(pass, destination + static_cast<size_t>(i) * N, v);
    }
  }
  // In a rectangle one column wide the first pixel is also the last and is already stored. Shading
  // it again would take its colour byte for a crack code.
  if (rect.right > rect.left) {
    ReadLight<N>(reader, rect.right, y, v);
    ShadeAndStore<N>(pass, destination + static_cast<size_t>(pass.width - 1) * N, v);
  }
}

template <int N>
int ShadeLinesOf(ShadingPass& pass, int64_t& done, int64_t total) {
  FXEffectContext* context = pass.context;
  CFrame* source = context->srcFrame;
  CFrame* destinationFrame = context->dstFrame;
  // A source that can't hold the rectangle in the run's pixel size gives no
  // line: reading it would leave the frame.
  const bool sourceUsable = FrameHoldsColumns(source, pass.rect, N);
  // A 64-bit row lets the loop end when bottom is INT32_MAX, where an int could not be counted
  // past it.
  for (int64_t row = pass.rect.top; row <= pass.rect.bottom; ++row) {
    if (ReportProgress(context, Wrap32(done), Wrap32(total), 1)) return 0;
    ++done;
    const int y = static_cast<int>(row);
    int count = pass.width;
    uint8_t* destination = destinationFrame->BuildLine(pass.rect.left, y, kLineChange, &count);
    // The line is already counted in done, so the progress reaches the same total when lines are
    // skipped.
    if (!destination || !sourceUsable) continue;
    // The top and bottom lines lack a neighbour line inside the rectangle, so a rectangle of one
    // or two lines gets no relief at all.
    if (row == pass.rect.top || row == pass.rect.bottom)
      ShadeBorderLine<N>(pass, source, y, destination);
    else
      ShadeInnerLine<N>(pass, source, y, destination);
  }
  return 1;
}

}  // namespace

int ShadeLines(ShadingPass& pass, int64_t& done, int64_t total) {
  // No line's row number equals INT64_MIN, so luminances left from an earlier source are never
  // taken for this one's.
  for (int64_t& row : pass.luminanceRowOf) row = INT64_MIN;
  switch (pass.bytesPerPixel) {
    case 1: return ShadeLinesOf<1>(pass, done, total);
    case 3: return ShadeLinesOf<3>(pass, done, total);
    case 4: return ShadeLinesOf<4>(pass, done, total);
    // Any other pixel size shades nothing and leaves done as it was, yet returns 1, since 0 means
    // the host asked to stop.
    default: return 1;
  }
}
