// The effect run's two paths and what they share. Private to effect/.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"

struct WorkingTables;

// What both paths start from: the run's bounded settings, its tables (the
// caller's, freed by it) and the rectangle, which holds a pixel.
struct RunSetup {
  EffectSettings settings;
  WorkingTables* tables;
  int32_t seed;
  HostRect rect;
  int64_t width, lines;
};

// The reference path: the crack map in the destination's rows through the
// host's line buffer, then the shading pass, on the caller's thread. The
// oracle the parallel path is tested against, and the path for runs the
// parallel one does not take.
int RunReferencePath(FXEffectContext* context, const RunSetup& setup);

// Whether the parallel path can take a run at all: the source is not the
// destination (whose rows change under the shading pass), both frames hold
// the rectangle's columns and its stamps stay far from the 32-bit limits.
bool ParallelPathTakes(const FXEffectContext* context);
// The parallel path: the crack map in the module's memory, walked and shaded
// on up to EffectThreadCount threads, only the caller's thread talking to
// the host. 0 when it gave the run up (the host refuses a source or
// destination row while it copies, memory runs out) having changed nothing
// the host can see; otherwise 1 with the run's result in `result`.
int RunParallelPath(FXEffectContext* context, const RunSetup& setup, int* result);
// Chunks of `columns` (0: the plan's own) in the parallel path's bands, so
// that small images cut their rows into several chunks too.
void SetWorkChunkColumnsForTesting(int64_t columns);
