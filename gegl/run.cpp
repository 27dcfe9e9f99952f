// One region of the operation's result: the input area the plan says it
// needs, read from GEGL as the effect's colour (16-bit samples reduced as
// the tool reduces them), the region made from it, and the region's alpha
// passed through from the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gegl/gegl_op.h"
#include "plugin/plugin.h"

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

bool IsSixteenBit(const Babl* format) { return format && babl_format_get_type(format, 0) == babl_type("u16"); }

RegionRect RegionIn(const GeglRectangle& box, const GeglRectangle& r) {
  return {static_cast<int64_t>(r.x) - box.x, static_cast<int64_t>(r.y) - box.y, r.width, r.height};
}

size_t Area(const GeglRectangle& r) { return static_cast<size_t>(r.width) * static_cast<size_t>(r.height); }

// The input pixels of `area` as packed 8-bit samples of `format` (alpha
// included): the high byte of each 16-bit sample, truncated, not rounded
// as GEGL's own conversion would. nullptr when memory runs out.
uint8_t* ReadSamples(GeglBuffer* input, const GeglRectangle& area, const Babl* inputFormat, const Babl* format) {
  const size_t samples = Area(area) * babl_format_get_bytes_per_pixel(format);
  uint8_t* narrow = static_cast<uint8_t*>(std::malloc(samples));
  if (!narrow || !IsSixteenBit(inputFormat)) {
    if (narrow)
      gegl_buffer_get(input, &area, 1.0, format, narrow, static_cast<gint>(samples / area.height), GEGL_ABYSS_NONE);
    return narrow;
  }
  uint16_t* wide = static_cast<uint16_t*>(std::malloc(samples * sizeof(uint16_t)));
  if (!wide) {
    std::free(narrow);
    return nullptr;
  }
  gegl_buffer_get(input, &area, 1.0, inputFormat, wide, static_cast<gint>(samples / area.height * sizeof(uint16_t)),
                  GEGL_ABYSS_NONE);
  for (size_t i = 0; i < samples; ++i) narrow[i] = static_cast<uint8_t>(wide[i] >> 8);
  std::free(wide);
  return narrow;
}

// The colour of `count` packed pixels `fromBytes` apart into pixels
// `toBytes` apart: into or out of pixels of colour alone (an alpha byte,
// last, stays where it is).
void CopyColour(const uint8_t* from, int fromBytes, uint8_t* to, int toBytes, size_t count, int colourBytes) {
  for (size_t i = 0; i < count; ++i) std::memcpy(to + i * toBytes, from + i * fromBytes, colourBytes);
}

}  // namespace

const Babl* CrazelWorkFormat(const Babl* sourceFormat, const Babl* space) {
  return PerceptualFormat(sourceFormat, space, false);
}

const Babl* CrazelInputFormat(const Babl* sourceFormat, const Babl* space) {
  return PerceptualFormat(sourceFormat, space, IsSixteenBit(sourceFormat));
}

int CrazelColourBytes(const Babl* format) {
  const int bytes = babl_format_get_bytes_per_pixel(format);
  return babl_format_has_alpha(format) ? bytes - 1 : bytes;
}

bool CrazelTakes(const GeglRectangle& box, const Babl* format) {
  if (gegl_rectangle_is_infinite_plane(&box) || box.width <= 0 || box.height <= 0) return false;
  const uint64_t pixels = static_cast<uint64_t>(box.width) * static_cast<uint64_t>(box.height);
  const uint64_t rowBytes = static_cast<uint64_t>(box.width) * babl_format_get_bytes_per_pixel(format);
  return pixels * CrazelColourBytes(format) <= 0x7fffffffu && rowBytes <= INT32_MAX;
}

GeglRectangle CrazelSourceOf(const CrazelRegionPlan* plan, const GeglRectangle& box, const GeglRectangle& region) {
  const RegionRect source = CrazelRegionSource(plan, RegionIn(box, region));
  return {static_cast<gint>(source.x + box.x), static_cast<gint>(source.y + box.y), static_cast<gint>(source.width),
          static_cast<gint>(source.height)};
}

int RenderCrazelOnBuffers(const CrazelRegionPlan* plan, const GeglRectangle& box, GeglBuffer* input,
                          GeglBuffer* output, const GeglRectangle& region, const Babl* inputFormat,
                          const Babl* format) {
  if (region.width <= 0 || region.height <= 0) return 1;
  const int colourBytes = CrazelColourBytes(format);
  const int pixelBytes = babl_format_get_bytes_per_pixel(format);
  const bool alpha = pixelBytes > colourBytes;
  // The source and the region together: the region's alpha is read with
  // the source, whether or not the source holds the region.
  const GeglRectangle source = CrazelSourceOf(plan, box, region);
  GeglRectangle read;
  gegl_rectangle_bounding_box(&read, &source, &region);
  uint8_t* samples = ReadSamples(input, read, inputFormat, format);
  // The effect takes and gives colour alone; with alpha, a colour copy of
  // what is read, and the region's colour goes back into the samples read
  // beside their alpha.
  uint8_t* colour = alpha && samples ? static_cast<uint8_t*>(std::malloc(Area(read) * colourBytes)) : samples;
  uint8_t* made = samples ? static_cast<uint8_t*>(std::malloc(Area(region) * colourBytes)) : nullptr;
  int applied = 0;
  if (samples && colour && made) {
    if (alpha) CopyColour(samples, pixelBytes, colour, colourBytes, Area(read), colourBytes);
    const ptrdiff_t readStride = static_cast<ptrdiff_t>(read.width) * colourBytes;
    const uint8_t* sourcePixels = colour + (source.y - read.y) * readStride + (source.x - read.x) * colourBytes;
    const ptrdiff_t madeStride = static_cast<ptrdiff_t>(region.width) * colourBytes;
    applied = RenderCrazelRegion(plan, sourcePixels, readStride, made, madeStride, RegionIn(box, region));
  }
  if (applied && alpha) {
    const size_t samplesStride = static_cast<size_t>(read.width) * pixelBytes;
    uint8_t* at = samples + (region.y - read.y) * samplesStride + static_cast<size_t>(region.x - read.x) * pixelBytes;
    for (int y = 0; y < region.height; ++y)
      CopyColour(made + static_cast<size_t>(y) * region.width * colourBytes, colourBytes, at + y * samplesStride,
                 pixelBytes, region.width, colourBytes);
    gegl_buffer_set(output, &region, 0, format, at, static_cast<gint>(samplesStride));
  } else if (applied) {
    gegl_buffer_set(output, &region, 0, format, made, region.width * colourBytes);
  }
  std::free(made);
  if (colour != samples) std::free(colour);
  std::free(samples);
  if (!applied) gegl_buffer_copy(input, &region, GEGL_ABYSS_NONE, output, &region);
  return applied;
}
