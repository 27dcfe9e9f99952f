// Batch mode: every readable file written as a single run writes it, the
// unreadable one named; and the contact sheet's cells in their places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/tests/cli_test_support.h"
#include "plugin/plugin.h"

using vips::VImage;

namespace {

class BatchAndSheet : public ::testing::Test {
 protected:
  void SetUp() override { folder = MakeTempFolder(); }
  void TearDown() override { RemoveFolder(folder); }
  std::string folder;
};

TEST_F(BatchAndSheet, BatchWritesTheRestAndNamesTheFailure) {
  const std::string in = folder + "/in", out = folder + "/out";
  mkdir(in.c_str(), 0755);
  mkdir(out.c_str(), 0755);
  MakeTestImage(50, 40, 3).write_to_file((in + "/a.png").c_str());
  MakeTestImage(33, 47, 1).write_to_file((in + "/b.tif").c_str());
  WriteFileBytes(in + "/broken.png", "no image here");
  MakeTestImage(64, 20, 4).write_to_file((in + "/d.png").c_str());
  const std::vector<std::string> names = {"a.png", "b.tif", "broken.png", "d.png"};
  const char* params = "3 0.250 7 8 99";

  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> args = {"--params", params, "-j", jobs, "-o", out};
    for (const std::string& name : names) args.push_back(in + "/" + name);
    const ToolResult run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("crazel: " + in + "/broken.png: not an image in a format crazel reads"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("3 of 4 files written; failed: " + in + "/broken.png"), std::string::npos) << run.err;
    const auto written = FolderSnapshot(out);
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written.count("broken.png"), 0u);
    for (const char* name : {"a.png", "b.tif", "d.png"}) {
      SCOPED_TRACE(name);
      const Pixels source = Decode(in + "/" + name);
      const int colour = source.bands == 4 ? 3 : source.bands;
      const Pixels expected = ModuleResult(Bands(source, 0, colour), params, 72);
      const Pixels result = Decode(out + "/" + name);
      EXPECT_EQ(CountDifferentPixels(Bands(result, 0, colour), expected), 0);
    }
    RemoveFolder(out);
    mkdir(out.c_str(), 0755);
  }
}

TEST_F(BatchAndSheet, BatchRefusesTwoInputsOfOneName) {
  mkdir((folder + "/x").c_str(), 0755);
  mkdir((folder + "/y").c_str(), 0755);
  MakeTestImage(8, 8, 3).write_to_file((folder + "/x/p.png").c_str());
  MakeTestImage(8, 8, 3).write_to_file((folder + "/y/p.png").c_str());
  const auto before = FolderSnapshot(folder);
  const ToolResult run = RunTool({"-o", folder, folder + "/x/p.png", folder + "/y/p.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("would both be written to " + folder + "/p.png"), std::string::npos) << run.err;
  EXPECT_TRUE(FolderSnapshot(folder) == before);
}

TEST_F(BatchAndSheet, SheetHasTheEightDirectionsInTheirPlacesAroundTheInput) {
  const std::string input = folder + "/small.png";
  MakeTestImage(60, 44, 3).write_to_file(input.c_str());
  const std::string sheetPath = folder + "/sheet.png";
  const char* params = "0 0.167 6 9 4242";
  const ToolResult run = RunTool({"sheet", "--params", params, input, sheetPath});
  ASSERT_EQ(run.status, 0) << run.err;

  const Pixels source = Decode(input);
  const Pixels sheet = Decode(sheetPath);
  const int w = source.width, h = source.height;
  // Three columns of cells with four equal margins; three rows of a cell
  // and its label strip.
  ASSERT_EQ((sheet.width - 3 * w) % 4, 0);
  const int margin = (sheet.width - 3 * w) / 4;
  ASSERT_GT(margin, 0);
  ASSERT_EQ((sheet.height - 4 * margin - 3 * h) % 3, 0);
  const int label = (sheet.height - 4 * margin - 3 * h) / 3;
  ASSERT_GT(label, 0);

  auto cell = [&](int row, int column) {
    Pixels part;
    part.width = w;
    part.height = h;
    part.bands = sheet.bands;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int b = 0; b < sheet.bands; ++b) {
          part.bytes.push_back(sheet.at(margin + column * (w + margin) + x, margin + row * (h + label + margin) + y, b));
        }
      }
    }
    return part;
  };
  EXPECT_EQ(CountDifferentPixels(cell(1, 1), source), 0) << "the centre is the input";
  const int places[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  std::vector<Pixels> cells;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    std::string text = params;
    text[0] = static_cast<char>('0' + i);  // the direction token
    const Pixels expected = ModuleResult(source, text.c_str(), 72);
    ASSERT_FALSE(expected.bytes.empty());
    cells.push_back(cell(places[i][0], places[i][1]));
    EXPECT_EQ(CountDifferentPixels(cells.back(), expected), 0);
  }
  for (int i = 1; i < 8; ++i) EXPECT_GT(CountDifferentPixels(cells[i], cells[0]), 0) << i;
}

}  // namespace
