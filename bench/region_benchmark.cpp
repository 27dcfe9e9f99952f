// The effect by regions: a plan's time (the walk's pre-pass) and one
// 256 x 256 region's on 144 MP (12000 x 12000) and on 12 MP (4000 x 3000),
// regions spread over the picture; and 12 MP made as full-width bands of 64
// rows one after the other (and of 16 and 128 rows) against the whole run
// on one thread and on all.
// RGB, the default parameters, crack scales 1 and 4.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect/effect.h"
#include "plugin/plugin.h"

namespace {

// Times the region calls against whole runs of the effect, on pictures computed in memory. A
// region takes three steps in a fixed order: plan for the full picture size, ask the plan which
// source rectangle the region needs, then render from those pixels. The cases differ in which of
// these steps fall inside the timed loop. The band and whole-run cases read one shared picture, so
// their times can be compared.
const char* const kParameters = "2 15 6 9 9";

// A source with edges and noise, pixel (x, y) the same whatever part of the
// picture is painted.
void Paint(uint8_t* pixels, ptrdiff_t stride, const RegionRect& rect) {
  for (int64_t r = 0; r < rect.height; ++r)
    for (int64_t c = 0; c < rect.width; ++c) {
      const int64_t x = rect.x + c, y = rect.y + r;
      // Seeded from the picture coordinates rather than from a running state, so overlapping
      // source rectangles get the same noise at the same pixel.
      uint32_t noise = static_cast<uint32_t>(x * 2654435761u ^ y * 40503u);
      noise = (noise ^ (noise >> 13)) * 1103515245u;
      for (int k = 0; k < 3; ++k) {
        const int smooth = static_cast<int>((x / 3 + y / 2 + 50 * k) % 256);
        // The XOR touches the low three bits only, so a flat tile of 220 varies from 216 to 223.
        // The shift takes bits 28 to 30 for the first channel and 27 to 29 for the next, so the
        // channels differ.
        pixels[r * stride + c * 3 + k] =
            static_cast<uint8_t>(((x / 40 + y / 30) % 3 == 0 ? 220 : smooth) ^ ((noise >> (28 - k)) & 7));
      }
    }
}

void PlanCase(benchmark::State& state, int64_t width, int64_t height, int scale) {
  for (auto _ : state) {
    CrazelRegionPlan* plan = PlanCrazelRegions(kParameters, 1, width, height, 3, scale, nullptr);
    if (!plan) state.SkipWithError("no plan");
    // SkipWithError does not leave the loop body, so the size is read only when there is a plan.
    state.counters["plan MB"] = plan ? CrazelRegionPlanBytes(plan) / 1e6 : 0;
    FreeCrazelRegionPlan(plan);
  }
}

// 256 x 256 regions at places spread over the picture, one per iteration,
// their sources painted beforehand.
void RegionCase(benchmark::State& state, int64_t width, int64_t height, int scale) {
  CrazelRegionPlan* plan = PlanCrazelRegions(kParameters, 1, width, height, 3, scale, nullptr);
  if (!plan) return state.SkipWithError("no plan");
  const int kPlaces = 8;
  std::vector<RegionRect> regions, sources;
  std::vector<std::vector<uint8_t>> pixels;
  for (int k = 0; k < kPlaces; ++k) {
    // At a width of 12000 the left edges run from 11744 * 1 / 16 = 734 to 11744 * 15 / 16 = 11010,
    // so each region stays inside the picture. Since 5 and 8 share no factor, the tops visit each
    // eighth of the height once, in the order 0, 5, 2, 7, 4, 1, 6, 3, and not along a diagonal.
    const RegionRect region = {(width - 256) * (2 * k + 1) / (2 * kPlaces),
                               (height - 256) * ((5 * k) % kPlaces) / kPlaces, 256, 256};
    const RegionRect source = CrazelRegionSource(plan, region);
    regions.push_back(region);
    sources.push_back(source);
    // Holds the source rectangle alone, tightly packed, so its stride is the rectangle's width
    // times 3 and not the picture's.
    pixels.emplace_back(static_cast<size_t>(source.width * source.height * 3));
    Paint(pixels.back().data(), source.width * 3, source);
  }
  std::vector<uint8_t> out(256 * 256 * 3);
  int k = 0;
  for (auto _ : state) {
    // Only this call is timed, apart from stepping k; the plan and the sources were made before
    // the loop.
    if (!RenderCrazelRegion(plan, pixels[k].data(), sources[k].width * 3, out.data(), 256 * 3, regions[k]))
      state.SkipWithError("not made");
    k = (k + 1) % kPlaces;
  }
  state.counters["working MB"] = CrazelRegionWorkingBytes(plan, 256, 256) / 1e6;
  FreeCrazelRegionPlan(plan);
}

const int64_t kBandWidth = 4000, kBandHeight = 3000;

std::vector<uint8_t>& Picture12() {
  static std::vector<uint8_t> picture;
  // Painted on first use and kept for the later cases: 4000 * 3000 * 3 = 36,000,000 bytes.
  if (picture.empty()) {
    picture.resize(static_cast<size_t>(kBandWidth * kBandHeight * 3));
    Paint(picture.data(), kBandWidth * 3, {0, 0, kBandWidth, kBandHeight});
  }
  return picture;
}

// The plan (its batches on the effect's threads) and every band of `rows`
// rows in turn on the calling thread.
void BandsCase(benchmark::State& state, int scale, int64_t rows) {
  const std::vector<uint8_t>& picture = Picture12();
  // Room for one band; each band overwrites the one before.
  std::vector<uint8_t> out(static_cast<size_t>(kBandWidth * rows * 3));
  for (auto _ : state) {
    // Planned inside the timed loop, because a whole run has to do its crack walk too.
    CrazelRegionPlan* plan = PlanCrazelRegions(kParameters, 1, kBandWidth, kBandHeight, 3, scale, nullptr);
    if (!plan) return state.SkipWithError("no plan");
    for (int64_t y = 0; y < kBandHeight; y += rows) {
      // The last band is cut to the rows left: with 64 rows, 46 bands reach row 2944 and the last
      // has 56.
      const RegionRect band = {0, y, kBandWidth, y + rows < kBandHeight ? rows : kBandHeight - y};
      const RegionRect source = CrazelRegionSource(plan, band);
      // The offset counts rows only, so it relies on a full-width band's source starting at column
      // 0.
      if (!RenderCrazelRegion(plan, picture.data() + source.y * kBandWidth * 3, kBandWidth * 3, out.data(),
                              kBandWidth * 3, band))
        state.SkipWithError("not made");
    }
    FreeCrazelRegionPlan(plan);
  }
}

void WholeRunCase(benchmark::State& state, int scale, int threads) {
  const std::vector<uint8_t>& picture = Picture12();
  CFrame* source = CreateHostFrame(kBandWidth, kBandHeight, 3);
  CFrame* destination = CreateHostFrame(kBandWidth, kBandHeight, 3);
  // A single copy works only while the frame's rows are packed like the picture's, 12000 bytes
  // each.
  std::memcpy(source->pixels, picture.data(), picture.size());
  std::vector<uint8_t> lineBuffer(kBandWidth * 3 + 16, 0);
  SetEffectThreads(threads);
  for (auto _ : state) {
    state.PauseTiming();
    // Each run starts from a destination equal to the source; the copy is left out of the time.
    std::memcpy(destination->pixels, picture.data(), picture.size());
    state.ResumeTiming();
    FXEffectContext context = EffectContextFor(source, destination, {0, 0, kBandWidth - 1, kBandHeight - 1}, 3,
                                               lineBuffer.data(), 1, nullptr);
    if (ApplyEffectAtCrackScale(&context, kParameters, scale) != 1) state.SkipWithError("the run did not finish");
  }
  // The thread setting outlives this case, so it is put back to 0, the value the all-threads case
  // passes.
  SetEffectThreads(0);
  DestroyHostFrame(source);
  DestroyHostFrame(destination);
}

void Register() {
  const struct {
    const char* name;
    int64_t width, height;
  } pictures[] = {{"144MP", 12000, 12000}, {"12MP", 4000, 3000}};
  // Each scale adds two plan, two region, three band and two whole-run cases, 18 in all.
  for (int scale : {1, 4}) {
    const std::string s = "_scale_" + std::to_string(scale);
    for (const auto& p : pictures) {
      benchmark::RegisterBenchmark(("region_plan_" + std::string(p.name) + s).c_str(), PlanCase, p.width, p.height,
                                   scale)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("region_256_" + std::string(p.name) + s).c_str(), RegionCase, p.width, p.height,
                                   scale)
          ->Unit(benchmark::kMillisecond);
    }
    for (int64_t rows : {16, 64, 128})
      benchmark::RegisterBenchmark(("region_bands_" + std::to_string(rows) + "_12MP" + s).c_str(), BandsCase, scale,
                                   rows)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("region_whole_run_12MP_1_thread" + s).c_str(), WholeRunCase, scale, 1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("region_whole_run_12MP_all_threads" + s).c_str(), WholeRunCase, scale, 0)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Cases must be registered before the run starts, or they are not found.
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
