// The tool's output pixels are those of FXApplyEffect on the same frame and
// parameter string; alpha and metadata pass through untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees another's files. TearDown
// also runs after a failed ASSERT, which removes the folder then too.
class ModuleAgreement : public ::testing::Test {
 protected:
  void SetUp() override { folder = MakeTempFolder(); }
  void TearDown() override { RemoveFolder(folder); }
  std::string folder;
};

// One run of the tool. For cmyk the four bands are all colour; otherwise an even band count means
// the last band is alpha.
struct AgreementCase {
  const char* name;
  int bands;  // of the file: colour plus maybe alpha
  bool cmyk;
  const char* input;   // file name, its extension picks the format
  const char* output;
  const char* params;
  // Written into the input file and passed to the module. The tool gets no --resolution here, so
  // it has to find the value in the file.
  int ppi;
  bool withProfile;
};

// The fields of params are direction, spacing in inches, depth, brightness and seed. Spacing
// depends on ppi: 0.278 at 150 ppi is 41.7, about 42 px.
const AgreementCase kCases[] = {
    {"grey", 1, false, "grey.png", "grey-out.png", "2 0.208 6 9 12345", 72, false},
    {"grey with alpha", 2, false, "ga.png", "ga-out.tif", "0 0.111 10 0 7", 72, false},
    {"rgb", 3, false, "rgb.png", "rgb-out.png", "4 0.278 3 5 -99", 150, true},
    {"rgba", 4, false, "rgba.png", "rgba-out.png", "7 1.389 8 10 2024", 72, false},
    {"cmyk tiff", 4, true, "cmyk.tif", "cmyk-out.tif", "1 0.056 6 9 1", 72, true},
    {"jpeg in, png out", 3, false, "photo.jpg", "photo-out.png", "5 0.500 6 2 31337", 96, false},
    {"webp in, ppm out", 3, false, "web.webp", "web-out.ppm", "6 0.200 7 9 5", 72, false},
};

VImage CaseImage(const AgreementCase& c) {
  // The CMYK case starts from three bands because the transform below makes four of them.
  VImage image = MakeTestImage(97, 61, c.cmyk ? 3 : c.bands);
  if (c.cmyk) {
    // Through the CMYK profile libvips carries, which then rides along.
    image = image.icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"));
  } else if (c.withProfile) {
    // The colours go from sRGB to sRGB; the step is there to attach a profile to the image, which
    // the profile test looks for later.
    image = image.icc_transform("srgb", VImage::option()->set("input_profile", "srgb"));
  }
  // libvips counts resolution in pixels per millimetre, hence the division by 25.4: 150 ppi
  // becomes about 5.906.
  return image.cast(VIPS_FORMAT_UCHAR).copy(
      VImage::option()->set("xres", c.ppi / 25.4)->set("yres", c.ppi / 25.4));
}

TEST_F(ModuleAgreement, OutputPixelsAreTheModulesForTheSameFrameAndString) {
  for (const AgreementCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string input = folder + "/" + c.input;
    const std::string output = folder + "/" + c.output;
    VImage image = CaseImage(c);
    // libvips saves WebP lossy unless told otherwise. The JPEG case stays lossy, which does no
    // harm, as the expected pixels start from the decoded file and not from the image in memory.
    if (std::string(c.input).find(".webp") != std::string::npos) {
      image.write_to_file(input.c_str(), VImage::option()->set("lossless", true));
    } else {
      image.write_to_file(input.c_str());
    }
    // Scale 1 is fixed because ModuleResult is called without a scale below; the default, auto,
    // may take a larger one for a bigger image.
    const ToolResult run = RunTool({"--scale", "1", "--params", c.params, input, output});
    ASSERT_EQ(run.status, 0) << run.err;
    // The string has to appear on standard error in quotes, exactly as it was passed.
    EXPECT_NE(run.err.find(std::string("\"") + c.params + "\""), std::string::npos) << run.err;

    const Pixels source = Decode(input);  // what the tool read, lossy formats included
    // Grey with or without alpha gives 1, RGB and RGBA give 3, CMYK gives 4. The cmyk flag is
    // needed because RGBA and CMYK both have four bands.
    const int colourBands = c.cmyk ? 4 : (c.bands <= 2 ? 1 : 3);
    const Pixels expected = ModuleResult(Bands(source, 0, colourBands), c.params, c.ppi);
    // An empty result is how a failed module call shows up; it must stop the test before pixels
    // are compared.
    ASSERT_FALSE(expected.bytes.empty()) << "FXApplyEffect failed";
    const Pixels written = Decode(output);
    // Fatal, since the Bands calls below pick bands of the written image by the source's layout.
    ASSERT_EQ(written.bands, source.bands);
    EXPECT_EQ(CountDifferentPixels(Bands(written, 0, colourBands), expected), 0);
    // The effect changed the image at all (so the comparison means something).
    EXPECT_GT(CountDifferentPixels(Bands(source, 0, colourBands), expected), source.width * source.height / 2);
    // For RGBA this compares band 3 alone. CMYK has 4 bands and 4 colour bands, so it is skipped.
    if (source.bands > colourBands) {
      EXPECT_EQ(CountDifferentPixels(Bands(written, colourBands, 1), Bands(source, colourBands, 1)), 0)
          << "alpha changed";
    }
  }
}

TEST_F(ModuleAgreement, ResolutionAndProfileAreKept) {
  for (const AgreementCase& c : kCases) {
    if (!c.withProfile) continue;
    SCOPED_TRACE(c.name);
    const std::string input = folder + "/" + c.input;
    const std::string output = folder + "/" + c.output;
    CaseImage(c).write_to_file(input.c_str());
    ASSERT_EQ(RunTool({"-q", "--scale", "1", "--params", c.params, input, output}).status, 0);
    // The output is held against the input as read back, so rounding done when the input was
    // stored does not count as a difference.
    VImage in = VImage::new_from_file(input.c_str());
    VImage out = VImage::new_from_file(output.c_str());
    // The tolerance is in pixels per millimetre: 0.01 is about a quarter of a ppi.
    EXPECT_NEAR(out.xres(), in.xres(), 0.01);
    EXPECT_NEAR(out.yres(), in.yres(), 0.01);
    EXPECT_EQ(out.interpretation(), in.interpretation());
    // get_typeof gives 0 for a missing field, whereas get_blob would throw.
    ASSERT_TRUE(out.get_typeof("icc-profile-data"));
    size_t inLength = 0, outLength = 0;
    const void* inProfile = in.get_blob("icc-profile-data", &inLength);
    const void* outProfile = out.get_blob("icc-profile-data", &outLength);
    // Equal lengths must be certain first, or memcmp could read past the end of the shorter
    // profile.
    ASSERT_EQ(outLength, inLength);
    EXPECT_EQ(std::memcmp(inProfile, outProfile, inLength), 0);
  }
}

TEST_F(ModuleAgreement, ExifIsKept) {
  const std::string input = folder + "/camera.jpg";
  const std::string output = folder + "/camera-out.jpg";
  // The copy gives the image a header of its own, so setting the field does not touch one that is
  // shared.
  VImage image = MakeTestImage(48, 32, 3).copy();
  image.set("exif-ifd0-Artist", "Crazel Tester");
  image.write_to_file(input.c_str());
  // Shows that the input really carries EXIF; without it the checks on the output would say
  // nothing about the tool.
  ASSERT_TRUE(VImage::new_from_file(input.c_str()).get_typeof("exif-data"));
  ASSERT_EQ(RunTool({"-q", input, output}).status, 0);
  VImage out = VImage::new_from_file(output.c_str());
  ASSERT_TRUE(out.get_typeof("exif-ifd0-Artist"));
  // A search and not a comparison, because libvips adds the type and length of the field after its
  // value.
  EXPECT_NE(std::string(out.get_string("exif-ifd0-Artist")).find("Crazel Tester"), std::string::npos);
}

TEST_F(ModuleAgreement, SixteenBitInputIsLitAsItsHighBytesWithANotice) {
  const std::string input = folder + "/deep.png";
  const std::string output = folder + "/deep-out.png";
  // The added 100 makes the low bytes matter: a sample of 100 becomes 25800, which is 100 * 256 +
  // 200. Taking the high byte gives 100, rounding to the nearest would give 101. The arithmetic
  // leaves the integer format, so a second cast brings it back.
  VImage deep = (MakeTestImage(40, 30, 3).cast(VIPS_FORMAT_USHORT) * 257 + 100)
                    .cast(VIPS_FORMAT_USHORT)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
  deep.write_to_file(input.c_str());
  const ToolResult run = RunTool({"--scale", "1", "--params", "2 0.208 6 9 3", input, output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("16-bit samples converted to 8 bits"), std::string::npos) << run.err;
  // The expected input is made from the stored file by a shift, independently of the tool's own
  // conversion.
  const Pixels high = ToPixels((VImage::new_from_file(input.c_str()) >> 8).cast(VIPS_FORMAT_UCHAR));
  const Pixels expected = ModuleResult(high, "2 0.208 6 9 3", 72);
  const Pixels written = Decode(output);
  EXPECT_EQ(written.bands, 3);
  EXPECT_EQ(CountDifferentPixels(written, expected), 0);
}

}  // namespace
