// The operation's run: the whole input as host frames (colour, and alpha
// kept aside), the effect over them as the tool runs it, the result back
// into the output. The effect takes GEGL's thread count as its own, since
// the operation runs unthreaded in GEGL.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "effect/effect.h"
#include "gegl/gegl_op.h"
#include "plugin/plugin.h"

namespace {

// The operation whose run is reporting: the host's progress function takes
// no data of its own, and a run reports on the thread that started it.
thread_local GeglOperation* reportingOperation = nullptr;
thread_local int reportedPercent = -1;

int ReportToNode(int done, int total, int) {
  if (!reportingOperation || total <= 0) return 0;
  // The crack bands are counted whole, so a count may pass its total a little.
  const int percent = done >= total ? 100 : static_cast<int>(100.0 * done / total);
  if (percent != reportedPercent) {
    reportedPercent = percent;
    gegl_operation_progress(reportingOperation, percent / 100.0, const_cast<gchar*>(""));
  }
  return 0;  // GEGL has no way to stop an operation while it runs
}

// Pixels of the box as frames: the colour channels (frames the effect
// reads and writes) and the format's packed pixels, alpha included, which
// the result goes back into.
struct WorkPixels {
  int width, height;
  int colourBytes, pixelBytes;
  unsigned char* packed;
  CFrame* source;
  CFrame* destination;
};

void ReleaseWorkPixels(WorkPixels& work) {
  std::free(work.packed);
  DestroyHostFrame(work.source);
  DestroyHostFrame(work.destination);
}

int ColourBytes(const Babl* format) {
  const int bytes = babl_format_get_bytes_per_pixel(format);
  return babl_format_has_alpha(format) ? bytes - 1 : bytes;
}

// 0 when memory runs out; the box is one the effect takes.
int AllocateWorkPixels(WorkPixels& work, const GeglRectangle& box, const Babl* format) {
  work = {};
  work.width = box.width;
  work.height = box.height;
  work.pixelBytes = babl_format_get_bytes_per_pixel(format);
  work.colourBytes = ColourBytes(format);
  work.source = CreateHostFrame(work.width, work.height, work.colourBytes);
  work.destination = CreateHostFrame(work.width, work.height, work.colourBytes);
  const uint64_t packedBytes = static_cast<uint64_t>(work.width) * work.height * work.pixelBytes;
  if (work.source && work.destination) work.packed = static_cast<unsigned char*>(std::malloc(packedBytes));
  if (work.packed) return 1;
  ReleaseWorkPixels(work);
  return 0;
}

// packed -> source and destination, or destination -> packed (alpha stays).
void MoveColour(WorkPixels& work, bool intoFrames) {
  const size_t pixels = static_cast<size_t>(work.width) * work.height;
  const int n = work.colourBytes, stride = work.pixelBytes;
  for (size_t i = 0; i < pixels; ++i) {
    unsigned char* packed = work.packed + i * stride;
    unsigned char* colour = work.destination->pixels + i * n;
    if (intoFrames) {
      std::memcpy(colour, packed, n);
      std::memcpy(work.source->pixels + i * n, packed, n);
    } else {
      std::memcpy(packed, colour, n);
    }
  }
}

// The settings as a parameter string at 1 pixel per unit, the spacing's
// token then being pixels.
char* ParameterString(const CrazelSettings& settings) {
  FXParms parms;
  for (int i = 0; i < kParmCount; ++i) parms.*kParms[i].field = settings.values[i];
  return WriteParms(&parms, 1);
}

// As the tool runs the effect: the destination a copy of the source, a
// zeroed line buffer, a zero fill colour. 1 when it finished.
int RunEffectOnWork(GeglOperation* operation, const CrazelSettings& settings, WorkPixels& work) {
  char* text = ParameterString(settings);
  unsigned char* lineBuffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(work.width), work.colourBytes));
  int applied = 0;
  if (text && lineBuffer) {
    FXEffectContext context = EffectContextFor(work.source, work.destination, {0, 0, work.width - 1, work.height - 1},
                                               work.colourBytes, lineBuffer, 1, ReportToNode);
    const int scale = settings.crackScale > 0 ? settings.crackScale : AutoCrackScale(work.width, work.height);
    int threads = 1;
    g_object_get(gegl_config(), "threads", &threads, nullptr);
    SetEffectThreads(threads > 0 ? threads : 1);
    reportingOperation = operation;
    reportedPercent = -1;
    applied = ApplyEffectAtCrackScale(&context, text, scale);
    reportingOperation = nullptr;
  }
  std::free(lineBuffer);
  FreeBlock(text);
  return applied;
}

}  // namespace

const Babl* CrazelWorkFormat(const Babl* sourceFormat, const Babl* space) {
  bool grey = false, alpha = true;
  if (sourceFormat) {
    grey = (babl_get_model_flags(babl_format_get_model(sourceFormat)) & BABL_MODEL_FLAG_GRAY) != 0;
    alpha = babl_format_has_alpha(sourceFormat) != 0;
  }
  const char* name = grey ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8");
  return babl_format_with_space(name, space);
}

bool CrazelTakes(const GeglRectangle& box, const Babl* format) {
  if (gegl_rectangle_is_infinite_plane(&box) || box.width <= 0 || box.height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(box.width) * static_cast<uint64_t>(box.height);
  const uint64_t rowBytes = static_cast<uint64_t>(box.width) * babl_format_get_bytes_per_pixel(format);
  return pixels * ColourBytes(format) <= 0x7fffffffu && rowBytes <= INT32_MAX;
}

int RunCrazelOnBuffers(GeglOperation* operation, const CrazelSettings& settings, GeglBuffer* input,
                       GeglBuffer* output, const GeglRectangle& box, const Babl* format) {
  if (box.width <= 0 || box.height <= 0) return 1;
  WorkPixels work;
  int applied = 0;
  if (CrazelTakes(box, format) && AllocateWorkPixels(work, box, format)) {
    gegl_buffer_get(input, &box, 1.0, format, work.packed, work.width * work.pixelBytes, GEGL_ABYSS_NONE);
    MoveColour(work, true);
    applied = RunEffectOnWork(operation, settings, work);
    if (applied) {
      MoveColour(work, false);
      gegl_buffer_set(output, &box, 0, format, work.packed, work.width * work.pixelBytes);
    }
    ReleaseWorkPixels(work);
  }
  if (!applied) gegl_buffer_copy(input, &box, GEGL_ABYSS_NONE, output, &box);
  return applied;
}
