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

// The effect reports before each band of cracks and each line, so its last
// report comes before the last line; and as its bands are counted whole,
// that report falls short of its total or passes it, by how much depending
// on the settings and the size. So the node sees at most 0.99 while the
// effect runs, and 1.0 once the run is over (RunCrazelOnBuffers): GIMP
// holds its canvas until a filter's progress is 1.0 exactly.
const int kPercentWhileRunning = 99;

int ReportToNode(int done, int total, int) {
  if (!reportingOperation || total <= 0) return 0;
  const double share = 100.0 * done / total;
  const int percent = share >= kPercentWhileRunning ? kPercentWhileRunning : static_cast<int>(share);
  if (percent > reportedPercent) {  // never back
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

namespace {

const Babl* PerceptualFormat(const Babl* sourceFormat, const Babl* space, bool sixteenBits) {
  bool grey = false, alpha = true;
  if (sourceFormat) {
    grey = (babl_get_model_flags(babl_format_get_model(sourceFormat)) & BABL_MODEL_FLAG_GRAY) != 0;
    alpha = babl_format_has_alpha(sourceFormat) != 0;
  }
  static const char* const kNames[2][2][2] = {{{"R'G'B' u8", "R'G'B'A u8"}, {"Y' u8", "Y'A u8"}},
                                              {{"R'G'B' u16", "R'G'B'A u16"}, {"Y' u16", "Y'A u16"}}};
  return babl_format_with_space(kNames[sixteenBits][grey][alpha], space);
}

bool IsSixteenBit(const Babl* format) {
  return format && babl_format_get_type(format, 0) == babl_type("u16");
}

// Rows of 16-bit samples at a time, so that the wide copy stays small.
const int kWideRows = 64;

// The box in `wideFormat` (the 16-bit form of the work format) reduced to
// the work pixels as the tool reduces 16-bit samples: the high byte of
// each, truncated, not rounded as GEGL's own conversion would.
int GetHighBytes(GeglBuffer* input, const GeglRectangle& box, const Babl* wideFormat, WorkPixels& work) {
  const size_t rowSamples = static_cast<size_t>(work.width) * work.pixelBytes;
  const int rows = box.height < kWideRows ? box.height : kWideRows;
  uint16_t* wide = static_cast<uint16_t*>(std::malloc(rowSamples * rows * sizeof(uint16_t)));
  if (!wide) return 0;
  for (int y = 0; y < box.height; y += rows) {
    const GeglRectangle strip = {box.x, box.y + y, box.width, box.height - y < rows ? box.height - y : rows};
    gegl_buffer_get(input, &strip, 1.0, wideFormat, wide, static_cast<gint>(rowSamples * sizeof(uint16_t)),
                    GEGL_ABYSS_NONE);
    unsigned char* narrow = work.packed + static_cast<size_t>(y) * rowSamples;
    for (size_t i = 0; i < rowSamples * strip.height; ++i) narrow[i] = static_cast<unsigned char>(wide[i] >> 8);
  }
  std::free(wide);
  return 1;
}

}  // namespace

const Babl* CrazelWorkFormat(const Babl* sourceFormat, const Babl* space) {
  return PerceptualFormat(sourceFormat, space, false);
}

const Babl* CrazelInputFormat(const Babl* sourceFormat, const Babl* space) {
  return PerceptualFormat(sourceFormat, space, IsSixteenBit(sourceFormat));
}

bool CrazelTakes(const GeglRectangle& box, const Babl* format) {
  if (gegl_rectangle_is_infinite_plane(&box) || box.width <= 0 || box.height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(box.width) * static_cast<uint64_t>(box.height);
  const uint64_t rowBytes = static_cast<uint64_t>(box.width) * babl_format_get_bytes_per_pixel(format);
  return pixels * ColourBytes(format) <= 0x7fffffffu && rowBytes <= INT32_MAX;
}

int RunCrazelOnBuffers(GeglOperation* operation, const CrazelSettings& settings, GeglBuffer* input,
                       GeglBuffer* output, const GeglRectangle& box, const Babl* inputFormat, const Babl* format) {
  if (box.width <= 0 || box.height <= 0) return 1;
  WorkPixels work;
  int applied = 0;
  if (CrazelTakes(box, format) && AllocateWorkPixels(work, box, format)) {
    int got = 1;
    if (IsSixteenBit(inputFormat))
      got = GetHighBytes(input, box, inputFormat, work);
    else
      gegl_buffer_get(input, &box, 1.0, format, work.packed, work.width * work.pixelBytes, GEGL_ABYSS_NONE);
    if (got) {
      MoveColour(work, true);
      applied = RunEffectOnWork(operation, settings, work);
    }
    if (applied) {
      MoveColour(work, false);
      gegl_buffer_set(output, &box, 0, format, work.packed, work.width * work.pixelBytes);
    }
    ReleaseWorkPixels(work);
  }
  if (!applied) gegl_buffer_copy(input, &box, GEGL_ABYSS_NONE, output, &box);
  // However it ended, the run is over.
  if (operation) gegl_operation_progress(operation, 1.0, const_cast<gchar*>(""));
  return applied;
}
