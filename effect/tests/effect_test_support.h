// Frames, contexts and a recording progress function for the effect tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/effect_internal.h"
#include "effect/parallel_walk.h"
#include "pixel/tests/shade_reference.h"
#include "platform/platform.h"

namespace effect_test {

// A source with edges, gradients and noise, so that relief and every shade
// take part; the same bytes on every build.
inline void PaintPattern(CFrame* frame, uint32_t seed) {
  const int width = FrameWord(frame, kFrameWidthWord);
  const int height = frame->height;
  const int bpp = FrameWord(frame, kFramePixelSizeWord);
  uint32_t state = seed;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = HostFramePixel(frame, x, y);
      for (int c = 0; c < bpp; ++c) {
        state = state * 1103515245u + 12345u;
        const int noise = static_cast<int>((state >> 16) & 15);
        int v;
        if (((x / 7) + (y / 5) + c) % 3 == 0)
          v = 240 - noise;  // bright blocks: strong edges
        else if ((x + 2 * y) % 11 < 3)
          v = 10 + noise;  // dark stripes
        else
          v = (x * 9 + y * 5 + c * 60) % 256;
        p[c] = static_cast<uint8_t>(v);
      }
    }
}

inline void CopyFrame(CFrame* to, const CFrame* from) {
  std::memcpy(to->pixels, from->pixels, static_cast<size_t>(from->rowBytes) * from->height);
}

inline uint64_t FrameDigest(const CFrame* frame) {
  // FNV-1a 64 over the frame's bytes.
  uint64_t hash = 0xcbf29ce484222325ull;
  const size_t bytes = static_cast<size_t>(frame->rowBytes) * frame->height;
  for (size_t i = 0; i < bytes; ++i) {
    hash ^= frame->pixels[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

struct ProgressCall {
  int value, total, flag;
};

// What the host saw, and the report (counted from 0) at which it asks to stop.
struct ProgressLog {
  std::vector<ProgressCall> calls;
  int stopAt = -1;
  void (*onReport)(int index) = nullptr;
};
inline ProgressLog& Progress() {
  static ProgressLog log;
  return log;
}
inline int RecordProgress(int value, int total, int flag) {
  ProgressLog& log = Progress();
  const int index = static_cast<int>(log.calls.size());
  log.calls.push_back({value, total, flag});
  if (log.onReport) log.onReport(index);
  return index == log.stopAt ? 1 : 0;
}

// A source frame with the pattern, its copy as the destination and a
// zero-filled line buffer for the rectangle, as our own hosts pass them.
struct EffectRun {
  CFrame* source = nullptr;
  CFrame* destination = nullptr;
  std::vector<uint8_t> lineBuffer;
  FXEffectContext context;
  FXParms parms;

  EffectRun(int width, int height, int bpp, HostRect rect, uint32_t pattern = 1) {
    source = CreateHostFrame(width, height, bpp);
    destination = CreateHostFrame(width, height, bpp);
    PaintPattern(source, pattern);
    CopyFrame(destination, source);
    context = EffectContextFor(source, destination, rect, bpp, nullptr, 72, RecordProgress);
    for (int i = 0; i < 44; ++i) context.fillColor[i] = static_cast<uint8_t>(0xa0 + i);
    SetRect(rect);
    parms = {212, 15, 6, 9, 9};
    Progress() = ProgressLog();
  }
  ~EffectRun() {
    DestroyHostFrame(source);
    DestroyHostFrame(destination);
  }
  EffectRun(const EffectRun&) = delete;
  EffectRun& operator=(const EffectRun&) = delete;

  void SetRect(HostRect rect) {
    context.rect = rect;
    const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
    const int bpp = context.bytesPerPixel > 0 ? context.bytesPerPixel : 1;
    lineBuffer.assign(width > 0 && width < (1 << 24) ? static_cast<size_t>(width) * bpp + 16 : 16, 0);
    context.lineBuffer = lineBuffer.data();
  }
  int Apply() { return RunEffect(&context, &parms); }
  int ApplyStepByStep() { return RunEffectStepByStep(&context, &parms); }
  uint8_t* Dst(int x, int y) { return HostFramePixel(destination, x, y); }
  uint8_t* Src(int x, int y) { return HostFramePixel(source, x, y); }
};

}  // namespace effect_test

namespace effect_test {

// What the shading pass should make of source pixel (x, y) under crack code
// `code`, written out directly from the pixel operators. `relief` is false on
// border lines and in the first and last column.
inline void ExpectedPixel(CFrame* source, int bpp, int direction, int brightness, uint8_t code, int x, int y,
                          bool relief, uint8_t* out) {
  int32_t table[256];
  BuildPercentageTable(table);
  const int divisor = CrackDivisorFor(brightness);
  const bool ink = bpp == 4;
  uint8_t v[4];
  const uint8_t* pixel = HostFramePixel(source, x, y);
  for (int c = 0; c < bpp; ++c) v[c] = ink ? static_cast<uint8_t>(255 - pixel[c]) : pixel[c];
  if (relief) {
    Neighbourhood n;
    const uint8_t* rows[3] = {HostFramePixel(source, x - 1, y - 1), HostFramePixel(source, x - 1, y),
                              HostFramePixel(source, x - 1, y + 1)};
    if (bpp == 1) GatherGrey(n, 1, rows[0], rows[1], rows[2]);
    if (bpp == 3) GatherRGB(n, 1, rows[0], rows[1], rows[2]);
    if (bpp == 4) GatherCMYK(n, 1, rows[0], rows[1], rows[2]);
    const ReliefResult rise = SelectReliefOperator(direction)(n);
    if (rise.awayRise > 90) {
      int m = 0;
      for (int c = 0; c < bpp; ++c) m = v[c] > m ? v[c] : m;
      for (int c = 0; c < bpp; ++c) v[c] = static_cast<uint8_t>(v[c] + (255 - m) * rise.awayRise / 255);
    }
    if (rise.towardRise > 200)
      for (int c = 0; c < bpp; ++c) v[c] = 0;
  }
  if (bpp == 1) v[0] = ShadeGrey(code, v[0], divisor, table);
  if (bpp == 3) {
    RGBPixel p = {{v[0], v[1], v[2]}};
    p = ShadeRGB(code, p, divisor, table);
    std::memcpy(v, p.channel, 3);
  }
  if (bpp == 4) {
    CMYKPixel p = {{v[0], v[1], v[2], v[3]}};
    p = ShadeCMYK(code, p, divisor, table);
    std::memcpy(v, p.channel, 4);
  }
  for (int c = 0; c < bpp; ++c) out[c] = ink ? static_cast<uint8_t>(255 - v[c]) : v[c];
}

// Number of progress reports before the first shaded line.
inline int PlacementReports(HostRect rect, int spacing) {
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left + 1;
  return static_cast<int>(WalkUnits(CrackWalkShapeOf(width, lines, spacing)));
}

}  // namespace effect_test
