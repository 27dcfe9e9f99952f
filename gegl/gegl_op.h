// The Crazel effect as a GEGL operation ("crazel:crazel"), a loadable module
// that GIMP and the gegl tool find in GEGL's plug-in folders. Private to
// gegl/: the operation's record, its plan and the run of one region.
#pragma once

#include <gegl-plugin.h>

#include <cstdint>

#include "parms/parms.h"

struct CrazelRegionPlan;

// The parameters as the effect takes them (direction 210..217, spacing in
// pixels, the seed as the 32-bit number of the parameter string) and the
// crack scale, 0 for the one AutoCrackScale picks from the image's size.
struct CrazelSettings {
  int32_t values[kParmCount];
  int32_t crackScale;
};

// What a plan is made for: the input's box (the picture), the colour bytes
// of a work pixel and the settings; `takes` false for a box the effect
// can't take (CrazelTakes), which gets no plan.
struct CrazelPlanKey {
  GeglRectangle box;
  int32_t colourBytes;
  CrazelSettings settings;
  bool takes;
};

// The operation's plan, made once for a key, on first need, by whichever
// thread needs it first, and kept until the key changes or the operation
// goes. GEGL prepares the operation (SetCrazelPlanKey) on its own thread
// before any region of a render is asked for, so a plan is never freed
// while a region is made from it.
struct CrazelPlanSlot {
  GMutex lock;
  bool keyed;  // a key was set
  CrazelPlanKey key;
  bool tried;  // the plan was made for the key, or refused (plan nullptr)
  CrazelRegionPlan* plan;
};

void InitCrazelPlanSlot(CrazelPlanSlot& slot);
void ClearCrazelPlanSlot(CrazelPlanSlot& slot);  // frees the plan
// Keeps the plan if it is the key's, else frees it (the next one is made on
// first need).
void SetCrazelPlanKey(CrazelPlanSlot& slot, const CrazelPlanKey& key);
// The key's plan, made now if it is not yet; nullptr with no key, or when
// the key does not take its box or the plan can't be made (out of memory).
// The key is copied into `key`.
const CrazelRegionPlan* CrazelPlanOf(CrazelPlanSlot& slot, CrazelPlanKey* key);

struct CrazelOperation {
  GeglOperationFilter parent;
  CrazelSettings settings;
  CrazelPlanSlot plan;
};

// The 8-bit format the effect works in for a source format: Y'(A) for grey,
// R'G'B'(A) for everything else, with the source's alpha and colour space
// (so that nothing is converted on the way in or out).
const Babl* CrazelWorkFormat(const Babl* sourceFormat, const Babl* space);
// The format the operation takes its input in: the work format, or its
// 16-bit form for a 16-bit source, whose samples a region's run reduces as
// the tool does (RenderCrazelOnBuffers).
const Babl* CrazelInputFormat(const Babl* sourceFormat, const Babl* space);
// The colour bytes of a pixel of `format`, its samples less alpha.
int CrazelColourBytes(const Babl* format);

// True when the effect can take `box` in `format` whole: a finite box whose
// colour fits a frame (2^31 - 1 bytes) and whose rows fit GEGL's int row
// stride. For any other, the operation asks for and passes through only
// what is asked of it, rather than have GEGL make a giant input first.
bool CrazelTakes(const GeglRectangle& box, const Babl* format);

// The input `region` (within `box`, the picture) of the result needs:
// the plan's source rectangle for it, in GEGL's coordinates.
GeglRectangle CrazelSourceOf(const CrazelRegionPlan* plan, const GeglRectangle& box, const GeglRectangle& region);

// Makes `region` (within `box`) of the result from `input` (in
// `inputFormat`, CrazelInputFormat) into `output` in `format`
// (CrazelWorkFormat), alpha passed through; it reads only
// CrazelSourceOf(plan, box, region) and the region. Any number of threads
// may run it at once over one plan. When memory runs out the region is
// copied unchanged: 0 then, else 1.
int RenderCrazelOnBuffers(const CrazelRegionPlan* plan, const GeglRectangle& box, GeglBuffer* input,
                          GeglBuffer* output, const GeglRectangle& region, const Babl* inputFormat,
                          const Babl* format);
