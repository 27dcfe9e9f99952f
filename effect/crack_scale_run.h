// The run at a crack scale and its two ways of drawing the lines.
// Private to effect/.
#pragma once

#include <cstdint>

#include "effect/crack_groove.h"
#include "effect/effect_internal.h"

struct ScaledRun {
  FXEffectContext* context;
  HostRect rect;
  int64_t width, lines;
  ScaledDrawing drawing;  // its cells once walked
  int64_t firstLineReport, total;  // the progress count at the first line, and every report's total
};

// The lines one after the other through the host's rows, a window of
// luminance rows in memory: 1 when done, 0 when stopped, a source row can't
// be had or memory runs out.
int DrawScaledLinesInTurn(ScaledRun& run);
// The lines on the caller's thread and `threads` - 1 workers from a copy of
// the source: the run's result, or -1 when the memory can't be had (and
// nothing the host sees has changed).
int DrawScaledLinesOnThreads(ScaledRun& run, int threads);
