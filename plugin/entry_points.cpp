// The effect interface's entry points that every build has: queries, the
// parameter string of a session, and the effect run.
#include "effect/effect.h"
#include "plugin/plugin.h"

extern "C" {

// Answers host queries and carries one parameter record through an effect run: FXBeginEffect
// allocates and fills it, FXApplyEffect runs the effect from it, FXEndEffect frees it. The record
// lives in context->parms, so applying before a successful begin returns 0.
int FXQuery(int query, FXQueryBlock* block, int* answer) {
  switch (query) {
    case 0:
      if (answer) *answer = 1;
      return 1;
    case 2: {
      if (!answer) return 1;
      *answer = 1;
      if (block && block->paramString) {
        const double spacing = ReadScaledToken(block->paramString, block->resolution, kParmCrackSpacing);
        // An out-of-range spacing changes only the answer; the call still returns 1.
        if (!ParmInRange(kParms[kParmCrackSpacing], spacing)) *answer = 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

char* FXGetParms(FXParmsContext* context) {
  if (!context || !context->parms) return nullptr;
  return WriteParms(context->parms, context->resolution);
}

int FXBeginEffect(FXEffectContext* context, const char* text) {
  if (!context) return 0;
  // A second begin without an end frees the earlier record first, which would otherwise leak.
  if (context->parms) {
    FreeBlock(context->parms);
    context->parms = nullptr;
  }
  context->parms = static_cast<FXParms*>(AllocBlock(sizeof(FXParms)));
  if (!context->parms) return 0;
  ReadParms(text, context->parms, context->resolution);
  return 1;
}

int FXApplyEffect(FXEffectContext* context) {
  if (!context || !context->parms) return 0;
  return RunEffect(context, context->parms);
}

int FXEndEffect(FXEffectContext* context) {
  if (context && context->parms) {
    FreeBlock(context->parms);
    context->parms = nullptr;
  }
  return 1;
}

}  // extern "C"
