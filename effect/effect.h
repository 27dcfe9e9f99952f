// Public face of effect/: the effect run as the entry points, the tool and
// the web page call it. The run's parts are in effect_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/fx_records.h"

// Renders the effect over the context's rectangle into its destination
// frame: 1 when the last line is done, 0 when stopped or refused. Runs in
// memory of its own on up to EffectThreadCount threads when it can,
// otherwise step by step through the host's rows; both give the same
// bytes, result and progress reports.
int RunEffect(FXEffectContext* context, FXParms* parms);

// The same run with every distance of the effect `scale` pixels (parms.h's
// kMinCrackScale .. kMaxCrackScale; any other is refused): the cracks
// walked on a grid of cells `scale` pixels square and drawn as
// grooves about the line through their cells (effect/crack_groove.h; at
// scale 1 each pixel's own code), the relief from the neighbours `scale`
// pixels away and none within `scale` of the rectangle's edge. On up to
// EffectThreadCount threads, only the caller's talking to the host; the
// source read as it stood before the run (also when it is the
// destination); progress before every band and batch of cracks and every
// line. 1 when done; 0 when stopped, refused (a pixel size other than 1, 3
// or 4, a rectangle outside a frame, a source row the host does not give)
// or out of memory.
int RunEffectAtCrackScale(FXEffectContext* context, FXParms* parms, int scale);
// The grid of cells a run at crack scale `scale` (1 or more) walks its
// cracks on: ceil(width / scale) x ceil(height / scale) cells of `rect`,
// from (0, 0).
HostRect CrackScaleCells(const HostRect& rect, int scale);

// Threads of a run: the caller's and the workers'. The machine's processors
// unless SetEffectThreads gave a number (0 goes back to that), capped by the
// environment variable CRAZEL_THREADS; 1 keeps a run on the caller's thread.
enum { kMaxEffectThreads = 64 };
void SetEffectThreads(int count);
int EffectThreadCount();

// The count a run over `rect` reports just before its first shaded line,
// with `crackSpacing` as the record holds it (the run bounds it first): the
// crack placement's share, a spacing for every band of rows and every band
// of columns. Each later line's report is one more.
int64_t FirstShadingReport(const HostRect& rect, int32_t crackSpacing);

// The memory a run over `width` x `lines` pixels of `bytesPerPixel` takes
// besides the host's frames, with the crack spacing in pixels (below 4 counts
// as 4, the largest figure): the copy of the source, the crack map, the
// luminance and the walk's records at EffectThreadCount threads.
uint64_t EffectWorkingBytes(int64_t width, int64_t lines, int32_t bytesPerPixel, int32_t crackSpacing);

// The crack walk alone over `rect` with the settings of `parms`, into a
// crack map in memory of its own, on `threads` threads (one: the plain
// walk); for the benchmarks. 0 when its memory can't be had.
int WalkCracksAlone(const HostRect& rect, FXParms* parms, int threads);

// ---- The effect by regions (region_run.cpp) ----
// A picture of `width` x `lines` pixels made a rectangle at a time, each the
// same bytes as RunEffectAtCrackScale over the whole picture (RunEffect at
// scale 1) gives there: only the cracks that reach the rectangle walked,
// from the generator's states the plan found beforehand, and only its
// pixels shaded. Rectangles are half-open, in picture pixels.
struct RegionRect {
  int64_t x, y, width, height;
};
struct EffectRegionPlan;
// The settings of `parms` (bounded as a run bounds them) over the picture
// at crack scale `scale` (1..16): the walk's pre-pass, no pixels. None when
// the pixel size is not 1, 3 or 4, the picture is empty or memory runs out.
EffectRegionPlan* PlanEffectRegions(FXParms* parms, int64_t width, int64_t lines, int32_t bytesPerPixel, int scale);
void FreeEffectRegionPlan(EffectRegionPlan* plan);
// The source pixels `region` (within the picture) is made from: itself and
// the relief's reach, `scale` pixels, around it, within the picture.
RegionRect EffectRegionSource(const EffectRegionPlan* plan, const RegionRect& region);
// `region` (within the picture, not empty) into `out` from `source`, the
// pixels of EffectRegionSource. Calls nothing of a host's but CMYKtoL; any
// number of threads at once. 0 when memory runs out.
int RenderEffectRegion(const EffectRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out,
                       ptrdiff_t outStride, const RegionRect& region);
// The plan's memory, and the most RenderEffectRegion takes for a region of
// width x height (UINT64_MAX when memory to work that out runs out).
uint64_t EffectRegionPlanBytes(const EffectRegionPlan* plan);
uint64_t EffectRegionWorkingBytes(const EffectRegionPlan* plan, int64_t width, int64_t height);
