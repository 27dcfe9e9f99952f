// Pictures, settings and the tool's whole run for the tests of the GEGL
// operation.
#pragma once

#include <gegl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/plugin.h"

namespace gegl_test {

inline const char* const kOperation = "crazel:crazel";

class GeglOperationTest : public ::testing::Test {
 protected:
  // GoogleTest runs this once before the suite's first test, so GEGL is ready before a test makes
  // nodes or buffers.
  static void SetUpTestSuite() { gegl_init(nullptr, nullptr); }
};

struct Settings {
  int direction;  // 0..7, the string's token
  int spacing, depth, brightness;
  uint32_t seed;
  int scale;  // 0 automatic
};
inline const Settings kDefaults = {2, 15, 6, 9, 0, 0};

// The same seed gives the same bytes. x and y are those of the pixel, not the byte, so the
// channels of one pixel differ only by the generator's 0..15 of noise. The sum stays inside a
// byte: at most 220 + 15 = 235 in the bright tiles and 199 + 15 = 214 elsewhere.
inline std::vector<uint8_t> Pattern(int width, int height, int bytesPerPixel, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * bytesPerPixel);
  uint32_t state = seed;
  for (size_t i = 0; i < pixels.size(); ++i) {
    state = state * 1103515245u + 12345u;
    const size_t x = (i / bytesPerPixel) % width, y = i / bytesPerPixel / width;
    pixels[i] = static_cast<uint8_t>(((x / 6 + y / 5) % 3 == 0 ? 220 : (x * 7 + y * 3) % 200) + ((state >> 16) & 15));
  }
  return pixels;
}

// The caller owns the returned buffer and releases it with g_object_unref. `pixels` must hold
// width * height tightly packed pixels of `format`.
inline GeglBuffer* BufferOf(const std::vector<uint8_t>& pixels, int width, int height, const Babl* format) {
  const GeglRectangle box = {0, 0, width, height};
  GeglBuffer* buffer = gegl_buffer_new(&box, format);
  gegl_buffer_set(buffer, &box, 0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
  return buffer;
}

inline void SetOperation(GeglNode* node, const Settings& s) {
  gegl_node_set(node, "direction", s.direction, "spacing", s.spacing, "depth", s.depth, "brightness", s.brightness,
                "seed", s.seed, "scale", s.scale, nullptr);
}

// The settings as the tool's parameter string, at 1 pixel per unit.
inline std::string ParameterText(const Settings& s) {
  char text[96];
  // The seed goes out as a signed number, so 4294967295 is written as -1. The scale is not in the
  // text; Expected passes it separately.
  std::snprintf(text, sizeof text, "%d %d %d %d %d", s.direction, s.spacing, s.depth, s.brightness,
                static_cast<int32_t>(s.seed));
  return text;
}
inline int ScaleOf(const Settings& s, int width, int height) {
  return s.scale > 0 ? s.scale : AutoCrackScale(width, height);
}

// The effect on the colour channels as the tool runs it, alpha untouched.
inline std::vector<uint8_t> Expected(std::vector<uint8_t> pixels, int width, int height, int colour, bool alpha,
                                     const Settings& s) {
  const int stride = colour + (alpha ? 1 : 0);
  CFrame* source = CreateHostFrame(width, height, colour);
  CFrame* destination = CreateHostFrame(width, height, colour);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    std::memcpy(source->pixels + i * colour, &pixels[i * stride], colour);
    // The destination starts as the input, so a pixel the effect does not write keeps its input
    // value instead of the new frame's zeros.
    std::memcpy(destination->pixels + i * colour, &pixels[i * stride], colour);
  }
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(width) * colour);
  FXEffectContext context =
      EffectContextFor(source, destination, {0, 0, width - 1, height - 1}, colour, lineBuffer.data(), 1, nullptr);
  // A failed run is recorded without leaving the function, so the frames are still destroyed
  // below.
  EXPECT_EQ(ApplyEffectAtCrackScale(&context, ParameterText(s).c_str(), ScaleOf(s, width, height)), 1);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    std::memcpy(&pixels[i * stride], destination->pixels + i * colour, colour);
  DestroyHostFrame(source);
  DestroyHostFrame(destination);
  return pixels;
}

}  // namespace gegl_test
