// Public face of effect/: the effect run as the entry points, the tool and
// the web page call it. The run's parts are in effect_internal.h.
#pragma once

#include <cstdint>

#include "contract/fx_records.h"

// Renders the effect over the context's rectangle into its destination
// frame: 1 when the last line is done, 0 when stopped or refused. Runs in
// module memory on up to EffectThreadCount threads when it can, otherwise
// step by step; both give the same bytes, result and progress reports.
int RunEffect(FXEffectContext* context, FXParms* parms);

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
