// Public face of effect/: the effect driver, the crack map and the crack
// placement.
#pragma once

#include "plugin/fx_records.h"

// Renders the effect over the context's rectangle into its destination
// frame: 1 when the last line is done, 0 when stopped or refused.
int RunEffect(FXEffectContext* context, FXParms* parms);

// The host's progress function, through the context's range when it has one;
// non-zero asks the run to stop.
int ReportProgress(FXEffectContext* context, int done, int total, int flag);
