// The effect as a host runs it: the module's entry points over host frames.
#pragma once

#include <string>

#include "cli/parameters.h"
#include "cli/progress.h"
#include "contract/fx_records.h"
#include "hostframe/hostframe.h"

enum EffectOutcome { kEffectDone, kEffectStopped, kEffectFailed };
// The destination frame of a run: a copy of `source`; none without memory.
CFrame* CreateDestinationFrame(CFrame* source);
// The effect over `rect` with the run's string, resolution and crack scale
// (FXBeginEffect / FXApplyEffect / FXEndEffect at scale 1), into
// `destination`. `progress` is the host progress function of the run.
EffectOutcome RunEffectOnFrames(CFrame* source, CFrame* destination, const HostRect& rect, const RunParameters& run,
                                std::string* reason, FXProgressProc progress = EffectProgress);
// Both: on success `*result` is the destination (the caller destroys it).
EffectOutcome ApplyEffectToFrame(CFrame* source, const HostRect& rect, const RunParameters& run, CFrame** result,
                                 std::string* reason, FXProgressProc progress = EffectProgress);
