// Public face of plugin/: the module's entry points, with what their callers
// need beside them: the parameter record's text form and the memory blocks
// the entry points hand out.
#pragma once

#include "contract/fx_records.h"
#include "parms/parms.h"
#include "platform/platform.h"

// Exported by name, cdecl. FXBeginParms and FXEndParms, the parameter
// session, are built with the module only (plugin/module/).
extern "C" {
int FXQuery(int query, FXQueryBlock* block, int* answer);
int FXBeginParms(FXParmsContext* context, const char* text);
char* FXGetParms(FXParmsContext* context);
int FXEndParms(FXParmsContext* context);
int FXBeginEffect(FXEffectContext* context, const char* text);
int FXApplyEffect(FXEffectContext* context);
int FXEndEffect(FXEffectContext* context);
}
