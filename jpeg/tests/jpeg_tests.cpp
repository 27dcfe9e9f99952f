// The decoder against libvips, which decodes JPEG with the system's
// libjpeg at its default settings: byte for byte on JPEGs of every sampling
// the encoders make, grey, restart intervals, odd and tiny sizes, two
// qualities and a photograph; files it leaves to another decoder and
// damaged ones refused cleanly; the resolution as libvips reads it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vips/vips8>

#include "jpeg/jpeg.h"

namespace {

using vips::VImage;

void StartVips() {
  static const bool started = VIPS_INIT("jpeg_tests") == 0;
  ASSERT_TRUE(started);
}

// The run's folder of pictures, removed when the run ends.
std::string& FolderName() {
  static std::string folder;
  return folder;
}

std::string Folder() {
  std::string& folder = FolderName();
  if (folder.empty()) {
    char name[] = "/tmp/jpeg-tests-XXXXXX";
    if (mkdtemp(name)) folder = name;
  }
  return folder;
}

struct RemoveFolder : testing::Environment {
  void TearDown() override {
    if (!FolderName().empty()) std::filesystem::remove_all(FolderName());
  }
};
testing::Environment* const kRemoveFolder = testing::AddGlobalTestEnvironment(new RemoveFolder);

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void RunCommand(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A source picture in the test's folder: coloured noise (the hardest case
// for chroma) of a size, or the sample photograph.
std::string NoiseSource(int width, int height) {
  const std::string path = Folder() + "/noise-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
  VImage bands[3];
  for (int i = 0; i < 3; ++i) {
    bands[i] = VImage::gaussnoise(width, height, VImage::option()->set("mean", 128.0)->set("sigma", 40.0 + 15 * i));
  }
  // Smooth gradients under the noise, so that blocks differ in more than texture.
  VImage ramp = VImage::xyz(width, height)[0] * (255.0 / width);
  bands[0] = bands[0] * 0.5 + ramp * 0.5;
  VImage::bandjoin(std::vector<VImage>{bands[0], bands[1], bands[2]})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_file(path.c_str());
  return path;
}

const std::string kPhoto = CRAZEL_SAMPLE_PHOTO;

// The JPEG that ImageMagick makes of `source` with `options`.
std::string MakeJpeg(const std::string& name, const std::string& source, const std::string& options) {
  const std::string path = Folder() + "/" + name + ".jpg";
  RunCommand("convert '" + source + "' " + options + " '" + path + "'");
  return ReadAll(path);
}

struct Decoded {
  JpegStatus status;
  JpegPicture picture;
};

Decoded Decode(const std::string& bytes) {
  Decoded d;
  d.status = DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &d.picture);
  return d;
}

// libvips' pixels of the file: bands interleaved, rows top-down.
std::vector<uint8_t> VipsPixels(const std::string& bytes, int* width, int* height, int* bands) {
  VImage image = VImage::new_from_buffer(bytes.data(), bytes.size(), "");
  *width = image.width();
  *height = image.height();
  *bands = image.bands();
  size_t size = 0;
  void* memory = image.write_to_memory(&size);
  std::vector<uint8_t> pixels(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
  g_free(memory);
  return pixels;
}

void ExpectSamePixels(const std::string& bytes) {
  StartVips();
  int width = 0, height = 0, bands = 0;
  const std::vector<uint8_t> expected = VipsPixels(bytes, &width, &height, &bands);
  const Decoded d = Decode(bytes);
  ASSERT_EQ(d.status, kJpegDecoded) << JpegStatusText(d.status);
  ASSERT_EQ(d.picture.width, width);
  ASSERT_EQ(d.picture.height, height);
  ASSERT_EQ(d.picture.channels, bands);
  ASSERT_EQ(d.picture.pixels.size(), expected.size());
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (d.picture.pixels[i] != expected[i] && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first at pixel " << first / bands << " (x " << first / bands % width << ", y "
                           << first / bands / width << "): " << int(d.picture.pixels[first]) << " against "
                           << int(expected[first]);
}

struct SameCase {
  const char* name;
  int width, height;  // of the noise source; 0 for the photograph
  const char* options;
};

void PrintTo(const SameCase& c, std::ostream* out) { *out << c.name; }

class SamePixels : public testing::TestWithParam<SameCase> {};

TEST_P(SamePixels, AsLibvipsDecodes) {
  StartVips();
  const SameCase& c = GetParam();
  const std::string source = c.width ? NoiseSource(c.width, c.height) : kPhoto;
  ExpectSamePixels(MakeJpeg(c.name, source, c.options));
}

// Chroma 1 or 2 samples wide is replicated, 3 and more filtered: the
// narrow sizes take each path.
const SameCase kSameCases[] = {
    {"s444_q95", 33, 31, "-sampling-factor 1x1 -quality 95"},
    {"s444_q50", 17, 9, "-sampling-factor 1x1 -quality 50"},
    {"s422_q95", 33, 31, "-sampling-factor 2x1 -quality 95"},
    {"s422_q50", 17, 9, "-sampling-factor 2x1 -quality 50"},
    {"s420_q95", 33, 31, "-sampling-factor 2x2 -quality 95"},
    {"s420_q50", 17, 9, "-sampling-factor 2x2 -quality 50"},
    {"s440_q95", 33, 31, "-sampling-factor 1x2 -quality 95"},
    {"s440_q50", 17, 9, "-sampling-factor 1x2 -quality 50"},
    {"s411_q90", 33, 31, "-sampling-factor 4x1 -quality 90"},
    {"s420_1x1", 1, 1, "-sampling-factor 2x2 -quality 90"},
    {"s420_3x3", 3, 3, "-sampling-factor 2x2 -quality 90"},
    {"s420_4x2", 4, 2, "-sampling-factor 2x2 -quality 90"},
    {"s420_5x7", 5, 7, "-sampling-factor 2x2 -quality 90"},
    {"s422_4x1", 4, 1, "-sampling-factor 2x1 -quality 90"},
    {"s422_6x2", 6, 2, "-sampling-factor 2x1 -quality 90"},
    {"s440_1x3", 1, 3, "-sampling-factor 1x2 -quality 90"},
    {"grey_q95", 33, 31, "-colorspace Gray -quality 95"},
    {"grey_q50", 17, 9, "-colorspace Gray -quality 50"},
    {"grey_1x1", 1, 1, "-colorspace Gray -quality 90"},
    {"s420_large", 301, 203, "-sampling-factor 2x2 -quality 85"},
    {"photo_420_q95", 0, 0, "-sampling-factor 2x2 -quality 95"},
    {"photo_422_q50", 0, 0, "-sampling-factor 2x1 -quality 50"},
    {"photo_444_q75", 0, 0, "-sampling-factor 1x1 -quality 75"},
    {"photo_grey", 0, 0, "-colorspace Gray -quality 80"},
    {"photo_odd_420", 0, 0, "-resize 257x131! -sampling-factor 2x2 -quality 92"},
    {"photo_cut_440", 0, 0, "-crop 333x177+61+41 +repage -sampling-factor 1x2 -quality 88"},
};
INSTANTIATE_TEST_SUITE_P(Jpeg, SamePixels, testing::ValuesIn(kSameCases),
                         [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

// libvips' own encoder: restart markers (every one, and every few MCUs, in
// interleaved and grey scans) and its optimised Huffman tables.
TEST(SamePixelsVips, RestartIntervalsAndOptimisedTables) {
  StartVips();
  VImage noise = VImage::new_from_file(NoiseSource(65, 47).c_str());
  VImage photo = VImage::new_from_file(kPhoto.c_str());
  struct Saved {
    VImage image;
    int restart;
    bool subsample, optimise;
  };
  const Saved cases[] = {{noise, 1, true, false},  {noise, 3, true, false},  {noise, 5, false, false},
                         {photo, 7, true, true},   {photo, 0, false, true},  {noise.colourspace(VIPS_INTERPRETATION_B_W), 2, false, false}};
  for (const Saved& s : cases) {
    SCOPED_TRACE(testing::Message() << "restart " << s.restart << " subsample " << s.subsample);
    VipsBlob* blob = s.image.jpegsave_buffer(VImage::option()
                                ->set("Q", 90)
                                ->set("restart_interval", s.restart)
                                ->set("optimize_coding", s.optimise)
                                ->set("subsample_mode", s.subsample ? VIPS_FOREIGN_SUBSAMPLE_ON
                                                                    : VIPS_FOREIGN_SUBSAMPLE_OFF));
    size_t size = 0;
    const void* data = vips_blob_get(blob, &size);
    const std::string bytes(static_cast<const char*>(data), size);
    vips_area_unref(VIPS_AREA(blob));
    ExpectSamePixels(bytes);
  }
}

// A JPEG that libjpeg's own tools make of `source`: cjpeg with `options`,
// then jpegtran with a scan script when there is one.
std::string ToolJpeg(const std::string& name, const std::string& source, const std::string& options,
                     const char* scans) {
  const std::string base = Folder() + "/" + name;
  RunCommand("convert '" + source + "' '" + base + ".ppm'");
  RunCommand("cjpeg " + options + " '" + base + ".ppm' > '" + base + ".jpg'");
  if (!scans) return ReadAll(base + ".jpg");
  std::ofstream(base + ".scans") << scans;
  RunCommand("jpegtran -scans '" + base + ".scans' '" + base + ".jpg' > '" + base + "-scans.jpg'");
  return ReadAll(base + "-scans.jpg");
}

struct ToolCase {
  const char* name;
  const char* options;  // cjpeg's
  const char* scans;    // jpegtran's scan script, or none
};

void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.name; }

class SamePixelsTools : public testing::TestWithParam<ToolCase> {};

TEST_P(SamePixelsTools, AsLibvipsDecodes) {
  StartVips();
  const ToolCase& c = GetParam();
  const std::string photo = Folder() + "/photo-203x117.png";
  RunCommand("convert '" + kPhoto + "' -resize 203x117! '" + photo + "'");
  ExpectSamePixels(ToolJpeg(std::string(c.name) + "-noise", NoiseSource(45, 29), c.options, c.scans));
  ExpectSamePixels(ToolJpeg(std::string(c.name) + "-photo", photo, c.options, c.scans));
}

// Scans of some components each, in any order; restart markers by rows and
// by MCUs; 16-bit quantisation tables (extended sequential); optimised
// codes; sampling the other encoders do not make (thirds, chroma finer than
// luma, each component its own); RGB, which takes no conversion.
const ToolCase kToolCases[] = {
    {"separate_scans_420", "-sample 2x2 -quality 90", "0;\n1;\n2;\n"},
    {"luma_then_chroma_422", "-sample 2x1 -quality 85", "0;\n1 2;\n"},
    {"chroma_first_440", "-sample 1x2 -quality 85", "2;\n1;\n0;\n"},
    {"restart_rows_422", "-sample 2x1 -restart 1 -quality 90", nullptr},
    {"restart_mcus_420", "-sample 2x2 -restart 3B -quality 75", nullptr},
    {"restart_grey", "-grayscale -restart 2B -quality 80", nullptr},
    {"tables_16bit", "-quality 2", nullptr},
    {"optimised", "-optimize -sample 2x2 -quality 92", nullptr},
    {"thirds_311", "-sample 3x1,1x1,1x1 -quality 90", nullptr},
    {"chroma_finer", "-sample 1x1,2x2,1x1 -quality 90", nullptr},
    {"each_its_own", "-sample 2x2,1x2,2x1 -quality 90", nullptr},
    {"rgb", "-rgb -quality 90", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Jpeg, SamePixelsTools, testing::ValuesIn(kToolCases),
                         [](const testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// Files the decoder leaves to another one, and damaged ones: a clean
// refusal and no picture.
TEST(Refused, KindsItDoesNotTakeAndDamage) {
  StartVips();
  const std::string source = NoiseSource(40, 24);
  const std::string good = MakeJpeg("good", source, "-sampling-factor 2x2 -quality 90");
  ASSERT_EQ(Decode(good).status, kJpegDecoded);
  struct Refusal {
    const char* name;
    std::string bytes;
    JpegStatus status;
  };
  const std::vector<Refusal> cases = {
      {"progressive", MakeJpeg("progressive", source, "-interlace JPEG -quality 90"), kJpegNotTaken},
      {"cmyk", MakeJpeg("cmyk", source, "-colorspace CMYK -quality 90"), kJpegNotTaken},
      {"arithmetic", ToolJpeg("arithmetic", source, "-arithmetic -quality 90", nullptr), kJpegNotTaken},
      {"empty", "", kJpegDamaged},
      {"only the start marker", "\xff\xd8", kJpegDamaged},
      {"text", "not a JPEG file at all", kJpegDamaged},
      {"cut in the scan", good.substr(0, good.size() * 2 / 3), kJpegDamaged},
      {"cut in the headers", good.substr(0, 300), kJpegDamaged},
      {"cut two bytes into the scan", good.substr(0, good.find("\xff\xda") + 16), kJpegDamaged},
  };
  for (const Refusal& r : cases) {
    const Decoded d = Decode(r.bytes);
    EXPECT_EQ(d.status, r.status) << r.name << ": " << JpegStatusText(d.status);
    EXPECT_TRUE(d.picture.pixels.empty() && d.picture.width == 0) << r.name;
  }
  // A file cut after its last block keeps every pixel, as libjpeg gives it.
  const size_t end = good.rfind("\xff\xd9");
  ASSERT_NE(end, std::string::npos);
  const Decoded cut = Decode(good.substr(0, end));
  ASSERT_EQ(cut.status, kJpegDecoded);
  EXPECT_EQ(cut.picture.pixels, Decode(good).picture.pixels);
}

// Bytes flipped all over a good file: whatever comes of it, no fault (the
// sanitizer trees check the memory), and a decoded picture is whole.
TEST(Refused, FlippedBytesNeverFault) {
  StartVips();
  const std::string good = MakeJpeg("flip", NoiseSource(24, 16), "-sampling-factor 2x1 -quality 80");
  for (size_t i = 2; i < good.size(); i += 3) {
    std::string bytes = good;
    bytes[i] = static_cast<char>(bytes[i] ^ (1 << (i % 8)));
    const Decoded d = Decode(bytes);
    if (d.status == kJpegDecoded) {
      EXPECT_EQ(d.picture.pixels.size(), static_cast<size_t>(d.picture.width) * d.picture.height * d.picture.channels);
    } else {
      EXPECT_TRUE(d.picture.pixels.empty());
    }
  }
}

TEST(Stop, AStopEndsTheDecode) {
  StartVips();
  const std::string bytes = MakeJpeg("stop", NoiseSource(64, 64), "-quality 90");
  JpegPicture picture;
  const volatile long stop = 1;
  EXPECT_EQ(DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture, &stop), kJpegStopped);
  EXPECT_TRUE(picture.pixels.empty());
}

// A copy of a JPEG with an EXIF block right after the start marker, as
// cameras write it: a little-endian first directory with XResolution and
// YResolution `numerator`/`denominator` and ResolutionUnit `unit`.
std::string WithExifResolution(const std::string& jpeg, uint32_t numerator, uint32_t denominator, uint16_t unit) {
  std::string tiff;
  auto u16 = [&tiff](unsigned v) { tiff += {char(v & 0xff), char(v >> 8 & 0xff)}; };
  auto u32 = [&](uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
  tiff += "II";
  u16(42), u32(8), u16(3);
  u16(0x011a), u16(5), u32(1), u32(50);
  u16(0x011b), u16(5), u32(1), u32(58);
  u16(0x0128), u16(3), u32(1), u32(unit);
  u32(0);
  u32(numerator), u32(denominator), u32(numerator), u32(denominator);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const size_t length = payload.size() + 2;
  const std::string segment = std::string("\xff\xe1") + char(length >> 8) + char(length & 0xff) + payload;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The resolution as libvips reads it and the tool rounds it.
TEST(Resolution, AsLibvipsReadsIt) {
  StartVips();
  const std::string source = NoiseSource(16, 16);
  const std::string withExif = Folder() + "/exif.jpg";
  MakeJpeg("exif-source", source, "-units PixelsPerInch -density 300 -quality 90");
  RunCommand("python3 '" CRAZEL_WITH_ORIENTATION "' '" + Folder() + "/exif-source.jpg' 6 '" + withExif + "'");
  struct Case {
    const char* name;
    std::string bytes;
    int ppi;
  };
  const Case cases[] = {
      {"none", MakeJpeg("res-none", source, "-strip -quality 90"), 72},
      {"300 per inch", MakeJpeg("res-300", source, "-units PixelsPerInch -density 300 -quality 90"), 300},
      {"118 per centimetre", MakeJpeg("res-cm", source, "-units PixelsPerCentimeter -density 118 -quality 90"), 300},
      {"150 per inch", MakeJpeg("res-150", source, "-units PixelsPerInch -density 150 -quality 90"), 150},
      {"camera block with orientation", ReadAll(withExif), 300},
      {"EXIF 300 per inch", WithExifResolution(MakeJpeg("exif-300", source, "-strip"), 300, 1, 2), 300},
      {"EXIF in place of JFIF", WithExifResolution(ReadAll(Folder() + "/res-300.jpg"), 1500, 10, 2), 150},
      {"EXIF per centimetre", WithExifResolution(MakeJpeg("exif-cm", source, "-strip"), 118, 1, 3), 300},
      {"EXIF without unit", WithExifResolution(MakeJpeg("exif-none", source, "-strip"), 5, 1, 1), 127},
      {"EXIF of another unit", WithExifResolution(ReadAll(Folder() + "/res-150.jpg"), 300, 1, 4), 150},
  };
  for (const Case& c : cases) {
    VImage image = VImage::new_from_buffer(c.bytes.data(), c.bytes.size(), "");
    const double xres = image.xres();
    const int vipsPpi = xres <= 0 || xres == 1.0 ? 72 : static_cast<int>(std::lround(xres * 25.4));
    const int ours = JpegResolution(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(ours, vipsPpi) << c.name;
    EXPECT_EQ(ours, c.ppi) << c.name;
  }
}

}  // namespace
