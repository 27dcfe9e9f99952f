// The operation made region by region: a part of the result asks the input
// only for the area the plan says it needs, and its bytes are that part of
// the tool's whole run, however GEGL cuts the work (crops, blits, tiles of
// odd sizes, its threads).
#include <gegl.h>
#include <gegl-plugin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gegl/tests/gegl_test_support.h"
#include "gegl/tests/request_recorder.h"
#include "plugin/plugin.h"

namespace {

using namespace gegl_test;

class GeglRegionTest : public GeglOperationTest {
 protected:
  static void SetUpTestSuite() {
    GeglOperationTest::SetUpTestSuite();
    RegisterRequestRecorder();
  }
  // Several of GEGL's threads, so that regions are made at once over one plan.
  void SetUp() override {
    g_object_get(gegl_config(), "threads", &threads_, nullptr);
    g_object_set(gegl_config(), "threads", 4, nullptr);
  }
  void TearDown() override { g_object_set(gegl_config(), "threads", threads_, nullptr); }
  int threads_ = 1;
};

// A picture in `format` (8 or 16 bits) and the 8-bit work pixels it is to
// the effect: 16-bit samples get low bytes that rounding would carry.
struct Picture {
  const char* format;
  int width, height;
  Settings settings;

  const Babl* Wide() const { return babl_format(format); }
  const Babl* Narrow() const {
    const std::string name = format;
    return babl_format(name.substr(0, name.rfind(' ')).append(" u8").c_str());
  }
  int Samples() const { return babl_format_get_bytes_per_pixel(Narrow()); }
  bool Alpha() const { return babl_format_has_alpha(Narrow()) != 0; }
  int Colour() const { return Alpha() ? Samples() - 1 : Samples(); }
  std::vector<uint8_t> Pixels() const { return Pattern(width, height, Samples(), width * 13u + height); }
  GeglBuffer* Buffer() const {
    const std::vector<uint8_t> narrow = Pixels();
    if (babl_format_get_bytes_per_pixel(Wide()) == Samples()) return BufferOf(narrow, width, height, Wide());
    std::vector<uint16_t> wide(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i) wide[i] = static_cast<uint16_t>(narrow[i] << 8 | ((i * 151 + 77) & 255));
    const GeglRectangle box = {0, 0, width, height};
    GeglBuffer* buffer = gegl_buffer_new(&box, Wide());
    gegl_buffer_set(buffer, &box, 0, Wide(), wide.data(), GEGL_AUTO_ROWSTRIDE);
    return buffer;
  }
  std::vector<uint8_t> Whole() const { return Expected(Pixels(), width, height, Colour(), Alpha(), settings); }
  // What the plan says `region` (in the picture) needs of the input.
  GeglRectangle Needed(const GeglRectangle& region) const {
    const uint8_t fill[44] = {};
    CrazelRegionPlan* plan = PlanCrazelRegions(ParameterText(settings).c_str(), 1, width, height, Colour(),
                                               ScaleOf(settings, width, height), fill);
    EXPECT_NE(plan, nullptr);
    if (!plan) return {0, 0, 0, 0};
    const RegionRect source = CrazelRegionSource(plan, {region.x, region.y, region.width, region.height});
    FreeCrazelRegionPlan(plan);
    return {static_cast<gint>(source.x), static_cast<gint>(source.y), static_cast<gint>(source.width),
            static_cast<gint>(source.height)};
  }
  std::string Described() const {
    return std::string(format) + " " + std::to_string(width) + " x " + std::to_string(height) + " scale " +
           std::to_string(settings.scale);
  }
};

const Picture kPictures[] = {
    {"R'G'B' u8", 300, 220, {2, 15, 6, 9, 5, 1}},
    {"Y'A u8", 257, 190, {6, 8, 7, 5, 9, 3}},
    {"R'G'B'A u16", 240, 203, {1, 24, 9, 8, 3, 0}},
    {"Y' u8", 2600, 70, {4, 11, 10, 4, 12, 0}},  // automatic: scale 2
};

// `rect` of the picture's pixels (rows width * samples apart).
std::vector<uint8_t> Cut(const std::vector<uint8_t>& pixels, int width, int samples, const GeglRectangle& rect) {
  std::vector<uint8_t> cut;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const uint8_t* row = &pixels[(static_cast<size_t>(y) * width + rect.x) * samples];
    cut.insert(cut.end(), row, row + static_cast<size_t>(rect.width) * samples);
  }
  return cut;
}

GeglRectangle Bounds(const std::vector<GeglRectangle>& rects) {
  GeglRectangle bounds = {0, 0, 0, 0};
  for (const GeglRectangle& r : rects) gegl_rectangle_bounding_box(&bounds, &bounds, &r);
  return bounds;
}

std::string Text(const GeglRectangle& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + " x " +
         std::to_string(r.height);
}

// What the input was asked for when `wanted` of the result was made: the
// plan's source for it, each pixel once; for the small parts made here, a
// small part of the picture (not the whole bounding box).
void ExpectAskedFor(const Picture& picture, const GeglRectangle& wanted, const std::string& what) {
  const std::vector<GeglRectangle> asked = TakeRecordedRequests();
  const GeglRectangle needed = picture.Needed(wanted);
  const GeglRectangle bounds = Bounds(asked);
  EXPECT_TRUE(gegl_rectangle_equal(&bounds, &needed)) << what << ": asked " << Text(bounds) << ", needs "
                                                      << Text(needed);
  EXPECT_LE(RequestedPixels(asked), static_cast<double>(needed.width) * needed.height) << what;
  EXPECT_LT(RequestedPixels(asked), picture.width * picture.height / 4.0) << what;
}

struct Graph {
  GeglNode* root;
  GeglNode* source;
  GeglNode* recorder;
  GeglNode* crazel;
};

// buffer-source -> recorder -> crazel:crazel.
Graph GraphOf(GeglBuffer* input, const Settings& s) {
  Graph g;
  g.root = gegl_node_new();
  g.source = gegl_node_new_child(g.root, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  g.recorder = gegl_node_new_child(g.root, "operation", kRequestRecorder, nullptr);
  g.crazel = gegl_node_new_child(g.root, "operation", kOperation, nullptr);
  SetOperation(g.crazel, s);
  gegl_node_link_many(g.source, g.recorder, g.crazel, nullptr);
  return g;
}

struct Rect {
  int x, y, width, height;  // a negative x or y counts from the right or bottom edge
  GeglRectangle In(const Picture& p) const {
    return {x < 0 ? p.width + x : x, y < 0 ? p.height + y : y, width, height};
  }
};

// A 64 x 64 crop through gegl:crop at corners, edges and odd offsets, a
// 1-pixel row and column, and crops partly beyond the picture (whose part
// within it is made).
TEST_F(GeglRegionTest, ACropAsksOnlyForTheInputItNeedsAndIsThatPartOfTheWhole) {
  const Rect crops[] = {{0, 0, 64, 64},  {117, 77, 64, 64}, {-64, -64, 64, 64}, {-30, 41, 64, 64},
                        {5, -1, 64, 1},  {-1, 3, 1, 64},    {-20, -10, 64, 64}, {63, 0, 1, 1}};
  for (const Picture& picture : kPictures) {
    const std::vector<uint8_t> whole = picture.Whole();
    GeglBuffer* input = picture.Buffer();
    for (const Rect& crop : crops) {
      const GeglRectangle wanted = crop.In(picture);
      const std::string what = picture.Described() + " crop " + Text(wanted);
      Graph g = GraphOf(input, picture.settings);
      GeglNode* cropped = gegl_node_new_child(g.root, "operation", "gegl:crop", "x", double(wanted.x), "y",
                                              double(wanted.y), "width", double(wanted.width), "height",
                                              double(wanted.height), nullptr);
      GeglBuffer* output = nullptr;
      GeglNode* sink = gegl_node_new_child(g.root, "operation", "gegl:buffer-sink", "buffer", &output, "format",
                                           picture.Narrow(), nullptr);
      gegl_node_link_many(g.crazel, cropped, sink, nullptr);
      TakeRecordedRequests();
      gegl_node_process(sink);
      const GeglRectangle box = {0, 0, picture.width, picture.height};
      GeglRectangle inside;
      gegl_rectangle_intersect(&inside, &wanted, &box);
      ExpectAskedFor(picture, inside, what);
      ASSERT_NE(output, nullptr) << what;
      std::vector<uint8_t> got(static_cast<size_t>(inside.width) * inside.height * picture.Samples());
      gegl_buffer_get(output, &inside, 1.0, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      EXPECT_TRUE(got == Cut(whole, picture.width, picture.Samples(), inside)) << what;
      g_object_unref(output);
      g_object_unref(g.root);
    }
    g_object_unref(input);
  }
}

// A rectangle blitted from the node: edges, corners, strips, odd offsets;
// beyond the picture there is nothing (zeros).
TEST_F(GeglRegionTest, ABlitOfARectangleIsThatRectangleOfTheWhole) {
  const Rect rects[] = {{0, 0, 300, 1}, {0, 0, 1, 190}, {-1, -1, 1, 1}, {33, 19, 91, 57},
                        {-77, 7, 77, 13}, {101, -45, 17, 45}, {-10, -10, 30, 25}};
  for (const Picture& picture : kPictures) {
    const std::vector<uint8_t> whole = picture.Whole();
    GeglBuffer* input = picture.Buffer();
    Graph g = GraphOf(input, picture.settings);
    const GeglRectangle box = {0, 0, picture.width, picture.height};
    for (const Rect& rect : rects) {
      const GeglRectangle wanted = rect.In(picture);
      const std::string what = picture.Described() + " blit " + Text(wanted);
      std::vector<uint8_t> got(static_cast<size_t>(wanted.width) * wanted.height * picture.Samples(), 0x55);
      TakeRecordedRequests();
      gegl_node_blit(g.crazel, 1.0, &wanted, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_DEFAULT);
      GeglRectangle inside;
      gegl_rectangle_intersect(&inside, &wanted, &box);
      ExpectAskedFor(picture, inside, what);
      const std::vector<uint8_t> wholeCut = Cut(whole, picture.width, picture.Samples(), inside);
      const size_t rowBytes = static_cast<size_t>(picture.Samples()) * wanted.width;
      for (int y = 0; y < wanted.height; ++y)
        for (int x = 0; x < wanted.width; ++x) {
          const int px = wanted.x + x, py = wanted.y + y;
          const uint8_t* pixel = &got[y * rowBytes + static_cast<size_t>(x) * picture.Samples()];
          const bool in = px >= 0 && py >= 0 && px < picture.width && py < picture.height;
          const uint8_t zero[4] = {};
          const uint8_t* expected =
              in ? &wholeCut[(static_cast<size_t>(py - inside.y) * inside.width + (px - inside.x)) * picture.Samples()]
                 : zero;
          ASSERT_EQ(std::memcmp(pixel, expected, picture.Samples()), 0) << what << " at " << px << "," << py;
        }
    }
    g_object_unref(g.root);
    g_object_unref(input);
  }
}

// GEGL's buffers in tiles of odd sizes (the cache, the sink), and the whole
// result blitted as a grid of odd rectangles: the whole run either way.
TEST_F(GeglRegionTest, TilesOfOddSizesMakeTheWholeRun) {
  int tileWidth = 0, tileHeight = 0;
  g_object_get(gegl_config(), "tile-width", &tileWidth, "tile-height", &tileHeight, nullptr);
  const struct {
    int tileWidth, tileHeight, blitWidth, blitHeight;
  } cuts[] = {{37, 23, 29, 31}, {61, 17, 64, 7}, {128, 5, 13, 200}, {19, 113, 300, 3}};
  for (const auto& cut : cuts) {
    g_object_set(gegl_config(), "tile-width", cut.tileWidth, "tile-height", cut.tileHeight, nullptr);
    for (const Picture& picture : {kPictures[0], kPictures[2]}) {
      const std::string what = picture.Described() + " tiles " + std::to_string(cut.tileWidth) + " x " +
                               std::to_string(cut.tileHeight);
      const std::vector<uint8_t> whole = picture.Whole();
      GeglBuffer* input = picture.Buffer();
      Graph g = GraphOf(input, picture.settings);
      GeglBuffer* output = nullptr;
      GeglNode* sink = gegl_node_new_child(g.root, "operation", "gegl:buffer-sink", "buffer", &output, "format",
                                           picture.Narrow(), nullptr);
      gegl_node_link(g.crazel, sink);
      gegl_node_process(sink);
      ASSERT_NE(output, nullptr) << what;
      const GeglRectangle box = {0, 0, picture.width, picture.height};
      std::vector<uint8_t> got(whole.size());
      gegl_buffer_get(output, &box, 1.0, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
      EXPECT_TRUE(got == whole) << what;
      g_object_unref(output);
      // The grid, each rectangle made afresh (no cache) into its place.
      std::vector<uint8_t> grid(whole.size(), 0x55);
      const int rowBytes = picture.width * picture.Samples();
      for (int y = 0; y < picture.height; y += cut.blitHeight)
        for (int x = 0; x < picture.width; x += cut.blitWidth) {
          const GeglRectangle r = {x, y, std::min(cut.blitWidth, picture.width - x),
                                   std::min(cut.blitHeight, picture.height - y)};
          gegl_node_blit(g.crazel, 1.0, &r, picture.Narrow(),
                         &grid[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * picture.Samples()],
                         rowBytes, GEGL_BLIT_DEFAULT);
        }
      EXPECT_TRUE(grid == whole) << what << " blits " << cut.blitWidth << " x " << cut.blitHeight;
      g_object_unref(g.root);
      g_object_unref(input);
    }
  }
  g_object_set(gegl_config(), "tile-width", tileWidth, "tile-height", tileHeight, nullptr);
}

// One graph, changed between renders: another seed, scale, picture size
// and format each give their own run, never a plan made for the last.
TEST_F(GeglRegionTest, APlanIsMadeAfreshWhenThePictureFormatOrSettingsChange) {
  const Picture first = {"R'G'B' u8", 150, 110, {3, 9, 8, 7, 1, 1}};
  Picture changes[] = {first, first, first, first, first};
  changes[1].settings.seed = 2;
  changes[2].settings.scale = 3;
  changes[3].width = 170;
  changes[3].height = 95;
  changes[4].format = "Y'A u8";
  GeglBuffer* input = first.Buffer();
  Graph g = GraphOf(input, first.settings);
  std::vector<uint8_t> last;
  for (const Picture& picture : changes) {
    GeglBuffer* changed = picture.Buffer();
    gegl_node_set(g.source, "buffer", changed, nullptr);
    SetOperation(g.crazel, picture.settings);
    const GeglRectangle box = {0, 0, picture.width, picture.height};
    std::vector<uint8_t> got(static_cast<size_t>(box.width) * box.height * picture.Samples());
    gegl_node_blit(g.crazel, 1.0, &box, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_CACHE);
    EXPECT_TRUE(got == picture.Whole()) << picture.Described() << " seed " << picture.settings.seed;
    EXPECT_FALSE(got == last) << picture.Described() << ": the change shows";
    last = got;
    g_object_unref(changed);
  }
  g_object_unref(g.root);
  g_object_unref(input);
}

// Paint on the input under a cached result (a live preview): the node
// invalidates what the patch reaches, the patch and the relief's reach
// around it, and the result made again from the cache is the whole run of
// the painted picture. At the picture's edge too.
TEST_F(GeglRegionTest, AChangedPatchOfTheInputInvalidatesWhatItReaches) {
  const Rect patches[] = {{140, 100, 10, 8}, {0, 0, 5, 5}, {-3, -7, 3, 7}, {60, 31, 1, 1}};
  for (const Picture& picture : {kPictures[0], kPictures[1]}) {
    for (const Rect& patch : patches) {
      const GeglRectangle painted = patch.In(picture);
      const std::string what = picture.Described() + " patch " + Text(painted);
      GeglBuffer* input = picture.Buffer();
      Graph g = GraphOf(input, picture.settings);
      const GeglRectangle box = {0, 0, picture.width, picture.height};
      std::vector<uint8_t> got(static_cast<size_t>(box.width) * box.height * picture.Samples());
      gegl_node_blit(g.crazel, 1.0, &box, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_CACHE);
      ASSERT_TRUE(got == picture.Whole()) << what;
      std::vector<GeglRectangle> invalidated;
      g_signal_connect(g.crazel, "invalidated", G_CALLBACK(+[](GeglNode*, const GeglRectangle* r, gpointer list) {
                         static_cast<std::vector<GeglRectangle>*>(list)->push_back(*r);
                       }),
                       &invalidated);
      // The patch's samples turned over, as a brush would change them.
      std::vector<uint8_t> pixels = picture.Pixels();
      for (int y = painted.y; y < painted.y + painted.height; ++y)
        for (int i = 0; i < painted.width * picture.Samples(); ++i) {
          uint8_t& sample = pixels[(static_cast<size_t>(y) * picture.width + painted.x) * picture.Samples() + i];
          sample = static_cast<uint8_t>(255 - sample);
        }
      const std::vector<uint8_t> patchPixels = Cut(pixels, picture.width, picture.Samples(), painted);
      gegl_buffer_set(input, &painted, 0, picture.Narrow(), patchPixels.data(), GEGL_AUTO_ROWSTRIDE);
      const GeglRectangle reached = picture.Needed(painted);
      const GeglRectangle bounds = Bounds(invalidated);
      EXPECT_TRUE(gegl_rectangle_equal(&bounds, &reached)) << what << ": invalidated " << Text(bounds) << ", reaches "
                                                           << Text(reached);
      gegl_node_blit(g.crazel, 1.0, &box, picture.Narrow(), got.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_CACHE);
      EXPECT_TRUE(got == Expected(pixels, picture.width, picture.height, picture.Colour(), picture.Alpha(),
                                  picture.settings))
          << what;
      g_object_unref(g.root);
      g_object_unref(input);
    }
  }
}

TEST_F(GeglRegionTest, RegionsRunOnGeglsThreadsNeverInPlace) {
  GeglNode* node = gegl_node_new();
  gegl_node_set(node, "operation", kOperation, nullptr);
  const GeglOperationClass* klass = GEGL_OPERATION_GET_CLASS(gegl_node_get_gegl_operation(node));
  EXPECT_TRUE(klass->threaded);
  EXPECT_FALSE(klass->want_in_place);
  EXPECT_EQ(klass->get_cached_region, nullptr) << "a region is made alone, without the whole picture";
  g_object_unref(node);
}

}  // namespace
