// The same command gives the same bytes: each command runs twice and both
// results are compared byte for byte, in every output format, on the
// one-pass path, the whole-frame paths (an EXIF-turned photo, every page of
// a TIFF), into a file and into a pipe, and for a batch and a sheet.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

class SameBytes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = MakeTempFolder();
    MakeTestImage(83, 59, 3).write_to_file(At("rgb.png").c_str());
    MakeTestImage(83, 59, 1).write_to_file(At("grey.png").c_str());
    // A photo stored on its side: turned upright, on whole frames.
    VImage turned = MakeTestImage(83, 59, 3).copy();
    turned.set("orientation", 6);
    turned.write_to_file(At("turned.jpg").c_str());
    // Two pages: a TIFF or WebP OUTPUT takes both, on whole frames.
    VImage pages = VImage::arrayjoin({MakeTestImage(83, 59, 3), MakeTestImage(83, 59, 3).invert()},
                                     VImage::option()->set("across", 1));
    pages.set("page-height", 59);
    pages.write_to_file(At("pages.tif").c_str());
  }
  static void TearDownTestSuite() { RemoveFolder(folder); }
  static std::string At(const std::string& name) { return folder + "/" + name; }
  static std::string folder;
};

std::string SameBytes::folder;

// What the tool writes into a pipe on its standard output.
std::string RunIntoPipe(const std::vector<std::string>& args) {
  std::string command = std::string(ToolPath()) + " -q";
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string bytes;
  char buffer[65536];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.append(buffer, got);
  return pclose(pipe) == 0 ? bytes : "";
}

const char* const kExtensions[] = {"png", "jpg", "tif", "webp", "ppm", "pgm"};

TEST_F(SameBytes, EveryFormatAndPathTwice) {
  for (const char* input : {"rgb.png", "grey.png", "turned.jpg", "pages.tif"}) {
    for (const char* extension : kExtensions) {
      SCOPED_TRACE(std::string(input) + " to " + extension);
      // No seed given: the picture's own is part of the command.
      std::string files[2], piped[2];
      for (int run = 0; run < 2; ++run) {
        const std::string output = At("run" + std::to_string(run) + "." + extension);
        const ToolResult result = RunTool({"-q", "--direction", "sw", At(input), output});
        ASSERT_EQ(result.status, 0) << result.err;
        files[run] = ReadFileBytes(output);
        piped[run] = RunIntoPipe({"--direction", "sw", "--format", extension, At(input), "-"});
      }
      ASSERT_FALSE(files[0].empty());
      EXPECT_TRUE(files[0] == files[1]) << "two runs wrote other bytes";
      EXPECT_FALSE(piped[0].empty()) << "nothing came through the pipe";
      EXPECT_TRUE(piped[0] == piped[1]) << "two runs into a pipe wrote other bytes";
      if (std::string(extension) == "ppm" || std::string(extension) == "pgm") {
        // The sizes straight after the magic: no comment (libvips' holds the time).
        ASSERT_GT(files[0].size(), 4u);
        EXPECT_EQ(files[0][0], 'P');
        EXPECT_TRUE(files[0][3] >= '0' && files[0][3] <= '9') << files[0].substr(0, 24);
      }
    }
  }
}

TEST_F(SameBytes, BatchAndSheetTwice) {
  std::string batch[2], sheet[2];
  for (int run = 0; run < 2; ++run) {
    const std::string made = At("batch" + std::to_string(run));
    const ToolResult batched = RunTool({"-q", "--format", "ppm", "-o", made, At("rgb.png"), At("turned.jpg")});
    ASSERT_EQ(batched.status, 0) << batched.err;
    batch[run] = ReadFileBytes(made + "/rgb.ppm") + ReadFileBytes(made + "/turned.ppm");
    const std::string sheetFile = At("sheet" + std::to_string(run) + ".ppm");
    const ToolResult sheeted = RunTool({"sheet", "-q", At("rgb.png"), sheetFile});
    ASSERT_EQ(sheeted.status, 0) << sheeted.err;
    sheet[run] = ReadFileBytes(sheetFile);
  }
  ASSERT_FALSE(batch[0].empty());
  EXPECT_TRUE(batch[0] == batch[1]);
  ASSERT_FALSE(sheet[0].empty());
  EXPECT_TRUE(sheet[0] == sheet[1]);
}

}  // namespace
