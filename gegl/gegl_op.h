// The Crazel effect as a GEGL operation ("crazel:crazel"), a loadable module
// that GIMP and the gegl tool find in GEGL's plug-in folders. Private to
// gegl/: the operation's record and the run over its whole input.
#pragma once

#include <gegl-plugin.h>

#include <cstdint>

#include "parms/parms.h"

// The parameters as the effect takes them (direction 210..217, spacing in
// pixels, the seed as the 32-bit number of the parameter string) and the
// crack scale, 0 for the one AutoCrackScale picks from the image's size.
struct CrazelSettings {
  int32_t values[kParmCount];
  int32_t crackScale;
};

struct CrazelOperation {
  GeglOperationFilter parent;
  CrazelSettings settings;
};

// The 8-bit format the effect works in for a source format: Y'(A) for grey,
// R'G'B'(A) for everything else, with the source's alpha and colour space
// (so that nothing is converted on the way in or out).
const Babl* CrazelWorkFormat(const Babl* sourceFormat, const Babl* space);
// The format the operation takes its input in: the work format, or its
// 16-bit form for a 16-bit source, whose samples the run reduces as the
// tool does (RunCrazelOnBuffers).
const Babl* CrazelInputFormat(const Babl* sourceFormat, const Babl* space);

// True when the effect can take `box` in `format` whole: a finite box whose
// colour fits a frame (2^31 - 1 bytes) and whose rows fit GEGL's int row
// stride. For any other, the operation asks for and passes through only
// what is asked of it, rather than have GEGL make a giant input first.
bool CrazelTakes(const GeglRectangle& box, const Babl* format);

// Runs the effect over `box` of `input` (in `inputFormat`, CrazelInputFormat)
// into `output` in `format` (CrazelWorkFormat), with
// progress through the operation's node, its last report 1.0 however the
// run ended. An input the effect can't take (CrazelTakes, or out of
// memory) is copied unchanged: 0 then, else 1.
int RunCrazelOnBuffers(GeglOperation* operation, const CrazelSettings& settings, GeglBuffer* input,
                       GeglBuffer* output, const GeglRectangle& box, const Babl* inputFormat,
                       const Babl* format);
