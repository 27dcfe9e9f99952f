// Public face of plugin/: the module's entry points, with what their callers
// need beside them: the parameter record's text form and the memory blocks
// the entry points hand out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/fx_records.h"
#include "effect/effect.h"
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

// ---- The effect by regions: a whole picture's result made a rectangle at a
// time, for hosts that work in tiles (region_plan.cpp) ----
// What ApplyEffectAtCrackScale gives over a frame of width x height whose
// rectangle is the whole frame, with the given fill colour.
struct CrazelRegionPlan;
// RegionRect (effect/effect.h): half-open, in picture pixels.
// Reads the string as FXBeginEffect does at `resolution`, brings `scale`
// into 1..16 as ApplyEffectAtCrackScale does, and prepares the picture's
// crack walk (no pixels). None when the picture is empty or wider or
// taller than a frame can be, `bytesPerPixel` is not 1, 3 or 4, or memory
// runs out.
CrazelRegionPlan* PlanCrazelRegions(const char* parameterString, int32_t resolution, int64_t width, int64_t height,
                                    int32_t bytesPerPixel, int scale, const uint8_t fillColor[44]);
void FreeCrazelRegionPlan(CrazelRegionPlan* plan);
// The source rectangle, within the picture, that `region` of the result
// needs (empty, width and height 0, when the region misses the picture):
// the region and up to `scale` pixels around it, clipped to the picture. So
// the pixels of the result a change of the source reaches are the source
// rectangle of the changed one too.
RegionRect CrazelRegionSource(const CrazelRegionPlan* plan, const RegionRect& region);
// Makes `region` of the result into `out` (rows `outStride` bytes apart)
// from `source`, the pixels of CrazelRegionSource(plan, region) (rows
// `sourceStride` bytes apart). Pixels of the region outside the picture are
// the fill colour; an empty region writes nothing. Any number of threads may
// call it at once on one plan, for any regions; it calls no host function
// and reports no progress. 1 when done, 0 when memory runs out (`out` then
// unspecified).
int RenderCrazelRegion(const CrazelRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out,
                       ptrdiff_t outStride, const RegionRect& region);
// The plan's own memory, and the most one RenderCrazelRegion call of a region
// of width x height takes besides it, for memory checks.
uint64_t CrazelRegionPlanBytes(const CrazelRegionPlan* plan);
uint64_t CrazelRegionWorkingBytes(const CrazelRegionPlan* plan, int64_t width, int64_t height);
