// The effect of a streaming run: the plan of its rectangle's regions, the
// memory the run takes with it, and the workers that make the result band by
// band from the rows as they come in.
#pragma once

#include <cstdint>
#include <string>

#include "cli/effect_run.h"
#include "cli/parameters.h"
#include "cli/stream_rows.h"
#include "plugin/plugin.h"

// The plan of `run` over `rect`, its columns and rows a picture of their own
// (what the module's run over the rectangle gives, with a host's zeroed fill
// colour); none when it can't be made.
CrazelRegionPlan* PlanRunRegions(const RunParameters& run, const HostRect& rect, int colourBands);
// The threads that make the bands: the effect's own count (shared by a
// batch's jobs, capped by CRAZEL_THREADS).
int StreamWorkers();
// Everything a streaming run of `plan` in `bands` holds at once besides the
// decoder and the encoder: the plan, the rows, and every worker's call.
uint64_t StreamRunMemory(const CrazelRegionPlan* plan, const StreamBands& bands, int width, int height,
                         int colourBands, bool hasAlpha, const HostRect& rect);
// Makes every band of `rows` on its workers (this thread one of them) and
// ends the effect's side; the progress as the bands are done.
EffectOutcome MakeStreamBands(StreamRows* rows, std::string* reason);
