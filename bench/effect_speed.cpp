// Times a run (by default the default RGB run on a 4000 x 3000 frame):
// natively through the core, on win32 through crazel.dll (run it under Wine
// from the bin dir). With a stop point it times how long the run takes to
// return after the progress function asked it to stop: in the middle of
// the crack placement or of the shading pass. Without one it times the
// crack walk alone as well, at the same thread count (CRAZEL_THREADS), in
// the core linked into this program, and the floor pass on one thread on
// the same frames (built as this program is: under Wine, 32-bit code like
// the module's), with the run's speed over the floor pass's. A
// measurement, not a test: CTest does not run it.
//
// effect_speed [runs [parameters [width height [bytes-per-pixel [placement|shading]]]]]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ratio>
#include <vector>

#include "bench/floor_pass.h"
#include "effect/effect.h"
#include "plugin/plugin.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

int reports = 0;
int stopAt = -1;
std::chrono::steady_clock::time_point stopAsked;

int Progress(int, int, int) {
  if (reports++ != stopAt) return 0;
  stopAsked = std::chrono::steady_clock::now();
  return 1;
}

typedef int (*BeginEffect)(FXEffectContext*, const char*);
typedef int (*ApplyEffect)(FXEffectContext*);
typedef int (*EndEffect)(FXEffectContext*);

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const char* parameters = argc > 2 ? argv[2] : "2 15 6 9 9";
  const int width = argc > 4 ? std::atoi(argv[3]) : 4000, height = argc > 4 ? std::atoi(argv[4]) : 3000;
  const int bpp = argc > 5 ? std::atoi(argv[5]) : 3;
  const char* stopIn = argc > 6 ? argv[6] : "";
  BeginEffect begin = FXBeginEffect;
  ApplyEffect apply = FXApplyEffect;
  EndEffect end = FXEndEffect;
  const char* through = "core";
#if defined(_WIN32)
  HMODULE module = LoadLibraryA("crazel.dll");
  if (!module) {
    std::fprintf(stderr, "crazel.dll not found\n");
    return 1;
  }
  begin = reinterpret_cast<BeginEffect>(reinterpret_cast<void*>(GetProcAddress(module, "FXBeginEffect")));
  apply = reinterpret_cast<ApplyEffect>(reinterpret_cast<void*>(GetProcAddress(module, "FXApplyEffect")));
  end = reinterpret_cast<EndEffect>(reinterpret_cast<void*>(GetProcAddress(module, "FXEndEffect")));
  through = "crazel.dll";
#endif
  CFrame* source = CreateHostFrame(width, height, bpp);
  CFrame* destination = CreateHostFrame(width, height, bpp);
  if (!source || !destination || !begin || !apply || !end) return 1;
  uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < bpp; ++c) {
        state = state * 1103515245u + 12345u;
        const int smooth = (x / 3 + y / 2 + 50 * c) % 256;
        HostFramePixel(source, x, y)[c] =
            static_cast<uint8_t>(((x / 40 + y / 30) % 3 == 0 ? 220 : smooth) ^ ((state >> 28) & 7));
      }
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(width) * bpp);
  FXEffectContext context =
      EffectContextFor(source, destination, {0, 0, width - 1, height - 1}, bpp, lineBuffer.data(), 1, Progress);
  // Reports: the bands and batches of the placement, then one per line.
  int placementReports = 0;
  if (std::strcmp(stopIn, "") != 0) {
    reports = 0;
    stopAt = -1;
    begin(&context, parameters);
    std::memcpy(destination->pixels, source->pixels, static_cast<size_t>(width) * height * bpp);
    apply(&context);
    end(&context);
    placementReports = reports - height;
    stopAt = std::strcmp(stopIn, "placement") == 0 ? placementReports / 2 : placementReports + height / 2;
  }
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    reports = 0;
    std::memcpy(destination->pixels, source->pixels, static_cast<size_t>(width) * height * bpp);
    std::memset(lineBuffer.data(), 0, lineBuffer.size());
    begin(&context, parameters);
    const auto start = std::chrono::steady_clock::now();
    const int result = apply(&context);
    const auto stop = std::chrono::steady_clock::now();
    end(&context);
    if (result != (stopAt >= 0 ? 0 : 1)) return 1;
    const double ms = std::chrono::duration<double, std::milli>(stop - (stopAt >= 0 ? stopAsked : start)).count();
    best = ms < best ? ms : best;
  }
  double walkBest = 1e30;
  if (stopAt < 0) {
    begin(&context, parameters);
    for (int run = 0; run < runs; ++run) {
      FXParms parms = *context.parms;
      const auto start = std::chrono::steady_clock::now();
      if (!WalkCracksAlone(context.rect, &parms, EffectThreadCount())) return 1;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      walkBest = ms < walkBest ? ms : walkBest;
    }
    end(&context);
  }
  double floorBest = 1e30;
  if (stopAt < 0) {
    std::vector<uint8_t> rows(3 * static_cast<size_t>(width));
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      FloorPassRows(source, destination, width, height, bpp, rows.data());
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      floorBest = ms < floorBest ? ms : floorBest;
    }
  }
  const char* format = bpp == 1 ? "grey" : bpp == 3 ? "rgb" : "cmyk";
  if (stopAt >= 0)
    std::printf("%s: \"%s\" %s %dx%d, stop in the %s (report %d): answered in %.1f ms (best of %d)\n", through,
                parameters, format, width, height, stopIn, stopAt, best, runs);
  else
    std::printf(
        "%s: \"%s\" %s %dx%d best of %d at %d threads: %.1f ms, %.1f MP/s; the crack walk alone %.1f ms; "
        "the floor pass on one thread %.1f ms (the run %.2f x as fast)\n",
        through, parameters, format, width, height, runs, EffectThreadCount(), best,
        width * static_cast<double>(height) / 1000.0 / best, walkBest, floorBest, floorBest / best);
  DestroyHostFrame(source);
  DestroyHostFrame(destination);
  return 0;
}
