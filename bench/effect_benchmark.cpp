// The whole FXApplyEffect on a 4000 x 3000 frame, grey, RGB and CMYK, with
// the default and the heaviest parameters, beside two floors on the same
// frame: a plain copy, and one straightforward pass that computes every
// luminance once per row and a 3 x 3 directional difference from three
// cached rows. Prints megapixels per second and each case's ratio to the
// floor pass of its format, and the crack walk alone at the same thread
// counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/floor_pass.h"
#include "effect/effect.h"
#include "plugin/plugin.h"

namespace {

const int kWidth = 4000;
const int kHeight = 3000;
const double kMegapixels = kWidth * static_cast<double>(kHeight) / 1e6;

int NoStop(int, int, int) { return 0; }

struct Frames {
  CFrame* source = nullptr;
  CFrame* destination = nullptr;
  std::vector<uint8_t> lineBuffer;
};

void Paint(CFrame* frame, int bpp) {
  uint32_t state = 12345;
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = HostFramePixel(frame, 0, y);
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < bpp; ++c) {
        state = state * 1103515245u + 12345u;
        const int smooth = (x / 3 + y / 2 + 50 * c) % 256;
        row[x * bpp + c] = static_cast<uint8_t>(((x / 40 + y / 30) % 3 == 0 ? 220 : smooth) ^ ((state >> 28) & 7));
      }
  }
}

Frames& FramesFor(int bpp) {
  static std::map<int, Frames> frames;
  Frames& f = frames[bpp];
  if (!f.source) {
    f.source = CreateHostFrame(kWidth, kHeight, bpp);
    f.destination = CreateHostFrame(kWidth, kHeight, bpp);
    Paint(f.source, bpp);
    f.lineBuffer.assign(static_cast<size_t>(kWidth) * bpp, 0);
  }
  return f;
}

size_t FrameBytes(int bpp) { return static_cast<size_t>(kWidth) * kHeight * bpp; }

void SetRate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(kMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The run as our own hosts make it: the destination a copy of the source,
// the line buffer zero-filled.
void EffectCase(benchmark::State& state, int bpp, const char* parameters, int threads) {
  Frames& f = FramesFor(bpp);
  SetEffectThreads(threads);
  FXEffectContext context = EffectContextFor(f.source, f.destination, {0, 0, kWidth - 1, kHeight - 1}, bpp,
                                             f.lineBuffer.data(), 1, NoStop);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.destination->pixels, f.source->pixels, FrameBytes(bpp));
    std::fill(f.lineBuffer.begin(), f.lineBuffer.end(), 0);
    FXBeginEffect(&context, parameters);
    state.ResumeTiming();
    if (FXApplyEffect(&context) != 1) state.SkipWithError("the run did not finish");
    state.PauseTiming();
    FXEndEffect(&context);
    state.ResumeTiming();
  }
  SetEffectThreads(0);
  SetRate(state);
}

// The same run at a crack scale (0: the one "auto" picks for the frame, 3)
// on `threads` threads.
void ScaledCase(benchmark::State& state, int bpp, const char* parameters, int scale, int threads) {
  Frames& f = FramesFor(bpp);
  if (scale == 0) scale = AutoCrackScale(kWidth, kHeight);
  SetEffectThreads(threads);
  FXEffectContext context = EffectContextFor(f.source, f.destination, {0, 0, kWidth - 1, kHeight - 1}, bpp,
                                             f.lineBuffer.data(), 1, NoStop);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.destination->pixels, f.source->pixels, FrameBytes(bpp));
    std::fill(f.lineBuffer.begin(), f.lineBuffer.end(), 0);
    state.ResumeTiming();
    if (ApplyEffectAtCrackScale(&context, parameters, scale) != 1) state.SkipWithError("the run did not finish");
  }
  SetEffectThreads(0);
  SetRate(state);
}

// The crack walk alone, into a crack map in memory: what every run waits
// for before its first shaded row.
void WalkCase(benchmark::State& state, const char* parameters, int threads) {
  FXParms parms;
  ReadParms(parameters, &parms, 1);
  for (auto _ : state) {
    FXParms copy = parms;
    if (!WalkCracksAlone({0, 0, kWidth - 1, kHeight - 1}, &copy, threads)) state.SkipWithError("no memory");
  }
  SetRate(state);
}

void CopyFloor(benchmark::State& state, int bpp) {
  Frames& f = FramesFor(bpp);
  for (auto _ : state) {
    std::memcpy(f.destination->pixels, f.source->pixels, FrameBytes(bpp));
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

// Each luminance once per row into three cached rows, then one 3 x 3
// directional difference per pixel, clamped, into the destination. The
// compiler vectorises it; floor_pass_scalar is the same code built without
// vector instructions (bench/floor_pass_scalar.cpp).
void FloorPass(benchmark::State& state, int bpp) {
  Frames& f = FramesFor(bpp);
  std::vector<uint8_t> rows(3 * static_cast<size_t>(kWidth));
  for (auto _ : state) {
    FloorPassRows(f.source, f.destination, kWidth, kHeight, bpp, rows.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

void FloorPassScalar(benchmark::State& state, int bpp) {
  Frames& f = FramesFor(bpp);
  std::vector<uint8_t> rows(3 * static_cast<size_t>(kWidth));
  for (auto _ : state) {
    FloorPassRowsScalar(f.source, f.destination, kWidth, kHeight, bpp, rows.data());
    benchmark::ClobberMemory();
  }
  SetRate(state);
}

const char* FormatName(int bpp) { return bpp == 1 ? "grey" : bpp == 3 ? "rgb" : "cmyk"; }

// Collects each case's rate for the ratio table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // One figure a case: the median when repeated.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find("MP/s");
      if (it == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      rates[name] = it->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  const char* kDefault = "2 15 6 9 9";
  const char* kHeaviest = "2 4 10 9 9";
  const int allThreads = EffectThreadCount();
  // The walk alone, beside the whole runs; "walk" in place of a format.
  for (int threads : {1, allThreads}) {
    const std::string suffix = threads == 1 ? "_1thread/walk" : "_" + std::to_string(allThreads) + "threads/walk";
    benchmark::RegisterBenchmark(("effect_default" + suffix).c_str(), WalkCase, kDefault, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("effect_heaviest" + suffix).c_str(), WalkCase, kHeaviest, threads)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int bpp : {1, 3, 4}) {
    const std::string format = FormatName(bpp);
    benchmark::RegisterBenchmark(("floor_copy/" + format).c_str(), CopyFloor, bpp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("floor_pass/" + format).c_str(), FloorPass, bpp)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("floor_pass_scalar/" + format).c_str(), FloorPassScalar, bpp)
        ->Unit(benchmark::kMillisecond);
    for (int threads : {1, allThreads}) {
      const std::string suffix = threads == 1 ? "_1thread/" : "_" + std::to_string(allThreads) + "threads/";
      for (int scale : {0, 4}) {
        const std::string name = scale == 0 ? "_scale_auto" : "_scale_4";
        benchmark::RegisterBenchmark(("effect_default" + name + suffix + format).c_str(), ScaledCase, bpp, kDefault,
                                     scale, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("effect_heaviest" + name + suffix + format).c_str(), ScaledCase, bpp,
                                     kHeaviest, scale, threads)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
    }
    // Each case on one thread and on every thread the run may use.
    for (int threads : {1, allThreads}) {
      const std::string suffix = threads == 1 ? "_1thread/" : "_" + std::to_string(allThreads) + "threads/";
      // Wall time: the run's work is spread over threads.
      benchmark::RegisterBenchmark(("effect_default" + suffix + format).c_str(), EffectCase, bpp, kDefault, threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
      benchmark::RegisterBenchmark(("effect_heaviest" + suffix + format).c_str(), EffectCase, bpp, kHeaviest,
                                   threads)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%d threads at most (the machine's processors, capped by CRAZEL_THREADS)\n", allThreads);
  std::printf("%-30s %10s %10s %12s %12s\n", "case", "ms", "MP/s", "/floor_pass", "/scalar");
  for (const auto& entry : reporter.rates) {
    const std::string& name = entry.first;
    const std::string format = name.substr(name.find('/') + 1);
    auto ratio = [&](const std::string& floorName) {
      const auto floor = reporter.rates.find(floorName + "/" + format);
      return floor != reporter.rates.end() && floor->second > 0 ? entry.second / floor->second : 0.0;
    };
    std::printf("%-30s %10.1f %10.1f %12.2f %12.2f\n", name.c_str(), 1000.0 * kMegapixels / entry.second,
                entry.second, ratio("floor_pass"), ratio("floor_pass_scalar"));
  }
  benchmark::Shutdown();
  return 0;
}
