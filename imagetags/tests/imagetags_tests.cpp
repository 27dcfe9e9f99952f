// The tags reader against libvips itself on files that stand every tag
// variant (make_tag_files.py): the resolution and orientation the tool
// takes from libvips are the reader's, except that a PNG pHYs in no unit
// gives no resolution. Truncated copies of every file are read safely.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imagetags/imagetags.h"

namespace {

std::vector<std::string> TagFiles() {
  static std::vector<std::string> names;
  if (!names.empty()) return names;
  if (std::system(TAG_FILES_COMMAND) != 0) return names;
  DIR* dir = opendir(TAG_FILES_DIR);
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ImageTags TagsOf(const std::string& name) {
  const std::vector<uint8_t> bytes = ReadFile(std::string(TAG_FILES_DIR) + "/" + name);
  return ReadImageTags(bytes.data(), bytes.size());
}

struct LibraryTags {
  bool loaded = false;
  double xres = 0, yres = 0;
  int orientation = 1;
};

LibraryTags ReadWithLibvips(const std::string& path) {
  LibraryTags tags;
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (!image) {
    vips_error_clear();
    return tags;
  }
  tags.loaded = true;
  tags.xres = image->Xres;
  tags.yres = image->Yres;
  int orientation = 1;
  if (vips_image_get_typeof(image, "orientation") && vips_image_get_int(image, "orientation", &orientation) == 0 &&
      orientation >= 1 && orientation <= 8) {
    tags.orientation = orientation;
  }
  g_object_unref(image);
  return tags;
}

// libvips built on spng (Debian 13) reads some PNGs' resolution otherwise
// than on libpng (Debian 12): a pHYs whatever its checksum, an odd-sized one,
// and 72 / 25.4 pixels per millimetre where there is none (2.834 on libpng).
// The tags reader, and so the tool on every system, keeps the rules of
// libvips on libpng, which this test compares with;
// KnownVariantsGiveTheToolsResolution holds the values on both.
bool PngLoadedBySpng() { return g_type_from_name("VipsForeignSaveSpng") != 0; }

// A pHYs in no unit, or in one PNG does not define, carries no resolution.
bool PhysWithoutUnit(const std::string& name) { return name.rfind("png-phys-unit-", 0) == 0; }

class ImageTagsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(VIPS_INIT("imagetags_tests"), 0); }
};

TEST_F(ImageTagsTest, EveryVariantReadsAsLibvipsReadsIt) {
  const std::vector<std::string> names = TagFiles();
  ASSERT_GT(names.size(), 60u) << "the tag files were not made: " << TAG_FILES_COMMAND;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const LibraryTags library = ReadWithLibvips(std::string(TAG_FILES_DIR) + "/" + name);
    ASSERT_TRUE(library.loaded);
    const ImageTags tags = TagsOf(name);
    EXPECT_TRUE(tags.read);
    EXPECT_EQ(tags.orientation, library.orientation);
    if (PhysWithoutUnit(name)) {
      EXPECT_EQ(tags.resolution, 72);
      continue;
    }
    if (PngLoadedBySpng() && name.rfind("png-", 0) == 0) continue;
    EXPECT_EQ(tags.resolution, ImageTagsPixelsPerInch(library.xres));
    // Up to the last digits of a division done in another order.
    EXPECT_NEAR(tags.xres, library.xres, 1e-9 * library.xres);
    EXPECT_NEAR(tags.yres, library.yres, 1e-9 * library.yres);
  }
}

// The variants the editor's own decoder read otherwise, and the rules they
// stand for, with the values the tool gives.
TEST_F(ImageTagsTest, KnownVariantsGiveTheToolsResolution) {
  ASSERT_FALSE(TagFiles().empty());
  const std::map<std::string, std::pair<int, int>> expected = {
      {"jpeg-plain.jpg", {72, 1}},
      {"jpeg-jfif-inch.jpg", {300, 1}},
      {"jpeg-jfif-short.jpg", {72, 1}},                  // under 14 bytes: not JFIF
      {"jpeg-jfif-two.jpg", {150, 1}},                   // the last JFIF block
      {"jpeg-jfif-after-frame.jpg", {300, 1}},           // after the frame header, before the scan
      {"jpeg-exif-x-srational.jpg", {300, 1}},           // SRATIONAL counts
      {"jpeg-exif-x-long.jpg", {200, 1}},                // a LONG resolution does not: JFIF stays
      {"jpeg-exif-unit-long.jpg", {300, 1}},             // a LONG unit counts
      {"jpeg-exif-unit-4.jpg", {200, 1}},                // an unknown unit: JFIF stays
      {"jpeg-exif-unit-missing.jpg", {300, 1}},          // inches
      {"jpeg-exif-before-jfif.jpg", {300, 1}},           // EXIF over JFIF in any order
      {"jpeg-exif-two.jpg", {300, 1}},                   // the first EXIF block
      {"jpeg-exif-after-frame.jpg", {300, 6}},
      {"jpeg-exif-zero-denominator.jpg", {72, 1}},       // 0 over JFIF's 200: none
      {"jpeg-exif-huge.jpg", {100000, 1}},
      {"jpeg-progressive-after-scan.jpg", {96, 1}},      // after the first scan: unread
      {"jpeg-orientation-9.jpg", {72, 1}},
      {"jpeg-orientation-long.jpg", {72, 6}},
      {"jpeg-orientation-ifd1.jpg", {72, 1}},
      {"png-phys-metre.png", {300, 1}},
      {"png-phys-unit-0.png", {72, 1}},                  // an aspect ratio only
      {"png-phys-two.png", {300, 1}},                    // the first pHYs
      {"png-phys-after-idat.png", {72, 1}},
      {"png-exif-resolution.png", {150, 1}},             // eXIf over pHYs
      {"png-exif-orientation.png", {72, 6}},
      {"tiff-plain.tif", {72, 1}},
      {"tiff-resolution-cm.tif", {300, 1}},
      {"tiff-orientation-long.tif", {72, 6}},
  };
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    const ImageTags tags = TagsOf(name);
    EXPECT_EQ(tags.resolution, value.first);
    EXPECT_EQ(tags.orientation, value.second);
  }
}

TEST_F(ImageTagsTest, TruncatedAndEmptyInputsGiveDefaultsOrTheirReadablePart) {
  EXPECT_EQ(ReadImageTags(nullptr, 0).resolution, 72);
  EXPECT_FALSE(ReadImageTags(reinterpret_cast<const uint8_t*>("BM6"), 3).read);
  EXPECT_EQ(ReadImageTags(nullptr, 100).orientation, 1);
  const std::vector<std::string> names = TagFiles();
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::vector<uint8_t> bytes = ReadFile(std::string(TAG_FILES_DIR) + "/" + name);
    // Each prefix in its own allocation, so that a read past it is caught.
    for (size_t size = 0; size < bytes.size() && size < 600; ++size) {
      const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
      const ImageTags tags = ReadImageTags(prefix.empty() ? nullptr : prefix.data(), prefix.size());
      ASSERT_TRUE(tags.orientation >= 1 && tags.orientation <= 8) << name << " " << size;
      ASSERT_TRUE(tags.resolution >= 1 && tags.resolution <= 100000) << name << " " << size;
    }
  }
}

TEST(PixelsPerInch, RoundsAsTheToolDoes) {
  const struct {
    double perMillimetre;
    int ppi;
  } cases[] = {{0, 72}, {-3, 72}, {1, 72}, {std::nan(""), 72}, {300 / 25.4, 300}, {0.019, 72},
               {0.0197, 1}, {71.5 / 25.4, 72}, {1e12, 100000}, {HUGE_VAL, 100000}};
  for (const auto& c : cases) EXPECT_EQ(ImageTagsPixelsPerInch(c.perMillimetre), c.ppi) << c.perMillimetre;
}

// A 3 x 2 page of distinct pixels turned for each orientation: the upright
// image a viewer shows, row by row.
TEST(TurnPixelsUpright, EveryOrientationShowsTheViewersImage) {
  const uint8_t stored[] = {1, 2, 3, 4, 5, 6};  // rows 1 2 3 / 4 5 6
  const struct {
    int orientation, width, height;
    std::vector<uint8_t> upright;
  } cases[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& c : cases) {
    int width = 0, height = 0;
    UprightSize(c.orientation, 3, 2, &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    std::vector<uint8_t> upright(6);
    TurnPixelsUpright(stored, 3, 3, 2, 1, c.orientation, upright.data(), static_cast<size_t>(width));
    EXPECT_EQ(upright, c.upright) << "orientation " << c.orientation;
  }
}

TEST(TurnPixelsUpright, KeepsEachPixelsBytesAndHonoursStrides) {
  // Two 2-byte pixels in a row padded to 6 bytes, turned a quarter.
  const uint8_t stored[] = {10, 11, 20, 21, 0xee, 0xee};
  uint8_t upright[2 * 4] = {};
  TurnPixelsUpright(stored, 6, 2, 1, 2, 6, upright, 4);
  const uint8_t expected[] = {10, 11, 0, 0, 20, 21, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), upright));
}

}  // namespace
