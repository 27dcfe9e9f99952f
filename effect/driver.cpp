// Placeholder until the effect driver lands.
#include "effect/effect.h"

int RunEffect(FXEffectContext*, FXParms*) { return 0; }
int ReportProgress(FXEffectContext*, int, int, int) { return 0; }
