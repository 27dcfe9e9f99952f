// The recipe a result carries: written into every format that holds text,
// shown by the format's own tools, and read back by --params-from, which
// makes the same image again; a file without one, or with a damaged one,
// refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

// The last field is the seed. The string is also spelled out inside kLines and in expected outputs
// further down, so a change here has to be made there too.
const char* const kParams = "0 0.208 6 9 4242";
// The recipe text of a run with kParams, --scale 2 and --resolution 150. It has no line break at
// its end; comparisons with a tool's printed output add one.
const char* const kLines = "Crazel parameters: 0 0.208 6 9 4242\nCrazel scale: 2\nCrazel resolution: 150";

// Runs the command through the shell and gives back its standard output only. The exit status is
// dropped, so a tool that is not installed shows up as an empty string and fails the caller's
// comparison. Paths are put in unquoted and must hold no spaces.
std::string Command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// A tEXt chunk put in before a PNG's IEND, after its image data, where an
// older page download has it.
std::string WithPngText(const std::string& png, const std::string& keyword, const std::string& text) {
  // The chunk type is part of the body because a PNG's CRC covers type and data, but not the
  // length. A zero byte parts keyword from text; it is built with a count because a "\0" literal
  // would append nothing.
  const std::string body = "tEXt" + keyword + std::string(1, '\0') + text;
  // PNG integers are big-endian. With kParams under "Crazel parameters" the data is 17 + 1 + 16 =
  // 34 bytes, so the length is written as 00 00 00 22.
  auto big = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  // IEND is 12 bytes: a length of zero, the type and the CRC, four each. The file must end with
  // it, with nothing after.
  const size_t end = png.size() - 12;  // IEND
  // The length field counts the data alone, so the four type bytes are taken off.
  return png.substr(0, end) + big(static_cast<uint32_t>(body.size() - 4)) + body + big(crc) + png.substr(end);
}

// Gives each test its own folder with a small input and a reference result made from --params.
// Tests compare later results with that reference byte for byte, so it must be made with the same
// options as the recipes they read back.
class Recipe : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    input = folder + "/in.png";
    MakeTestImage(96, 64, 3).write_to_file(input.c_str());
    reference = folder + "/reference.png";
    // A failed assertion here makes gtest skip the test body, so no test compares against a
    // reference that was not made.
    ToolResult run = RunTool({"-q", "--params", kParams, "--scale", "2", "--resolution", "150", input, reference});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  void TearDown() override { RemoveFolder(folder); }

  // The result of `args` INPUT OUTPUT.
  std::string Result(std::vector<std::string> args, const std::string& name) {
    // The arguments are taken by value because -q goes in front and the two paths at the end. The
    // path is returned as given, with any "[...]" save options still on it.
    const std::string output = folder + "/" + name;
    args.insert(args.begin(), "-q");
    args.insert(args.end(), {input, output});
    const ToolResult run = RunTool(args);
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value. After a failed run the caller goes on and its own comparisons fail too.
    EXPECT_EQ(run.status, 0) << run.err;
    return output;
  }

  std::string folder, input, reference;
};

TEST_F(Recipe, EveryFormatCarriesTheWholeRecipeAsItsOwnToolsShowIt) {
  struct Case {
    const char* name;
    const char* exiftool;  // the tags exiftool shows it as
  };
  // PNG holds the three fields under separate keywords, so three tags are asked for; the other
  // formats hold the lines as one text under one tag.
  const Case cases[] = {{"out.png", "-CrazelParameters -CrazelScale -CrazelResolution"},
                        {"out.jpg", "-Comment"},
                        {"out.tif", "-ImageDescription"},
                        {"out.webp", "-XMP-dc:Description"}};
  const std::vector<std::string> args = {"--params", kParams, "--scale", "2", "--resolution", "150"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = Result(args, c.name);
    // The same command gives the same bytes: nothing of the moment is written.
    EXPECT_TRUE(ReadFileBytes(Result(args, std::string("again-") + c.name)) == ReadFileBytes(output));

    const std::string shown = Command("exiftool -s3 " + std::string(c.exiftool) + " " + output);
    const std::string lines = std::string(kLines) + "\n";
    if (std::string(c.name) == "out.png") {
      EXPECT_EQ(shown, "0 0.208 6 9 4242\n2\n150\n");
      // PNG stores whole pixels per metre: 150 / 0.0254 = 5905.5, rounded to 5906.
      EXPECT_EQ(Command("exiftool -s3 -PixelsPerUnitX -PixelUnits " + output), "5906\nmeters\n");
      const std::string header = Command("vipsheader -a " + output);
      // libvips numbers the text chunks as it reads them, so these names also fix their order:
      // parameters, scale, resolution.
      EXPECT_NE(header.find("png-comment-0-Crazel parameters: 0 0.208 6 9 4242"), std::string::npos) << header;
      EXPECT_NE(header.find("png-comment-1-Crazel scale: 2"), std::string::npos) << header;
      EXPECT_NE(header.find("png-comment-2-Crazel resolution: 150"), std::string::npos) << header;
      // xres() is in pixels per millimetre. The rounded 5906 per metre comes back as 5.906 * 25.4
      // = 150.012, hence the tolerance.
      EXPECT_NEAR(VImage::new_from_file(output.c_str()).xres() * 25.4, 150.0, 0.05);
    } else {
      // exiftool shows the lines' ends as dots.
      std::string dotted = lines;
      // The loop stops before the last character, which is the line break exiftool prints after
      // the value and not part of the recipe.
      for (size_t i = 0; i + 1 < dotted.size(); ++i) dotted[i] = dotted[i] == '\n' ? '.' : dotted[i];
      EXPECT_EQ(shown, dotted);
    }
    if (std::string(c.name) == "out.jpg") {
      // identify keeps the line breaks, so kLines is looked for as it stands.
      EXPECT_NE(Command("identify -verbose " + output).find("comment: " + std::string(kLines)), std::string::npos);
    }
    if (std::string(c.name) == "out.tif") {
      const char* description = nullptr;
      VImage image = VImage::new_from_file(output.c_str());
      // The string belongs to the image, which must stay alive until the comparison. The assertion
      // stops the test while description is still null if the field is missing.
      ASSERT_EQ(vips_image_get_string(image.get_image(), "image-description", &description), 0);
      EXPECT_STREQ(description, kLines);
    }
    // The lossless files hold the pixels of the run the recipe names.
    if (std::string(c.name) == "out.png" || std::string(c.name) == "out.tif") {
      EXPECT_EQ(CountDifferentPixels(Decode(output), Decode(reference)), 0);
    }
  }
}

TEST_F(Recipe, ParamsFromMakesTheSameImageAgainFromEveryFormat) {
  const std::vector<std::string> args = {"--params", kParams, "--scale", "2", "--resolution", "150"};
  for (const char* name : {"out.png", "out.jpg", "out.tif", "out.webp", "out.webp[lossless]"}) {
    SCOPED_TRACE(name);
    const std::string result = Result(args, name);
    // The bracketed part is a libvips save option, not part of the file name, so both webp cases
    // write out.webp. Without a bracket, find gives npos and substr keeps the whole path.
    const std::string file = result.substr(0, result.find('['));
    // The recipe is applied to the original input, not to the file that carries it. That is why
    // even a lossy JPEG can lead back to the reference's exact bytes, with scale and resolution
    // taken from the recipe.
    const std::string again = Result({"--params-from", file}, "again.png");
    EXPECT_TRUE(ReadFileBytes(again) == ReadFileBytes(reference));
    const ToolResult printed = RunTool({"--print-params", "--params-from", file, input});
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, "\"0 0.208 6 9 4242\" --scale 2 --resolution 150\n");
  }
  // The separate options still override the recipe's fields, as they do
  // those of --params.
  const std::string png = Result(args, "out.png");
  const std::vector<std::vector<std::string>> overrides = {
      {"--seed", "7"}, {"--direction", "se"}, {"--spacing", "40"}, {"--scale", "1"}, {"--resolution", "72"}};
  for (const std::vector<std::string>& given : overrides) {
    SCOPED_TRACE(given[0]);
    // Both lists get the same override at the end: one on top of the recipe, the other on top of
    // the options the recipe was made from.
    std::vector<std::string> from = {"--params-from", png}, same = args;
    from.insert(from.end(), given.begin(), given.end());
    // The later of two equal options wins.
    same.insert(same.end(), given.begin(), given.end());
    const std::string overridden = ReadFileBytes(Result(from, "overridden.png"));
    EXPECT_TRUE(overridden == ReadFileBytes(Result(same, "same.png")));
    // Without this, an override ignored on both sides would pass the comparison above.
    EXPECT_FALSE(overridden == ReadFileBytes(reference));
  }
  // A batch reads the recipe once, before its workers start.
  const ToolResult batch = RunTool({"-q", "--params-from", png, "-o", folder + "/batch", input});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_TRUE(ReadFileBytes(folder + "/batch/in.png") == ReadFileBytes(reference));
}

TEST_F(Recipe, AnOlderPageFileWithOnlyTheStringTakesTheCommandLinesDefaults) {
  const std::string plain = folder + "/plain.png", old = folder + "/old.png";
  MakeTestImage(8, 8, 3).write_to_file(plain.c_str());
  // Only the parameter string is put in, with no scale or resolution, so the result must equal
  // that of a run given --params alone.
  WriteFileBytes(old, WithPngText(ReadFileBytes(plain), "Crazel parameters", kParams));
  EXPECT_TRUE(ReadFileBytes(Result({"--params-from", old}, "again.png")) ==
              ReadFileBytes(Result({"--params", kParams}, "same.png")));
}

TEST_F(Recipe, AJpegCommentFollowsTheApplicationSegmentsAndTheExifStays) {
  // Metadata is set on a copy, so the change stays with this image.
  VImage image = MakeTestImage(48, 32, 3).copy();
  // libvips writes this field into the JPEG's Exif block, which gives the output an application
  // segment to keep.
  image.set("exif-ifd0-Artist", "Crazel Tester");
  const std::string camera = folder + "/camera.jpg";
  image.write_to_file(camera.c_str());
  const std::string output = folder + "/out.jpg";
  ASSERT_EQ(RunTool({"-q", "--params", kParams, camera, output}).status, 0);
  const std::string bytes = ReadFileBytes(output);
  // SOI, then the APPn segments (Exif's first), then the comment.
  size_t at = 2;
  bool sawApplication = false;
  // The casts matter: where char is signed, a marker byte such as 0xe1 would be negative and fail
  // the range test. The bound of four covers the marker and the length bytes read in the loop.
  while (at + 4 <= bytes.size() && static_cast<unsigned char>(bytes[at + 1]) >= 0xe0 &&
         static_cast<unsigned char>(bytes[at + 1]) <= 0xef) {
    sawApplication = true;
    // A segment's length is big-endian and counts its own two bytes but not the marker's two.
    // Length bytes 00 10 therefore move on by 2 + 16 = 18.
    at += 2 + ((static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]));
  }
  EXPECT_TRUE(sawApplication);
  ASSERT_LT(at + 4, bytes.size());
  // FF FE is the JPEG comment marker.
  EXPECT_EQ(bytes.substr(at, 2), "\xff\xfe");
  EXPECT_EQ(Command("exiftool -s3 -Artist " + output), "Crazel Tester\n");
  // With -b exiftool prints the raw value, so real line breaks appear and none is added at the
  // end. Neither --scale nor --resolution was given, yet the recipe states both.
  EXPECT_EQ(Command("exiftool -s3 -b -Comment " + output), "Crazel parameters: 0 0.208 6 9 4242\nCrazel scale: 1\n"
                                                           "Crazel resolution: 72");
}

TEST_F(Recipe, NoRecipeADamagedOneOrOneOutOfRangeIsRefused) {
  const std::string plain = folder + "/plain.png";
  MakeTestImage(8, 8, 3).write_to_file(plain.c_str());
  const std::string jpeg = Result({"--params", kParams, "--scale", "2", "--resolution", "150"}, "out.jpg");
  // A damaged comment: the seed field is no number (same length).
  std::string bytes = ReadFileBytes(jpeg);
  const size_t seed = bytes.find("6 9 4242");
  // If the text were not found, seed + 4 would wrap round to 3 and the replacement would overwrite
  // the JPEG's header.
  ASSERT_NE(seed, std::string::npos);
  // "6 9 " is four characters, so the replacement starts at the seed. Keeping the length the same
  // leaves the comment segment's length field valid, and only the recipe is wrong.
  bytes.replace(seed + 4, 4, "42x2");
  const std::string damaged = folder + "/damaged.jpg";
  WriteFileBytes(damaged, bytes);
  // A PNG whose recipe chunk fails its CRC.
  std::string badCrc = WithPngText(ReadFileBytes(plain), "Crazel parameters", kParams);
  // The last 12 bytes are IEND, so the byte before them ends the text chunk's CRC. Flipping one
  // bit is enough to make it mismatch.
  badCrc[badCrc.size() - 13] ^= 1;  // the chunk's last CRC byte
  const std::string crcDamaged = folder + "/crc.png";
  WriteFileBytes(crcDamaged, badCrc);
  // Descriptions written by libvips with fields out of range or missing.
  auto described = [&](const std::string& name, const std::string& text) {
    VImage image = MakeTestImage(8, 8, 3).copy();
    image.set("image-description", text.c_str());
    const std::string path = folder + "/" + name;
    image.write_to_file(path.c_str());
    return path;
  };
  struct Case {
    std::string file;
    const char* message;
  };
  // Each message is a fragment looked for in standard error. The numeric cases sit just outside
  // their ranges: 17 above 16, and 0 below 1.
  const Case cases[] = {
      {plain, "holds no Crazel recipe"},
      {crcDamaged, "its recipe is damaged: a text chunk fails its CRC"},
      {damaged, "its parameter string \"0 0.208 6 9 42x2\": seed 42x2: use a whole number"},
      {described("scale.tif", "Crazel parameters: 0 0.208 6 9 1\nCrazel scale: 17"),
       "its crack scale \"17\": use a whole number in 1..16"},
      {described("resolution.tif", "Crazel parameters: 0 0.208 6 9 1\nCrazel resolution: 0"),
       "its resolution \"0\": use a whole number in 1..100000"},
      {described("spacing.tif", "Crazel parameters: 0 0,2 6 9 1"), "spacing 0,2: use a decimal point"},
      {described("no-string.tif", "Crazel scale: 3"), "it has no \"Crazel parameters\""},
      {described("other.tif", "a holiday photo"), "holds no Crazel recipe"},
      {folder + "/missing.png", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string output = folder + "/refused.png";
    // Each file is tried both for a normal run and with --print-params, which takes no output
    // path. The refusal has to be the same, naming the option and file and printing nothing on
    // standard output.
    for (const bool print : {false, true}) {
      std::vector<std::string> args = {"--params-from", c.file, input};
      if (print) args.insert(args.begin(), "--print-params");
      if (!print) args.push_back(output);
      const ToolResult run = RunTool(args);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_NE(run.err.find("--params-from " + c.file + ": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
    // The cases share one output name, so a file left by one of them would also be seen by those
    // after it.
    EXPECT_EQ(ReadFileBytes(output), "") << "a result was written";
    // A batch refuses it before any worker starts.
    const ToolResult batch = RunTool({"--params-from", c.file, "-o", folder + "/batch", input});
    EXPECT_EQ(batch.status, 2) << batch.err;
    EXPECT_NE(batch.err.find(c.message), std::string::npos) << batch.err;
  }
  // The JPEG's recipe is a good one, so the refusal can only come from giving both options.
  const ToolResult both = RunTool({"--params", kParams, "--params-from", jpeg, input, folder + "/both.png"});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--params and --params-from both give the parameter string"), std::string::npos);
}

TEST_F(Recipe, AKeptXmpPacketKeepsItsFieldsAndTakesTheRecipeAsItsDescription) {
  // The packet has a creator, which must survive, and a description, which the recipe must
  // replace.
  const std::string xmp =
      "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:creator><rdf:Seq><rdf:li>A. Painter</rdf:li></rdf:Seq></dc:creator>"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">the old wall</rdf:li></rdf:Alt></dc:description>"
      "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  VImage image = MakeTestImage(96, 64, 3).copy();
  vips_image_set_blob_copy(image.get_image(), "xmp-data", xmp.data(), xmp.size());
  const std::string withXmp = folder + "/xmp.webp";
  // The save option is added only for writing; withXmp itself stays the plain path for the tool to
  // read.
  image.write_to_file((withXmp + "[lossless]").c_str());
  const std::string output = folder + "/out.webp";
  ASSERT_EQ(RunTool({"-q", "--params", kParams, "--scale", "2", withXmp, output}).status, 0);
  EXPECT_EQ(Command("exiftool -s3 -XMP-dc:Creator " + output), "A. Painter\n");
  const std::string description = Command("exiftool -s3 -XMP-dc:Description " + output);
  EXPECT_EQ(description.find("the old wall"), std::string::npos) << description;
  // The 37 characters are the first line (35), the dot exiftool shows for its line break, and the
  // "C" that starts the next line.
  EXPECT_EQ(description.compare(0, 37, "Crazel parameters: 0 0.208 6 9 4242.C"), 0) << description;
  const ToolResult printed = RunTool({"--print-params", "--params-from", output, withXmp});
  EXPECT_EQ(printed.out, "\"0 0.208 6 9 4242\" --scale 2 --resolution 72\n") << printed.err;
}

TEST_F(Recipe, ASheetCarriesTheRecipeOfTheCellItsCaptionNames) {
  const std::string sheet = folder + "/sheet.png";
  // Run without -q, because the caption naming the cell is read from standard error.
  const ToolResult run = RunTool({"sheet", "--params", kParams, "--scale", "2", input, sheet});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("crazel --params \"0 0.208 6 9 4242\" --scale 2 gives the nw cell"), std::string::npos)
      << run.err;
  EXPECT_EQ(Command("exiftool -s3 -CrazelParameters -CrazelScale -CrazelResolution " + sheet),
            "0 0.208 6 9 4242\n2\n72\n");
  // The recipe from the sheet is applied to the whole input and must give what an ordinary run
  // with the named parameters gives.
  EXPECT_TRUE(ReadFileBytes(Result({"--params-from", sheet}, "cell.png")) ==
              ReadFileBytes(Result({"--params", kParams, "--scale", "2"}, "same.png")));
}

TEST_F(Recipe, TheWholeFramePathCarriesItToo) {
  // Several pages are run on whole frames, not streamed.
  const std::string pages = folder + "/pages.tif";
  VImage page = MakeTestImage(40, 30, 3);
  // Joined one across, the two 40x30 pages form a 40x60 image; page-height then tells libvips to
  // save it as two pages of 30 rows.
  VImage two = VImage::arrayjoin({page, page}, VImage::option()->set("across", 1)).copy();
  two.set("page-height", 30);
  two.write_to_file(pages.c_str());
  for (const char* name : {"pages-out.tif", "pages-out.png"}) {
    SCOPED_TRACE(name);
    const std::string output = folder + "/" + name;
    ASSERT_EQ(RunTool({"-q", "--params", kParams, pages, output}).status, 0);
    const ToolResult printed = RunTool({"--print-params", "--params-from", output, pages});
    EXPECT_EQ(printed.out, "\"0 0.208 6 9 4242\" --scale 1 --resolution 72\n") << printed.err;
  }
}

}  // namespace
