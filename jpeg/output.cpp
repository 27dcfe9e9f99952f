// From component planes to output rows: libjpeg's upsampling with its
// "fancy" triangular filters (h2v1, h1v2, h2v2, with their alternating
// rounding biases and edge cases) or plain replication where it replicates,
// then its fixed-point YCbCr to RGB conversion.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_parts.h"

namespace {

const uint8_t* PlaneRow(const Component& c, int row) {
  return c.plane.data() + static_cast<size_t>(c.blocksWide) * 8 * row;
}

// h2v1: each output sample 3/4 of the nearer input and 1/4 of the further,
// rounding alternately down and up; the edges keep their own sample.
void FancyAcross(const uint8_t* in, int width, uint8_t* out) {
  out[0] = in[0];
  out[1] = static_cast<uint8_t>((in[0] * 3 + in[1] + 2) >> 2);
  for (int x = 1; x < width - 1; ++x) {
    const int near = in[x] * 3;
    out[2 * x] = static_cast<uint8_t>((near + in[x - 1] + 1) >> 2);
    out[2 * x + 1] = static_cast<uint8_t>((near + in[x + 1] + 2) >> 2);
  }
  out[2 * width - 2] = static_cast<uint8_t>((in[width - 1] * 3 + in[width - 2] + 1) >> 2);
  out[2 * width - 1] = in[width - 1];
}

// h2v2: the vertical 3:1 sums of the nearer and further rows, then the same
// across with biases 8 and 7 over sixteenths.
void FancyBoth(const uint8_t* near, const uint8_t* far, int width, uint8_t* out) {
  auto sum = [&](int x) { return near[x] * 3 + far[x]; };
  out[0] = static_cast<uint8_t>((sum(0) * 4 + 8) >> 4);
  out[1] = static_cast<uint8_t>((sum(0) * 3 + sum(1) + 7) >> 4);
  for (int x = 1; x < width - 1; ++x) {
    const int here = sum(x) * 3;
    out[2 * x] = static_cast<uint8_t>((here + sum(x - 1) + 8) >> 4);
    out[2 * x + 1] = static_cast<uint8_t>((here + sum(x + 1) + 7) >> 4);
  }
  out[2 * width - 2] = static_cast<uint8_t>((sum(width - 1) * 3 + sum(width - 2) + 8) >> 4);
  out[2 * width - 1] = static_cast<uint8_t>((sum(width - 1) * 4 + 7) >> 4);
}

// h1v2: the vertical 3:1 blend alone, bias 1 on the upper row, 2 on the lower.
void FancyDown(const uint8_t* near, const uint8_t* far, int width, int bias, uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>((near[x] * 3 + far[x] + bias) >> 2);
}

void Replicate(const uint8_t* in, int width, int factor, uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    for (int k = 0; k < factor; ++k) out[factor * x + k] = in[x];
  }
}

// Component `c`'s samples of output row `y`, at least the frame's width.
void UpsampleRow(const Frame& frame, const Component& c, int y, uint8_t* out) {
  const int across = frame.hMax / c.h, down = frame.vMax / c.v;
  // The fancy filters' other row: above for the upper output row of a
  // pair, below for the lower; the edge rows stand in past the edges.
  const int row = y / down;
  const bool upper = y % 2 == 0;
  const int other = upper ? std::max(row - 1, 0) : std::min(row + 1, c.height - 1);
  // libjpeg filters across only components more than two samples wide.
  if (across == 1 && down == 1) {
    std::copy(PlaneRow(c, row), PlaneRow(c, row) + c.width, out);
  } else if (across == 2 && down == 1 && c.width > 2) {
    FancyAcross(PlaneRow(c, row), c.width, out);
  } else if (across == 1 && down == 2) {
    FancyDown(PlaneRow(c, row), PlaneRow(c, other), c.width, upper ? 1 : 2, out);
  } else if (across == 2 && down == 2 && c.width > 2) {
    FancyBoth(PlaneRow(c, row), PlaneRow(c, other), c.width, out);
  } else {
    Replicate(PlaneRow(c, row), c.width, across, out);
  }
}

uint8_t Clamp(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// libjpeg's conversion constants: 16-bit fixed point, rounded.
const int kScaleBits = 16;
const int kHalf = 1 << (kScaleBits - 1);
const int kCrToR = 91881;   // 1.40200
const int kCbToB = 116130;  // 1.77200
const int kCrToG = 46802;   // 0.71414
const int kCbToG = 22554;   // 0.34414

void ConvertRow(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, int width, uint8_t* rgb) {
  for (int x = 0; x < width; ++x) {
    const int y = luma[x], cb = blue[x] - 128, cr = red[x] - 128;
    rgb[3 * x] = Clamp(y + ((kCrToR * cr + kHalf) >> kScaleBits));
    rgb[3 * x + 1] = Clamp(y + ((-kCbToG * cb + kHalf - kCrToG * cr) >> kScaleBits));
    rgb[3 * x + 2] = Clamp(y + ((kCbToB * cb + kHalf) >> kScaleBits));
  }
}

}  // namespace

bool SamplingTaken(const Frame& frame) {
  for (int i = 0; i < frame.componentCount; ++i) {
    if (frame.hMax % frame.components[i].h || frame.vMax % frame.components[i].v) return false;
  }
  return true;
}

void OutputRow(const Frame& frame, int y, std::vector<uint8_t>* scratch, uint8_t* row) {
  // Room for each component's row upsampled, which can pass the width.
  const size_t room = static_cast<size_t>(frame.mcusWide) * 8 * frame.hMax;
  scratch->resize(room * frame.componentCount);
  for (int i = 0; i < frame.componentCount; ++i) {
    UpsampleRow(frame, frame.components[i], y, scratch->data() + room * i);
  }
  if (frame.componentCount == 1) {
    std::copy(scratch->data(), scratch->data() + frame.width, row);
  } else if (frame.rgb) {
    for (int x = 0; x < frame.width; ++x) {
      for (int i = 0; i < 3; ++i) row[3 * x + i] = (*scratch)[room * i + x];
    }
  } else {
    ConvertRow(scratch->data(), scratch->data() + room, scratch->data() + 2 * room, frame.width, row);
  }
}
