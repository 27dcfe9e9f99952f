// Public face of plugin/: the module's entry points, with what their callers
// need beside them: the parameter record's text form and the memory blocks
// the entry points hand out.
#pragma once

#include <cstdint>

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

// ---- The crack scale: what hosts call beside the entry points (not
// exported from crazel.dll, whose hosts have no such setting) ----
// The range of scales is parms.h's kMinCrackScale .. kMaxCrackScale.
enum { kAutoCrackScaleLongSide = 1200 };
// The N (kMinCrackScale..kMaxCrackScale) that makes the image's long side over N nearest 1200 pixels
// (the smaller N on a tie); 1 for an empty image.
int AutoCrackScale(int64_t width, int64_t height);
// FXBeginEffect + FXApplyEffect + FXEndEffect on `context` with every
// distance of the effect `scale` pixels; scale 1 is exactly those three calls
// (same bytes, result, reports). A scale outside 1..16 is brought into it.
int ApplyEffectAtCrackScale(FXEffectContext* context, const char* parameterString, int scale);
