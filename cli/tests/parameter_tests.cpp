// Separate options and --params agree, the string printed is the string
// used, --rect limits the effect, and the file's resolution scales the
// spacing as the module's reading does.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "parms/parms.h"

using vips::VImage;

namespace {

// What --print-params prints for a string, a crack scale and a resolution.
std::string Printed(const std::string& text, const std::string& scale = "1", int resolution = 72) {
  // The whole line, newline included, because callers compare standard output exactly. The text is
  // put in unchanged, so any runs of spaces in it are expected back as well.
  return "\"" + text + "\" --scale " + scale + " --resolution " + std::to_string(resolution) + "\n";
}

// Gives each test an 80 x 56 RGB picture at input and its decoded pixels in source. Expected
// results are computed from source, so they start from what the tool reads. The folder holds just
// this one file at first, which the tests that count files rely on.
class Parameters : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    input = folder + "/in.png";
    MakeTestImage(80, 56, 3).write_to_file(input.c_str());
    source = Decode(input);
  }
  void TearDown() override { RemoveFolder(folder); }

  // Takes the arguments by value, since it puts --print-params before them and the input after
  // them. The checks inside are EXPECTs, so the output is returned even if one fails.
  std::string PrintedParams(std::vector<std::string> args) {
    args.insert(args.begin(), "--print-params");
    args.push_back(input);
    const ToolResult run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The string once, on standard output; standard error says what it holds.
    EXPECT_EQ(run.err.find(run.out.substr(0, run.out.find('\n'))), std::string::npos) << run.err;
    // The note on standard error describes the fields in words, while the string itself stays on
    // standard output, where a script can take it alone.
    EXPECT_NE(run.err.find("the string holds direction "), std::string::npos) << run.err;
    return run.out;
  }

  std::string folder;
  std::string input;
  Pixels source;
};

TEST_F(Parameters, SeparateOptionsGiveTheStringOfParams) {
  struct Case {
    std::vector<std::string> options;
    std::string printed;
  };
  // Pixels become inches at 72 ppi with three decimals: 24 / 72 is 0.333, 4 / 72 is 0.056, 100 /
  // 72 is 1.389. Directions may be numbers or compass names in either case, with nw as 0, e as 4
  // and s as 6. The last case keeps its three spaces, which a string rebuilt from parsed fields
  // would lose.
  const Case cases[] = {
      {{"--direction", "nw", "--spacing", "24", "--depth", "3", "--brightness", "5", "--seed", "7"}, Printed("0 0.333 3 5 7")},
      {{"--direction", "7", "--spacing", "4", "--depth", "0", "--brightness", "10", "--seed", "-1"}, Printed("7 0.056 0 10 -1")},
      {{"--direction", "S", "--spacing=100", "--depth", "10", "--brightness", "0", "--seed", "2147483647"},
       Printed("6 1.389 10 0 2147483647")},
      // Separate options replace single fields of --params.
      {{"--params", "0 0.333 3 5 7", "--direction", "e", "--seed", "8"}, Printed("4 0.333 3 5 8")},
      {{"--params", "0 0.333 3 5 7", "--spacing", "15"}, Printed("0 0.208 3 5 7")},
      // --params alone is used exactly as written.
      {{"--params", "1   0.5 2 2 2"}, Printed("1   0.5 2 2 2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    EXPECT_EQ(PrintedParams(c.options), c.printed);
  }
  // The same image either way, and nothing written by --print-params.
  EXPECT_EQ(FolderSnapshot(folder).size(), 1u);
  // Runs the first case both ways to the end, as equal strings alone would not show that the image
  // is the same.
  const std::string a = folder + "/a.png", b = folder + "/b.png";
  ASSERT_EQ(RunTool({"-q", "--direction", "nw", "--spacing", "24", "--depth", "3", "--brightness", "5", "--seed", "7",
                     input, a})
                .status,
            0);
  ASSERT_EQ(RunTool({"-q", "--params", "0 0.333 3 5 7", input, b}).status, 0);
  EXPECT_EQ(CountDifferentPixels(Decode(a), Decode(b)), 0);
}

// The seed a run takes when none is given: the picture's own.
int32_t SeedOf(const Pixels& colour) {
  // The last argument is the length of a row in bytes. Pixels are packed without gaps, so for the
  // 80 px RGB picture it is 240.
  return PictureSeed(colour.width, colour.height, colour.bands, colour.bytes.data(), colour.width * colour.bands);
}

TEST_F(Parameters, DefaultsAreTheModulesWithTheSeedFromThePicture) {
  // 0.208 inches is the default spacing of 15 px at 72 ppi, rounded to three decimals.
  const std::string expected = Printed("2 0.208 6 9 " + std::to_string(SeedOf(source)));
  // Run twice on purpose: a seed from the clock or a random source could differ between the runs.
  EXPECT_EQ(PrintedParams({}), expected);
  EXPECT_EQ(PrintedParams({}), expected);

  // The same command gives the same image; another direction the same
  // cracks (the same seed), lit from elsewhere.
  const std::string first = folder + "/first.png", again = folder + "/again.png", nw = folder + "/nw.png";
  ASSERT_EQ(RunTool({"-q", input, first}).status, 0);
  ASSERT_EQ(RunTool({"-q", input, again}).status, 0);
  // Equal bytes and not just equal pixels, so nothing that changes from run to run may enter the
  // file.
  EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(again));
  const ToolResult fromNw = RunTool({"--direction", "nw", input, nw});
  ASSERT_EQ(fromNw.status, 0) << fromNw.err;
  const std::string seed = std::to_string(SeedOf(source));
  // The seed is the one from the picture although the direction was given: setting one field does
  // not disturb the default of another.
  EXPECT_NE(fromNw.err.find("parameters \"0 0.208 6 9 " + seed + "\""), std::string::npos) << fromNw.err;
  EXPECT_EQ(CountDifferentPixels(Decode(first), ModuleResult(source, ("2 0.208 6 9 " + seed).c_str(), 72)), 0);
  EXPECT_EQ(CountDifferentPixels(Decode(nw), ModuleResult(source, ("0 0.208 6 9 " + seed).c_str(), 72)), 0);

  // Another picture, even one that differs in a single byte of its first
  // rows, gets other cracks; a picture with an alpha channel hashes its
  // colour only.
  Pixels changed = source;
  // Flips the lowest bit of the third band of the second pixel in the top row, the smallest change
  // a picture can have.
  changed.bytes[5] ^= 1;
  const std::string other = folder + "/other.png";
  // Reads changed in place, without a copy. PNG is lossless, so the flipped bit reaches the tool.
  VImage::new_from_memory(changed.bytes.data(), changed.bytes.size(), changed.width, changed.height, 3,
                          VIPS_FORMAT_UCHAR)
      .write_to_file(other.c_str());
  EXPECT_NE(SeedOf(changed), SeedOf(source));
  EXPECT_EQ(RunTool({"--print-params", other}).out, Printed("2 0.208 6 9 " + std::to_string(SeedOf(changed))));
  const std::string withAlpha = folder + "/alpha.png";
  MakeTestImage(80, 56, 4).write_to_file(withAlpha.c_str());
  // Drops alpha before hashing, as the tool is expected to do.
  const Pixels colour = Bands(Decode(withAlpha), 0, 3);
  EXPECT_EQ(RunTool({"--print-params", withAlpha}).out, Printed("2 0.208 6 9 " + std::to_string(SeedOf(colour))));

  // --seed and --params still choose; without a picture the clock does.
  EXPECT_EQ(PrintedParams({"--seed", "5"}), Printed("2 0.208 6 9 5"));
  // The time is taken before and after the run, so the seed has to lie between the two however
  // long the run takes.
  const long before = static_cast<long>(std::time(nullptr));
  const ToolResult clock = RunTool({"--print-params", "--resolution", "72"});
  const long after = static_cast<long>(std::time(nullptr));
  // Without an image the crack scale auto has nothing to pick from yet.
  ASSERT_EQ(clock.out.compare(0, 13, "\"2 0.208 6 9 "), 0) << clock.out;
  // The opening quote and the four fields with their spaces take 13 characters, so the seed starts
  // at index 13; stol stops at the closing quote.
  EXPECT_GE(std::stol(clock.out.substr(13)), before);
  EXPECT_LE(std::stol(clock.out.substr(13)), after);
  // The search starts at index 1 to skip the opening quote and find the closing one; from there on
  // the text is fixed.
  EXPECT_EQ(clock.out.substr(clock.out.find('"', 1)), "\" --scale auto --resolution 72\n");
}

TEST_F(Parameters, CrackScaleOneIsTodaysRunAndAutoReportsTheScaleItTook) {
  const char* params = "2 0.208 6 9 7";
  const std::string plain = folder + "/plain.png", one = folder + "/one.png", three = folder + "/three.png";
  // Given without --scale: for a picture this small auto settles on 1, which the byte comparison
  // with the explicit run below depends on.
  ASSERT_EQ(RunTool({"-q", "--params", params, input, plain}).status, 0);
  ToolResult run = RunTool({"--params", params, "--scale", "1", input, one});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("parameters \"2 0.208 6 9 7\" --scale 1 (direction ne"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(one), ReadFileBytes(plain));
  EXPECT_EQ(CountDifferentPixels(Decode(one), ModuleResult(source, params, 72)), 0);
  ASSERT_EQ(RunTool({"-q", "--params", params, "--scale=3", input, three}).status, 0);
  EXPECT_EQ(CountDifferentPixels(Decode(three), ModuleResultAtScale(source, params, 72, 3)), 0);
  // Makes sure that scale 3 changes the picture, so the two comparisons above really tell the
  // scales apart.
  EXPECT_GT(CountDifferentPixels(Decode(three), Decode(one)), 0);

  // A wide image: the default is auto, which takes 2 here and says so, as
  // --scale auto does; --scale 1 is still the module's own run.
  const std::string wide = folder + "/wide.png", wideOut = folder + "/wide-out.png";
  const std::string wideAuto = folder + "/wide-auto.png", wideOne = folder + "/wide-one.png";
  // Wide but only 40 rows high, which is enough for auto to go up to 2 while the run stays quick.
  MakeTestImage(2500, 40, 3).write_to_file(wide.c_str());
  run = RunTool({"--params", params, wide, wideOut});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("parameters \"2 0.208 6 9 7\" --scale 2 ("), std::string::npos) << run.err;
  // With a scale chosen to suit the size, the notice that the cracks would hardly show must not
  // appear.
  EXPECT_EQ(run.err.find("hardly show"), std::string::npos) << run.err;
  EXPECT_EQ(CountDifferentPixels(Decode(wideOut), ModuleResultAtScale(Decode(wide), params, 72, 2)), 0);
  run = RunTool({"--params", params, "--scale", "auto", wide, wideAuto});
  ASSERT_EQ(run.status, 0) << run.err;
  // Naming auto and leaving the option out have to give the same file, byte for byte.
  EXPECT_EQ(ReadFileBytes(wideAuto), ReadFileBytes(wideOut));
  ASSERT_EQ(RunTool({"-q", "--params", params, "--scale", "1", wide, wideOne}).status, 0);
  EXPECT_EQ(CountDifferentPixels(Decode(wideOne), ModuleResult(Decode(wide), params, 72)), 0);
  // With -q even the scale that auto picked goes unreported.
  EXPECT_EQ(RunTool({"-q", "--params", params, wide, wideOut}).err, "");

  // 0 and 17 lie just outside the range on either side; the others are not whole numbers. Status 2
  // is the one these tests expect for a refused command line.
  for (const char* bad : {"0", "17", "x", "", "2.5"}) {
    run = RunTool({"--scale", bad, input, folder + "/bad.png"});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_NE(run.err.find("use a whole number in 1..16, or auto"), std::string::npos) << run.err;
  }
}

TEST_F(Parameters, ParamsAreReadAsTheModuleReadsThemAndShownAsRead) {
  struct Case {
    const char* params;
    const char* described;
    bool spacingKept;  // the string's spacing lies outside 4..100 px: the note says what is used
  };
  // 1.389 * 72 is 100.008, which still counts as 100 px and brings no note. 0.01 inches is 0.72 px
  // and is raised to 4; 5 inches is 360 px and is lowered to 100. The second case has stray spaces
  // and the smallest seed 32 bits can hold.
  const Case cases[] = {
      {"0 0.056 0 0 0", "(direction nw, spacing 4 px at 72 ppi, depth 0, brightness 0, seed 0)", false},
      {"  2   0.208 10 10 -2147483648 ", "(direction ne, spacing 15 px at 72 ppi, depth 10, brightness 10, seed -2147483648)",
       false},
      {"7 1.389 6 9 2147483647", "(direction se, spacing 100 px at 72 ppi, depth 6, brightness 9, seed 2147483647)",
       false},
      {"3 0.01 4 4 4", "(direction w, spacing 4 px at 72 ppi, depth 4, brightness 4, seed 4)", true},
      {"3 5 4 4 4", "(direction w, spacing 100 px at 72 ppi, depth 4, brightness 4, seed 4)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string output = folder + "/out.png";
    const ToolResult run = RunTool({"--scale", "1", "--params", c.params, input, output});
    ASSERT_EQ(run.status, 0) << run.err;
    // The string is repeated as written, even where the spacing used differs; the description
    // after it gives the value in use.
    EXPECT_NE(run.err.find(std::string("parameters \"") + c.params + "\" --scale 1 " + c.described), std::string::npos)
        << run.err;
    // Compares two truth values, so the note must be there in the marked cases and absent in the
    // others.
    EXPECT_EQ(run.err.find("outside 4..100 px: used as") != std::string::npos, c.spacingKept) << run.err;
    // The module gets the unclamped string and applies its own limits, so the tool's limits are
    // held against the module's.
    const Pixels expected = ModuleResult(source, c.params, 72);
    ASSERT_FALSE(expected.bytes.empty());
    EXPECT_EQ(CountDifferentPixels(Decode(output), expected), 0);
  }
}

TEST_F(Parameters, ParamsThatTheSeparateOptionsWouldRefuseAreRefused) {
  struct Case {
    const char* params;
    const char* message;
  };
  // Messages are matched as parts of the output, so some cases give only the telling piece. A tab
  // does not separate fields: in the case with one, the first field is 2, tab, 0.2, which leaves
  // five fields and a bad direction, not a wrong count.
  const Case cases[] = {
      {"a b c d e", "--params \"a b c d e\": direction a: use a whole number in 0..7"},
      {"9 0.2 6 9 3", "direction 9: use a whole number in 0..7"},
      {"-1 0.2 6 9 3", "direction -1: use a whole number in 0..7"},
      {"+2 0.2 6 9 3", "direction +2: use a whole number in 0..7"},
      {"2 abc 6 9 3", "spacing abc: use inches above 0, such as 0.208"},
      {"2 0,156 6 9 3", "--params \"2 0,156 6 9 3\": spacing 0,156: use a decimal point, as in 0.156"},
      {"2 0 6 9 3", "spacing 0: use inches above 0"},
      {"2 -0.2 6 9 3", "spacing -0.2: use inches above 0"},
      {"2 1e9 6 9 3", "spacing 1e9: use inches above 0"},
      {"2 0.2. 6 9 3", "spacing 0.2.: use inches above 0"},
      {"2 0.2 11 9 3", "depth 11: use a whole number in 0..10"},
      {"2 0.2 6.5 9 3", "depth 6.5: use a whole number in 0..10"},
      {"2 0.2 6 99 3", "brightness 99: use a whole number in 0..10"},
      {"2 0.2 6 9 2147483648", "seed 2147483648: use a whole number in -2147483648..2147483647"},
      {"2 0.2 6 9 x", "seed x: use a whole number in"},
      {"2\t0.2 6 9 3 4", "direction 2\\x090.2: use a whole number in 0..7"},  // shown escaped
      {"2 0.2 6 9", "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 4"},
      {"2 0.2 6 9 3 1", "got 6"},
      {"", "got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Both modes have to refuse: printing must not hand out a string that a real run would reject.
    for (const bool printOnly : {false, true}) {
      std::vector<std::string> args = {"--params", c.params, input};
      if (printOnly) args.insert(args.begin(), "--print-params");
      if (!printOnly) args.push_back(folder + "/out.png");
      const ToolResult run = RunTool(args);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      // Nothing may reach standard output, so a script that captures the string gets none after an
      // error.
      EXPECT_EQ(run.out, "");
    }
  }
  EXPECT_EQ(FolderSnapshot(folder).size(), 1u) << "a file was written";
}

TEST_F(Parameters, RectLimitsTheEffect) {
  struct Case {
    const char* rect;
    HostRect expected;
    bool clipped;
  };
  // Two notations are read: X,Y,W,H and WxH+X+Y, where a missing offset means the top left corner.
  // Edges are inclusive: 2x3 ends at column 1 and row 2. 60,40,100,100 would end at 159 and 139
  // and is cut to 79 and 55, with a notice.
  const Case cases[] = {
      {"10,8,30,20", {10, 8, 39, 27}, false},
      {"0,0,1,1", {0, 0, 0, 0}, false},
      {"60,40,100,100", {60, 40, 79, 55}, true},
      {"30x20+10+8", {10, 8, 39, 27}, false},
      {"2x3", {0, 0, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect);
    const std::string output = folder + "/rect.png";
    const ToolResult run = RunTool({"--scale", "1", "--params", "2 0.208 6 9 77", "--rect", c.rect, input, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("clipped") != std::string::npos, c.clipped) << run.err;
    const Pixels written = Decode(output);
    const Pixels expected = ModuleResult(source, "2 0.208 6 9 77", 72, c.expected);
    EXPECT_EQ(CountDifferentPixels(written, expected), 0);
    // Checks the pixels outside the rectangle against the input directly, so this part does not
    // rely on the module's result.
    for (int y = 0; y < source.height; ++y) {
      for (int x = 0; x < source.width; ++x) {
        const bool inside = x >= c.expected.left && x <= c.expected.right && y >= c.expected.top &&
                            y <= c.expected.bottom;
        if (inside) continue;
        ASSERT_EQ(written.at(x, y, 0), source.at(x, y, 0)) << x << "," << y;
      }
    }
  }
  // The image has columns 0 to 79, so a rectangle starting at 80 has nothing left after clipping.
  // That is an error and not an empty run.
  const ToolResult outside = RunTool({"--rect", "80,0,5,5", input, folder + "/none.png"});
  EXPECT_EQ(outside.status, 2);
  EXPECT_NE(outside.err.find("lies outside the 80 x 56 image"), std::string::npos) << outside.err;
  EXPECT_EQ(FolderSnapshot(folder).count("none.png"), 0u);
}

TEST_F(Parameters, FileResolutionScalesTheSpacingAsTheModuleReads) {
  const std::string fine = folder + "/fine.png";
  // Stripped: libvips on spng (Debian 13) writes an eXIf chunk with the
  // resolution, which would win over the pHYs whose unit is changed below.
  VImage::new_from_file(input.c_str())
      .copy(VImage::option()->set("xres", 144 / 25.4)->set("yres", 144 / 25.4))
      .write_to_file((fine + "[strip]").c_str());
  const std::string params = "2 0.208 6 9 5";
  const std::string output = folder + "/fine-out.png";

  ToolResult run = RunTool({"--scale", "1", "--params", params, fine, output});
  ASSERT_EQ(run.status, 0) << run.err;
  // The string is in inches, so the file's resolution sets the pixels: 0.208 * 144 is 29.95, used
  // as 30, where 72 ppi gives 15.
  EXPECT_NE(run.err.find("spacing 30 px at 144 ppi"), std::string::npos) << run.err;
  const Pixels at144 = ModuleResult(source, params.c_str(), 144);
  const Pixels at72 = ModuleResult(source, params.c_str(), 72);
  EXPECT_EQ(CountDifferentPixels(Decode(output), at144), 0);
  // If both resolutions gave the same picture, the comparison above and the one with --resolution
  // below would prove nothing.
  EXPECT_GT(CountDifferentPixels(at144, at72), 0);

  // --resolution wins over the file's.
  run = RunTool({"--params", params, "--resolution", "72", fine, output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountDifferentPixels(Decode(output), at72), 0);

  // PPM has no resolution: 72.
  const std::string ppm = folder + "/plain.ppm";
  VImage::new_from_file(fine.c_str()).write_to_file(ppm.c_str());
  // The same 15 px come out as different strings: 15 / 72 is 0.208 inches, 15 / 144 is 0.104.
  EXPECT_EQ(RunTool({"--print-params", "--spacing", "15", "--seed", "1", ppm}).out, Printed("2 0.208 6 9 1"));
  EXPECT_EQ(RunTool({"--print-params", "--spacing", "15", "--seed", "1", fine}).out, Printed("2 0.104 6 9 1", "1", 144));

  // A pHYs in no unit is an aspect ratio, no resolution: 72, where libvips
  // reads pixels per millimetre (on libpng) or per metre (on spng); an
  // unknown unit likewise. Stdin too.
  const std::string metres = ReadFileBytes(fine);
  // The position of the chunk's type. Nine data bytes follow it: four for each axis and one for
  // the unit, so the unit is at phys + 12 and the checksum starts at phys + 13.
  const size_t phys = metres.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  // In PNG 0 means no unit and 1 means metres; 2 is not defined and plays the unknown unit.
  for (const char unit : {'\0', '\2'}) {
    std::string bytes = metres;
    bytes[phys + 12] = unit;
    // PNG's CRC-32 over the 4 type bytes and 9 data bytes. It has to be computed again after the
    // unit changes, or a decoder would see a damaged chunk.
    uint32_t crc = 0xffffffffu;
    for (size_t i = phys; i < phys + 13; ++i) {
      crc ^= static_cast<unsigned char>(bytes[i]);
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    crc ^= 0xffffffffu;
    // PNG stores the checksum with its highest byte first: the shifts are 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) bytes[phys + 13 + i] = static_cast<char>(crc >> (24 - 8 * i));
    const std::string aspect = folder + "/aspect.png";
    WriteFileBytes(aspect, bytes);
    EXPECT_EQ(RunTool({"--print-params", "--spacing", "15", "--seed", "1", aspect}).out, Printed("2 0.208 6 9 1"));
    run = RunTool({"--params", params, aspect, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("at 72 ppi"), std::string::npos) << run.err;
    // The output has to carry the 72 ppi the run used, not the ratio read from the input as if it
    // were a resolution.
    EXPECT_NEAR(VImage::new_from_file(output.c_str()).xres() * 25.4, 72, 0.1);
    // Standard input has no path to open a second time, so the unit must be found in the piped
    // bytes as well.
    const ToolResult piped = RunToolWithStdin({"--print-params", "--spacing", "15", "--seed", "1", "-"}, aspect);
    EXPECT_EQ(piped.out, Printed("2 0.208 6 9 1")) << piped.err;
  }

  // Three decimals of inches can't carry 15 px at 1200 ppi: the run uses
  // what the string gives, and says so.
  run = RunTool({"--print-params", "--resolution", "1200", "--spacing", "15", "--seed", "1"});
  // 15 / 1200 is 0.0125 and is written as 0.013; read back, 0.013 * 1200 is 15.6, used as 16 px.
  // With no image given the scale stays auto.
  EXPECT_EQ(run.out, Printed("2 0.013 6 9 1", "auto", 1200));
  EXPECT_NE(run.err.find("spacing 16 px at 1200 ppi"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("holds spacing 15 as 16 px"), std::string::npos) << run.err;
}

}  // namespace
