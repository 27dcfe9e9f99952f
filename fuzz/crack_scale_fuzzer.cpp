// Feeds small frames, rectangles (degenerate and outside the frame too),
// parameter strings, crack scales (outside 1..16 too), host refusals and
// stop points into ApplyEffectAtCrackScale. Besides the sanitizers it checks
// that nothing outside the rectangle changes, and that a source that is
// also the destination gives what a separate source gives.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "effect/parallel_walk.h"
#include "plugin/plugin.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

int stopAt = -1;
int reports = 0;
int Progress(int, int, int) { return reports++ == stopAt ? 1 : 0; }

struct Setup {
  int bpp, frameBpp, width, height, scale;
  uint8_t sourceMode;
  HostRect rect;
  std::string parameters;
  int refusedRow, refusedOperations;
  bool refuseSource;
};

Setup ReadSetup(Input& in) {
  static const int kPixelSizes[8] = {1, 3, 4, 1, 3, 4, 2, 0};
  Setup s;
  s.bpp = kPixelSizes[in.Byte() % 8];
  s.frameBpp = s.bpp > 0 ? s.bpp : 1;
  s.width = in.Byte() % 40 + 1;
  s.height = in.Byte() % 40 + 1;
  s.scale = static_cast<int8_t>(in.Byte());
  s.sourceMode = in.Byte();
  int32_t* bounds[4] = {&s.rect.left, &s.rect.top, &s.rect.right, &s.rect.bottom};
  for (int32_t* bound : bounds) *bound = static_cast<int8_t>(in.Byte());
  const uint8_t extremes = in.Byte();
  for (int k = 0; k < 4; ++k)
    if (extremes & (1 << k)) *bounds[k] = extremes & (16 << k) ? INT_MAX : INT_MIN;
  const int length = in.Byte() % 24;
  for (int i = 0; i < length; ++i) s.parameters += static_cast<char>(in.Byte() % 96 + 32);
  const uint8_t stop = in.Byte();
  stopAt = stop < 200 ? stop : -1;
  const uint8_t refusal = in.Byte();
  s.refuseSource = refusal & 1;
  s.refusedOperations = refusal & 8 ? (refusal >> 1) & 3 : 0;
  s.refusedRow = in.Byte() % 44;
  return s;
}

void Paint(CFrame* frame, const Input& in, int salt) {
  const size_t bytes = static_cast<size_t>(frame->rowBytes) * frame->height;
  const size_t rest = in.size > in.at ? in.size - in.at : 0;
  for (size_t i = 0; i < bytes; ++i)
    frame->pixels[i] = static_cast<uint8_t>(rest ? in.data[in.at + (i * salt) % rest] : i * salt);
}

int Run(const Setup& s, CFrame* source, CFrame* destination) {
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(s.width) * s.frameBpp, 0);
  FXEffectContext context =
      EffectContextFor(source, destination, s.rect, s.bpp, lineBuffer.data(), 1 + s.sourceMode % 3, Progress);
  reports = 0;
  return ApplyEffectAtCrackScale(&context, s.parameters.c_str(), s.scale);
}

// With the source a copy of the destination's start, as our hosts run it:
// the same frame as both gives the same result.
void ExpectTheSourceReadAsItWas(const Setup& s, CFrame* pattern) {
  CFrame* destination = CreateHostFrame(s.width, s.height, s.frameBpp);
  CFrame* shared = CreateHostFrame(s.width, s.height, s.frameBpp);
  const size_t bytes = static_cast<size_t>(pattern->rowBytes) * pattern->height;
  std::memcpy(destination->pixels, pattern->pixels, bytes);
  std::memcpy(shared->pixels, pattern->pixels, bytes);
  const int separate = Run(s, pattern, destination);
  const int same = Run(s, shared, shared);
  if (separate != same || std::memcmp(destination->pixels, shared->pixels, bytes) != 0) __builtin_trap();
  DestroyHostFrame(destination);
  DestroyHostFrame(shared);
}

// The lines drawn in turn on the caller's thread give the bytes the lines
// drawn on workers from a copy give, the walk on the workers or not.
void ExpectTheSameBytesOnAnyThreads(const Setup& s, CFrame* pattern) {
  const size_t bytes = static_cast<size_t>(pattern->rowBytes) * pattern->height;
  std::vector<uint8_t> results[3];
  int finished[3];
  const int threads[3] = {1, 3, 3};
  for (int k = 0; k < 3; ++k) {
    SetEffectThreads(threads[k]);
    SetSmallestParallelWalkForTesting(k == 2 ? 0 : -1);
    CFrame* destination = CreateHostFrame(s.width, s.height, s.frameBpp);
    std::memcpy(destination->pixels, pattern->pixels, bytes);
    finished[k] = Run(s, pattern, destination);
    results[k].assign(destination->pixels, destination->pixels + bytes);
    DestroyHostFrame(destination);
  }
  SetSmallestParallelWalkForTesting(-1);
  SetEffectThreads(0);
  for (int k = 1; k < 3; ++k)
    if (finished[k] != finished[0] || results[k] != results[0]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const Setup s = ReadSetup(in);
  CFrame* destination = CreateHostFrame(s.width, s.height, s.frameBpp);
  CFrame* source = nullptr;
  switch (s.sourceMode % 5) {
    case 0: source = CreateHostFrame(s.width, s.height, s.frameBpp); break;
    case 1: source = CreateHostFrame(s.width > 1 ? s.width - 1 : 1, s.height, s.frameBpp); break;
    case 2: source = CreateHostFrame(s.width, s.height, s.frameBpp == 4 ? 3 : 4); break;
    case 3: source = destination; break;
    default: break;
  }
  if (source && source != destination) Paint(source, in, 3);
  Paint(destination, in, 7);
  const size_t bytes = static_cast<size_t>(destination->rowBytes) * destination->height;
  const std::vector<uint8_t> before(destination->pixels, destination->pixels + bytes);
  if (s.refusedOperations) RefuseHostFrameRow(s.refuseSource && source ? source : destination, s.refusedRow,
                                              s.refusedOperations);

  Run(s, source, destination);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const bool inside = x >= s.rect.left && x <= s.rect.right && y >= s.rect.top && y <= s.rect.bottom;
      const size_t at = (static_cast<size_t>(y) * s.width + x) * s.frameBpp;
      if (!inside && std::memcmp(destination->pixels + at, before.data() + at, s.frameBpp) != 0) __builtin_trap();
    }
  // Scale 1 is the entry points' own path, which keeps its crack map in the
  // destination: only the scaled run reads the source as it was.
  const bool scaled = s.scale > 1;
  if (scaled && s.sourceMode % 5 == 0 && !s.refusedOperations && stopAt < 0) {
    ExpectTheSourceReadAsItWas(s, source);
    ExpectTheSameBytesOnAnyThreads(s, source);
  }
  if (source != destination) DestroyHostFrame(source);
  DestroyHostFrame(destination);
  return 0;
}
