// The operation through GEGL's own API, loaded from the build's plug-in
// folder (GEGL_PATH): a buffer in, the operation, a buffer out, compared
// with the effect run on the same pixels as the tool runs it.
#include <gegl.h>
#include <gegl-plugin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "gegl/tests/gegl_test_support.h"
#include "plugin/plugin.h"

namespace {

using namespace gegl_test;

// input -> crazel:crazel -> pixels in `format`.
std::vector<uint8_t> RunOperation(GeglBuffer* input, const Babl* format, const Settings* settings) {
  GeglNode* graph = gegl_node_new();
  GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
  if (settings) SetOperation(crazel, *settings);
  GeglBuffer* output = nullptr;
  GeglNode* sink = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &output, "format", format,
                                       nullptr);
  gegl_node_link_many(source, crazel, sink, nullptr);
  gegl_node_process(sink);
  g_object_unref(graph);
  std::vector<uint8_t> pixels;
  if (!output) return pixels;
  const GeglRectangle* box = gegl_buffer_get_extent(output);
  pixels.resize(static_cast<size_t>(box->width) * box->height * babl_format_get_bytes_per_pixel(format));
  gegl_buffer_get(output, box, 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(output);
  return pixels;
}

struct Case {
  const char* format;
  int width, height;
  Settings settings;
};

const Case kCases[] = {
    {"Y' u8", 61, 43, {0, 4, 10, 0, 1, 1}},
    {"Y'A u8", 40, 52, {3, 9, 7, 5, 2, 1}},
    {"R'G'B' u8", 64, 48, {2, 15, 6, 9, 9, 1}},
    {"R'G'B'A u8", 57, 39, {7, 24, 8, 3, 7, 1}},
    {"R'G'B'A u8", 70, 50, {5, 6, 9, 6, 2147483647u, 1}},  // the largest seed
    {"R'G'B' u8", 90, 70, {1, 5, 9, 8, 11, 3}},
    {"Y'A u8", 2500, 30, {6, 8, 10, 4, 12, 0}},  // automatic: scale 2
};

TEST_F(GeglOperationTest, GivesTheToolsBytesAndKeepsAlpha) {
  for (const Case& c : kCases) {
    const Babl* format = babl_format(c.format);
    const int bytes = babl_format_get_bytes_per_pixel(format);
    const bool alpha = babl_format_has_alpha(format) != 0;
    const std::vector<uint8_t> pixels = Pattern(c.width, c.height, bytes, c.width * 31u + c.height);
    GeglBuffer* input = BufferOf(pixels, c.width, c.height, format);
    const std::vector<uint8_t> got = RunOperation(input, format, &c.settings);
    g_object_unref(input);
    const std::vector<uint8_t> expected = Expected(pixels, c.width, c.height, alpha ? bytes - 1 : bytes, alpha,
                                                   c.settings);
    ASSERT_EQ(got.size(), expected.size()) << c.format;
    EXPECT_TRUE(got == expected) << c.format << " " << c.width << " x " << c.height;
    // RunCrazelOnBuffers falls back to a plain copy, so each case must be one where the effect
    // changes pixels, or a copy could pass too.
    EXPECT_FALSE(got == pixels) << c.format << ": the effect ran";
  }
}

TEST_F(GeglOperationTest, DefaultsAreTheTools) {
  const Babl* format = babl_format("R'G'B' u8");
  const std::vector<uint8_t> pixels = Pattern(50, 40, 3, 5);
  GeglBuffer* input = BufferOf(pixels, 50, 40, format);
  // InstanceInit sets nothing, so the values reach the node through SetProperty from the defaults
  // of its construct properties.
  EXPECT_TRUE(RunOperation(input, format, nullptr) == Expected(pixels, 50, 40, 3, false, kDefaults));
  g_object_unref(input);
}

// The generator ignores the seed's top bit: a string's seed s, negative
// ones too, gives the cracks of the operation's seed s & 0x7fffffff.
TEST_F(GeglOperationTest, AStringsSeedIsTheOperationsSeedWithoutItsTopBit) {
  const Babl* format = babl_format("R'G'B' u8");
  const std::vector<uint8_t> pixels = Pattern(83, 61, 3, 12);
  GeglBuffer* input = BufferOf(pixels, 83, 61, format);
  for (int32_t stringSeed : {-294967296, -1, INT32_MIN, -2147483647 + 12345, 5, INT32_MAX}) {
    Settings operation = {1, 5, 9, 7, static_cast<uint32_t>(stringSeed) & 0x7fffffffu, 1};
    Settings tool = operation;
    tool.seed = static_cast<uint32_t>(stringSeed);
    EXPECT_TRUE(RunOperation(input, format, &operation) == Expected(pixels, 83, 61, 3, false, tool)) << stringSeed;
  }
  // Not a check that cannot fail: another seed gives other cracks.
  const Settings one = {1, 5, 9, 7, 1, 1}, two = {1, 5, 9, 7, 2, 1};
  EXPECT_FALSE(RunOperation(input, format, &one) == RunOperation(input, format, &two));
  g_object_unref(input);
}

// 16-bit samples are reduced as the tool reduces them, to their high byte
// (truncated), where GEGL's conversion to 8 bits would round.
TEST_F(GeglOperationTest, SixteenBitInputIsReducedToItsHighBytes) {
  const struct {
    const char *wide, *narrow;
    int width, height;
  } cases[] = {{"R'G'B' u16", "R'G'B' u8", 57, 41}, {"R'G'B'A u16", "R'G'B'A u8", 40, 33},
               {"Y' u16", "Y' u8", 45, 38}, {"Y'A u16", "Y'A u8", 31, 52}};
  for (const auto& c : cases) {
    const Babl* wide = babl_format(c.wide);
    const Babl* narrow = babl_format(c.narrow);
    const int samples = babl_format_get_bytes_per_pixel(narrow);
    const bool alpha = babl_format_has_alpha(narrow) != 0;
    const std::vector<uint8_t> high = Pattern(c.width, c.height, samples, 3);
    // Low bytes of every value, so that rounding would move many a sample.
    std::vector<uint16_t> sixteen(high.size());
    for (size_t i = 0; i < high.size(); ++i) sixteen[i] = static_cast<uint16_t>(high[i] << 8 | ((i * 151 + 77) & 255));
    const GeglRectangle box = {0, 0, c.width, c.height};
    GeglBuffer* input = gegl_buffer_new(&box, wide);
    gegl_buffer_set(input, &box, 0, wide, sixteen.data(), GEGL_AUTO_ROWSTRIDE);
    const Settings s = {6, 7, 8, 6, 31, 1};
    const std::vector<uint8_t> got = RunOperation(input, narrow, &s);
    g_object_unref(input);
    EXPECT_TRUE(got == Expected(high, c.width, c.height, alpha ? samples - 1 : samples, alpha, s)) << c.wide;
  }
}

// An input whose box does not start at the origin (a selection's, a
// layer's): the effect runs over its own pixels, as over a picture of them.
TEST_F(GeglOperationTest, AnInputAwayFromTheOriginIsItsOwnPicture) {
  const Babl* format = babl_format("R'G'B'A u8");
  const std::vector<uint8_t> pixels = Pattern(45, 33, 4, 9);
  // Columns 17 to 61 and rows -5 to 27. The expected pixels are made without the offset, so the
  // cracks may depend only on positions within the box.
  const GeglRectangle away = {17, -5, 45, 33};
  GeglBuffer* input = gegl_buffer_new(&away, format);
  gegl_buffer_set(input, &away, 0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
  const Settings s = {4, 5, 9, 7, 21, 2};
  EXPECT_TRUE(RunOperation(input, format, &s) == Expected(pixels, 45, 33, 3, true, s));
  g_object_unref(input);
}

// Null when the operation has no property of that name. Only the array is freed: the specs belong
// to the class and stay valid.
GParamSpec* Property(const char* name) {
  guint count = 0;
  GParamSpec** specs = gegl_operation_list_properties(kOperation, &count);
  GParamSpec* found = nullptr;
  for (guint i = 0; i < count; ++i)
    if (std::strcmp(g_param_spec_get_name(specs[i]), name) == 0) found = specs[i];
  g_free(specs);
  return found;
}

TEST_F(GeglOperationTest, PropertiesComeFromTheParameterTable) {
  ASSERT_TRUE(gegl_has_operation(kOperation));
  const struct {
    const char* name;
    int parm;
  } ints[] = {{"spacing", kParmCrackSpacing}, {"depth", kParmCrackDepth}, {"brightness", kParmBrightness}};
  for (const auto& p : ints) {
    GParamSpec* spec = Property(p.name);
    ASSERT_NE(spec, nullptr) << p.name;
    const GParamSpecInt* range = G_PARAM_SPEC_INT(spec);
    EXPECT_EQ(range->minimum, kParms[p.parm].minimum) << p.name;
    EXPECT_EQ(range->maximum, kParms[p.parm].maximum) << p.name;
    EXPECT_EQ(range->default_value, kParms[p.parm].defaultValue) << p.name;
  }
  // Every parameter's line beside it is the table's.
  for (const ParmInfo& parm : kParms) {
    GParamSpec* spec = Property(parm.flag + 2);
    ASSERT_NE(spec, nullptr) << parm.name;
    EXPECT_STREQ(g_param_spec_get_blurb(spec), parm.description) << parm.name;
  }
  GParamSpec* direction = Property("direction");
  ASSERT_NE(direction, nullptr);
  GEnumClass* directions = G_PARAM_SPEC_ENUM(direction)->enum_class;
  ASSERT_EQ(directions->n_values, static_cast<guint>(kDirectionCount));
  for (int i = 0; i < kDirectionCount; ++i) EXPECT_STREQ(directions->values[i].value_nick, kDirections[i].name);
  EXPECT_STREQ(directions->values[0].value_name, "North-west");
  EXPECT_STREQ(directions->values[4].value_name, "East");
  EXPECT_EQ(G_PARAM_SPEC_ENUM(direction)->default_value, kParms[kParmDirection].defaultValue - kFirstDirection);
  ASSERT_NE(Property("seed"), nullptr);
  EXPECT_TRUE(GEGL_IS_PARAM_SPEC_SEED(Property("seed")));
  // The 31 bits the generator reads, so that GIMP's "New Seed" draws no seed twice.
  EXPECT_EQ(G_PARAM_SPEC_UINT(Property("seed"))->minimum, 0u);
  EXPECT_EQ(G_PARAM_SPEC_UINT(Property("seed"))->maximum, 2147483647u);
  EXPECT_EQ(GEGL_PARAM_SPEC_SEED(Property("seed"))->ui_maximum, 2147483647u);
  EXPECT_EQ(G_PARAM_SPEC_UINT(Property("seed"))->default_value, 0u);
  const GParamSpecInt* scale = G_PARAM_SPEC_INT(Property("scale"));
  EXPECT_EQ(scale->minimum, 0);
  EXPECT_EQ(scale->maximum, kMaxCrackScale);
  EXPECT_EQ(scale->default_value, 0);  // automatic, as the tool's default
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "categories"), "artistic");
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "gimp:menu-path"), "<Image>/Filters/Artistic");
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "title"), "Crazel");
}

TEST_F(GeglOperationTest, ValuesOutsideTheRangesAreBroughtIntoThem) {
  const Babl* format = babl_format("R'G'B' u8");
  const std::vector<uint8_t> pixels = Pattern(50, 40, 3, 6);
  GeglBuffer* input = BufferOf(pixels, 50, 40, format);
  // The given values go through the node, the used ones straight to the effect. A spacing of 1000
  // comes down to 100 and one of 1 goes up to 4; a scale of 40 becomes 16, and -3 becomes 0, the
  // automatic one.
  const struct {
    Settings given, used;
  } cases[] = {
      {{2, 1000, 6, 9, 5, 1}, {2, 100, 6, 9, 5, 1}},
      {{2, 1, -4, 99, 5, 1}, {2, 4, 0, 10, 5, 1}},
      {{2, 8, 6, 9, 5, 40}, {2, 8, 6, 9, 5, 16}},
      {{2, 8, 6, 9, 5, -3}, {2, 8, 6, 9, 5, 0}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> got = RunOperation(input, format, &c.given);
    EXPECT_TRUE(got == Expected(pixels, 50, 40, 3, false, c.used)) << c.given.spacing << " " << c.given.scale;
  }
  g_object_unref(input);
}

// GIMP holds its canvas while a filter's node reports progress, until a
// report of exactly 1.0. Made region by region, the operation reports
// nothing itself (no region knows how much of a render is done); GEGL's
// processor reports the render, and its last report is 1.0, none going back.
void ExpectProgressEndsAtOne(const std::vector<double>& progress, const std::string& what) {
  ASSERT_FALSE(progress.empty()) << what;
  EXPECT_EQ(progress.back(), 1.0) << what << ": last of " << progress.size();
  for (size_t i = 1; i < progress.size(); ++i)
    ASSERT_GE(progress[i], progress[i - 1]) << what << ": report " << i;
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 1) << what << ": 1.0 only at the end";
}

struct Progress {
  std::vector<double> node;       // the operation's own reports
  std::vector<double> processor;  // the render's, as gegl_processor_work gives them
  bool sameBytes;                 // the render gave the tool's bytes
};

// input -> crazel:crazel -> gegl:write-buffer, rendered by a processor
// `chunk` pixels at a time, as GIMP applies a filter.
Progress ProgressOf(int width, int height, const Settings& s, int chunk = 4096) {
  const Babl* format = babl_format("R'G'B' u8");
  const std::vector<uint8_t> pixels = Pattern(width, height, 3, width * 7u + height);
  GeglBuffer* input = BufferOf(pixels, width, height, format);
  const GeglRectangle box = {0, 0, width, height};
  GeglBuffer* output = gegl_buffer_new(&box, format);
  GeglNode* graph = gegl_node_new();
  GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
  SetOperation(crazel, s);
  GeglNode* write = gegl_node_new_child(graph, "operation", "gegl:write-buffer", "buffer", output, nullptr);
  gegl_node_link_many(source, crazel, write, nullptr);
  Progress progress;
  g_signal_connect(crazel, "progress", G_CALLBACK(+[](GeglNode*, gdouble value, gpointer list) {
                     static_cast<std::vector<double>*>(list)->push_back(value);
                   }),
                   &progress.node);
  GeglProcessor* processor = GEGL_PROCESSOR(
      g_object_new(GEGL_TYPE_PROCESSOR, "node", write, "rectangle", &box, "chunksize", chunk, nullptr));
  double done = 0;
  bool more = true;
  while (more) {
    more = gegl_processor_work(processor, &done) != FALSE;
    progress.processor.push_back(done);
  }
  g_object_unref(processor);
  g_object_unref(graph);
  std::vector<uint8_t> got(pixels.size());
  gegl_buffer_get(output, &box, 1.0, format, got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  progress.sameBytes = got == Expected(pixels, width, height, 3, false, s);
  g_object_unref(output);
  g_object_unref(input);
  return progress;
}

std::string Described(int width, int height, const Settings& s) {
  return std::to_string(width) + " x " + std::to_string(height) + " direction " + std::to_string(s.direction) +
         " spacing " + std::to_string(s.spacing) + " seed " + std::to_string(s.seed) + " scale " +
         std::to_string(s.scale);
}

void ExpectRenderEndsAtOne(const Progress& progress, const std::string& what) {
  EXPECT_TRUE(progress.node.empty()) << what << ": " << progress.node.size() << " reports of the node's own";
  ExpectProgressEndsAtOne(progress.processor, what);
  EXPECT_TRUE(progress.sameBytes) << what;
}

TEST_F(GeglOperationTest, TheRenderReportsProgressInStepsAndTheNodeNone) {
  for (int scale : {1, 3}) {
    Settings s = kDefaults;
    s.scale = scale;
    const Progress progress = ProgressOf(300, 200, s, 600);
    ExpectRenderEndsAtOne(progress, Described(300, 200, s));
    // The processor may repeat a figure between chunks, but it goes up in steps.
    std::vector<double> steps = progress.processor;
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    EXPECT_GE(steps.size(), 6u) << scale;
  }
}

// Every direction with every spacing, the seeds, crack scales and odd
// picture sizes taking turns; the effect's own last report comes before the
// last line, short of its total by more or less depending on all of them.
TEST_F(GeglOperationTest, ProgressEndsAtOneWhateverTheSettings) {
  const uint32_t seeds[] = {0, 1, 77, 123456789u, 2147483647u};
  const int scales[] = {1, 4, 0};
  const struct {
    int width, height;
  } sizes[] = {{61, 43}, {101, 77}, {37, 211}, {153, 9}, {1, 1}, {5, 3}};
  int turn = 0;
  for (int spacing = 4; spacing <= 100; ++spacing) {
    for (int direction = 0; direction < kDirectionCount; ++direction, ++turn) {
      const Settings s = {direction, spacing, 6, 9, seeds[turn % 5], scales[turn % 3]};
      const auto& size = sizes[turn % 6];
      ExpectRenderEndsAtOne(ProgressOf(size.width, size.height, s, 1000), Described(size.width, size.height, s));
    }
  }
}

// Automatic scales above 1 need long pictures (their long side over 1800).
TEST_F(GeglOperationTest, ProgressEndsAtOneAtAutomaticScales) {
  const struct {
    int width, height;
  } sizes[] = {{2501, 23}, {19, 3607}, {4801, 13}};
  for (const auto& size : sizes) {
    for (int spacing : {4, 15, 24, 100}) {
      const Settings s = {spacing % 8, spacing, 6, 9, static_cast<uint32_t>(spacing), 0};
      ExpectRenderEndsAtOne(ProgressOf(size.width, size.height, s, 20000), Described(size.width, size.height, s));
    }
  }
}

// The probe that found the fault: the sample photograph at the corner
// directions and the spacings whose last report of the node's was 0.99.
TEST_F(GeglOperationTest, ProgressEndsAtOneOnTheSample) {
  for (const char* direction : {"nw", "ne", "sw", "se"}) {
    for (int spacing : {4, 8, 15, 20, 24, 40, 100}) {
      GeglNode* graph = gegl_node_new();
      GeglNode* load = gegl_node_new_child(graph, "operation", "gegl:load", "path",
                                           CRAZEL_SOURCE_DIR "/samples/coffee.png", nullptr);
      GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
      gegl_node_set(crazel, "spacing", spacing, "scale", 1, nullptr);
      GValue value = G_VALUE_INIT;
      g_value_init(&value, G_PARAM_SPEC_VALUE_TYPE(Property("direction")));
      g_value_set_enum(&value, g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(Property("direction"))->enum_class,
                                                        direction)
                                   ->value);
      gegl_node_set_property(crazel, "direction", &value);
      g_value_unset(&value);
      std::vector<double> progress;
      g_signal_connect(crazel, "progress", G_CALLBACK(+[](GeglNode*, gdouble v, gpointer list) {
                         static_cast<std::vector<double>*>(list)->push_back(v);
                       }),
                       &progress);
      GeglNode* sink = gegl_node_new_child(graph, "operation", "gegl:nop", nullptr);
      gegl_node_link_many(load, crazel, sink, nullptr);
      GeglProcessor* processor = gegl_node_new_processor(sink, nullptr);
      std::vector<double> rendered;
      double done = 0;
      for (bool more = true; more; rendered.push_back(done)) more = gegl_processor_work(processor, &done) != FALSE;
      g_object_unref(processor);
      g_object_unref(graph);
      const std::string what = std::string(direction) + " spacing " + std::to_string(spacing);
      EXPECT_TRUE(progress.empty()) << what << ": " << progress.size() << " reports of the node's own";
      ExpectProgressEndsAtOne(rendered, what);
    }
  }
}

TEST_F(GeglOperationTest, AnEmptyInputGivesAnEmptyOutput) {
  const Babl* format = babl_format("R'G'B'A u8");
  const GeglRectangle none = {0, 0, 0, 0};
  GeglBuffer* input = gegl_buffer_new(&none, format);
  // RunOperation returns an empty vector both for an output without pixels and for no output at
  // all, so either passes.
  EXPECT_TRUE(RunOperation(input, format, &kDefaults).empty());
  g_object_unref(input);
}

// An input larger than the effect's frames can be is passed through as it
// is: a region of it asks the input for itself alone, not the whole.
TEST_F(GeglOperationTest, AnInputTooLargeForTheEffectIsPassedThrough) {
  const Babl* format = babl_format("R'G'B' u8");
  const GeglRectangle huge = {0, 0, 47000, 16000};  // 2.26 GB of colour
  GeglBuffer* input = gegl_buffer_new(&huge, format);
  const GeglRectangle patch = {46000, 15000, 4, 4};
  const uint8_t marked[4 * 4 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  gegl_buffer_set(input, &patch, 0, format, marked, GEGL_AUTO_ROWSTRIDE);
  GeglNode* graph = gegl_node_new();
  GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
  gegl_node_set(crazel, "scale", 1, nullptr);
  gegl_node_link(source, crazel);
  uint8_t got[sizeof marked];
  gegl_node_blit(crazel, 1.0, &patch, format, got, GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
  EXPECT_EQ(std::memcmp(got, marked, sizeof marked), 0);
  const GeglRectangle asked = gegl_operation_get_required_for_output(gegl_node_get_gegl_operation(crazel), "input",
                                                                     &patch);
  EXPECT_TRUE(gegl_rectangle_equal(&asked, &patch));
  g_object_unref(graph);
  g_object_unref(input);
}

// An infinite plane, or a box too large for the effect, in a graph: the
// operation asks only for the region wanted and passes it through, instead
// of having GEGL make the whole input first.
TEST_F(GeglOperationTest, AGraphTooLargeForTheEffectPassesTheRegionThrough) {
  const Babl* format = babl_format("R'G'B'A u8");
  // Without the crop the box is infinite; with it the colour takes 60000 * 60000 * 3 = 10800000000
  // bytes. CrazelTakes turns down each by a different check.
  for (int crop : {0, 1}) {
    GeglNode* graph = gegl_node_new();
    GeglColor* red = gegl_color_new("rgb(1.0, 0.0, 0.0)");
    GeglNode* colour = gegl_node_new_child(graph, "operation", "gegl:color", "value", red, nullptr);
    g_object_unref(red);
    GeglNode* last = colour;
    if (crop) {
      last = gegl_node_new_child(graph, "operation", "gegl:crop", "x", 0.0, "y", 0.0, "width", 60000.0, "height",
                                 60000.0, nullptr);
      gegl_node_link(colour, last);
    }
    GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
    gegl_node_link(last, crazel);
    // Inside the crop, so both rounds must give the same red. RequiredForOutput returns just this
    // region for them.
    const GeglRectangle region = {30000, 20000, 8, 8};
    uint8_t pixels[8 * 8 * 4];
    gegl_node_blit(crazel, 1.0, &region, format, pixels, GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(pixels[4 * i], 255) << crop;
      EXPECT_EQ(pixels[4 * i + 1], 0) << crop;
      EXPECT_EQ(pixels[4 * i + 3], 255) << crop;
    }
    g_object_unref(graph);
  }
}

TEST_F(GeglOperationTest, TheReferenceHashIsTheDefaultsOnTheSample) {
  const Babl* format = babl_format("R'G'B'A u8");
  GeglNode* graph = gegl_node_new();
  GeglNode* load = gegl_node_new_child(graph, "operation", "gegl:load", "path",
                                       CRAZEL_SOURCE_DIR "/samples/coffee.png", nullptr);
  GeglNode* crazel = gegl_node_new_child(graph, "operation", kOperation, nullptr);
  GeglBuffer* output = nullptr;
  GeglNode* sink =
      gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &output, "format", format, nullptr);
  gegl_node_link_many(load, crazel, sink, nullptr);
  gegl_node_process(sink);
  ASSERT_NE(output, nullptr);
  const GeglRectangle* box = gegl_buffer_get_extent(output);
  std::vector<uint8_t> pixels(static_cast<size_t>(box->width) * box->height * 4);
  // Rows are packed without padding and in R'G'B'A u8 whatever the file's own format, so the
  // checksum covers exactly the pixel bytes the hash was taken over.
  gegl_buffer_get(output, box, 1.0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  gchar* md5 = g_compute_checksum_for_data(G_CHECKSUM_MD5, pixels.data(), pixels.size());
  // A change to the effect, the defaults or the sample that alters even one byte needs a new hash
  // in SetKeys.
  EXPECT_STREQ(md5, gegl_operation_get_key(kOperation, "reference-hash"));
  g_free(md5);
  g_object_unref(output);
  g_object_unref(graph);
}

}  // namespace
