// Batch mode: every readable file written as a single run writes it, the
// unreadable one named; and the contact sheet's cells, each the full-size
// result made small, in their places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "plugin/plugin.h"

using vips::VImage;

namespace {

// Runs the command-line tool on small generated images and checks its exit status, messages and
// decoded output. The fixture gives every test a temporary folder of its own, so inputs, outputs
// and folder snapshots don't mix. Batch results are compared with ModuleResult run on the same
// source pixels. For a contact sheet the expected cells are computed first, FindAll lists where
// each occurs in the decoded sheet, OnOneGrid picks one consistent 3 x 3 layout from those places,
// and HasInk then looks for text at positions taken from that layout. The remaining tests run a
// sheet's caption as a command, follow the progress figures and try options that must be refused.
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
  // The broken file stands before d.png, so a batch that stopped at its first failure would leave
  // d.png unwritten and fail the count of three.
  const std::vector<std::string> names = {"a.png", "b.tif", "broken.png", "d.png"};
  const char* params = "3 0.250 7 8 99";

  // The same expectations hold for one job and for three: neither the pixels nor the closing
  // summary may depend on how the files are shared out.
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    std::vector<std::string> args = {"--scale", "1", "--params", params, "-j", jobs, "-o", out};
    for (const std::string& name : names) args.push_back(in + "/" + name);
    const ToolResult run = RunTool(args);
    // One failed input makes the whole run end with 1, although the other three files are written;
    // refused arguments end with 2 in the tests below.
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
      // Four bands are colour plus alpha, so d.png is compared on its first three bands. The
      // one-band and three-band files are compared whole.
      const int colour = source.bands == 4 ? 3 : source.bands;
      const Pixels expected = ModuleResult(Bands(source, 0, colour), params, 72);
      const Pixels result = Decode(out + "/" + name);
      EXPECT_EQ(CountDifferentPixels(Bands(result, 0, colour), expected), 0);
    }
    // The next pass must start from an empty folder: files left by the first would satisfy the
    // count of three even if the second wrote nothing.
    RemoveFolder(out);
    mkdir(out.c_str(), 0755);
  }
}

TEST_F(BatchAndSheet, BatchRefusesTwoInputsOfOneName) {
  mkdir((folder + "/x").c_str(), 0755);
  mkdir((folder + "/y").c_str(), 0755);
  MakeTestImage(8, 8, 3).write_to_file((folder + "/x/p.png").c_str());
  MakeTestImage(8, 8, 3).write_to_file((folder + "/y/p.png").c_str());
  // Taken after both inputs exist, so the equality at the end shows that the refusal came before
  // anything was written, including the first of the two files.
  const auto before = FolderSnapshot(folder);
  const ToolResult run = RunTool({"-o", folder, folder + "/x/p.png", folder + "/y/p.png"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("would both be written to " + folder + "/p.png"), std::string::npos) << run.err;
  EXPECT_TRUE(FolderSnapshot(folder) == before);
}

// Every place where `cell` appears in `sheet`, byte for byte.
std::vector<std::pair<int, int>> FindAll(const Pixels& sheet, const Pixels& cell) {
  // Each entry is the (x, y) of a match's top left pixel. A plain cell can match at several
  // overlapping positions, so all are kept and the choice is left to OnOneGrid. A cell larger than
  // the sheet gives an empty list, because the loops never start.
  std::vector<std::pair<int, int>> found;
  // With different band counts the bytes can't line up, so a sheet that lost its alpha band shows
  // up as cells not found.
  if (cell.bands != sheet.bands) return found;
  const size_t rowBytes = static_cast<size_t>(cell.width) * cell.bands;
  for (int y = 0; y + cell.height <= sheet.height; ++y) {
    for (int x = 0; x + cell.width <= sheet.width; ++x) {
      bool same = true;
      for (int row = 0; row < cell.height && same; ++row) {
        // A pixel's offset is (row * width + x) * bands: in a sheet 200 wide with 3 bands, row 2,
        // x 5 starts at byte 1215. The first differing row ends the comparison.
        same = std::memcmp(&sheet.bytes[(static_cast<size_t>(y + row) * sheet.width + x) * sheet.bands],
                           &cell.bytes[row * rowBytes], rowBytes) == 0;
      }
      if (same) found.emplace_back(x, y);
    }
  }
  return found;
}

// True when one 3 x 3 grid (three columns left to right, three rows top
// down) holds every place's cell: places[row][column] lists where it appears.
bool OnOneGrid(const std::vector<std::pair<int, int>> (&places)[3][3], int (&xs)[3], int (&ys)[3]) {
  // Columns and rows are pooled from all nine places, as any match may supply a grid line. With
  // fewer than three distinct values either way the loops try nothing, and xs and ys stay unset.
  std::vector<int> xCandidates, yCandidates;
  for (const auto& row : places) {
    for (const auto& place : row) {
      for (const auto& at : place) {
        xCandidates.push_back(at.first);
        yCandidates.push_back(at.second);
      }
    }
  }
  auto unique = [](std::vector<int>& values) {
    std::sort(values.begin(), values.end());
    // std::unique drops only neighbouring duplicates, hence the sort before it. The ascending
    // order also makes a < b < c mean left to right, and d < e < f top down.
    values.erase(std::unique(values.begin(), values.end()), values.end());
  };
  unique(xCandidates);
  unique(yCandidates);
  // Reads xs and ys by reference, so it tests whichever grid the loops have just filled in.
  auto holds = [&](int row, int column) {
    const auto& place = places[row][column];
    return std::find(place.begin(), place.end(), std::make_pair(xs[column], ys[row])) != place.end();
  };
  const size_t nx = xCandidates.size(), ny = yCandidates.size();
  // Tries each choice of three columns with each of three rows: 4 candidate columns and 3 rows
  // make 4 grids.
  for (size_t a = 0; a < nx; ++a)
    for (size_t b = a + 1; b < nx; ++b)
      for (size_t c = b + 1; c < nx; ++c)
        for (size_t d = 0; d < ny; ++d)
          for (size_t e = d + 1; e < ny; ++e)
            for (size_t f = e + 1; f < ny; ++f) {
              xs[0] = xCandidates[a], xs[1] = xCandidates[b], xs[2] = xCandidates[c];
              ys[0] = yCandidates[d], ys[1] = yCandidates[e], ys[2] = yCandidates[f];
              bool all = true;
              for (int row = 0; row < 3 && all; ++row)
                for (int column = 0; column < 3 && all; ++column) all = holds(row, column);
              if (all) return true;
            }
  // After a failure xs and ys may hold the last grid tried, so callers must not use them.
  return false;
}

// The image must own its pixels: cellOfResult passes a temporary from Bands, which is gone by the
// time ToPixels evaluates the joined image.
VImage ToVips(const Pixels& pixels) {
  // copy(): copy_memory() alone would keep pointing at `pixels`.
  return VImage::new_from_memory(const_cast<uint8_t*>(pixels.bytes.data()), pixels.bytes.size(), pixels.width,
                                 pixels.height, pixels.bands, VIPS_FORMAT_UCHAR)
      .copy()
      .copy_memory();
}

// Dark pixels (text) in the rows [top, bottom) between columns left and right.
bool HasInk(const Pixels& sheet, int left, int right, int top, int bottom) {
  // Clamping lets a caller ask for a strip reaching past the sheet's edge; an empty range counts
  // as no ink. Only band 0 is read.
  for (int y = std::max(top, 0); y < std::min(bottom, sheet.height); ++y)
    for (int x = std::max(left, 0); x < std::min(right, sheet.width); ++x)
      if (sheet.at(x, y, 0) < 100) return true;
  return false;
}

// The cells are the full-size results (and the input), each made into its
// cell by one operation: as they are, reduced, a 1:1 cut-out of the centre,
// or a tiny image enlarged; every one in its grid place with its label.
TEST_F(BatchAndSheet, SheetCellsAreTheFullSizeResultsMadeSmallByOneOperation) {
  struct Case {
    const char* name;
    int width, height, bands;  // 2: grey and alpha
    std::vector<std::string> options;
    std::function<VImage(VImage)> cellOf;
  };
  // The numbers follow from the cell size. 150 x 100 in a 50 cell shrinks by 50/150; 90 x 120 in
  // 48 is bound by its height, 48/120. A 40 cut-out of 150 x 100 starts at (150 - 40) / 2 = 55 and
  // (100 - 40) / 2 = 30, while a 30 wide image keeps all its columns. Enlarging uses whole
  // factors: 40 / 3 gives 13, so 3 x 2 becomes 39 x 26.
  const Case cases[] = {
      {"fits the cell: 1:1", 60, 44, 3, {}, [](VImage full) { return full; }},
      {"reduced", 150, 100, 3, {"--cell", "50"}, [](VImage full) { return full.resize(50.0 / 150); }},
      {"grey and alpha, reduced", 90, 120, 2, {"--cell=48"}, [](VImage full) { return full.resize(48.0 / 120); }},
      {"cut out", 150, 100, 3, {"--crop", "--cell", "40"},
       [](VImage full) { return full.extract_area(55, 30, 40, 40); }},
      {"cut out of a narrow image", 30, 100, 3, {"--crop", "--cell", "40"},
       [](VImage full) { return full.extract_area(0, 30, 30, 40); }},
      {"1 x 1, enlarged", 1, 1, 3, {}, [](VImage full) { return full.zoom(64, 64); }},
      {"1 x 1, cut out", 1, 1, 3, {"--crop"}, [](VImage full) { return full.zoom(64, 64); }},
      {"3 x 2, enlarged", 3, 2, 1, {"--cell", "40"}, [](VImage full) { return full.zoom(13, 13); }},
  };
  const char* params = "0 0.167 6 9 4242";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = folder + "/in.png";
    const std::string sheetPath = folder + "/sheet.png";
    MakeTestImage(c.width, c.height, c.bands).write_to_file(input.c_str());
    std::vector<std::string> args = {"sheet", "--params", params};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    args.push_back(sheetPath);
    const ToolResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("crazel --params \"0 0.167 6 9 4242\" --scale 1 gives the nw cell"), std::string::npos)
        << run.err;

    const Pixels source = Decode(input);
    const Pixels sheet = Decode(sheetPath);
    const int colour = c.bands == 2 ? 1 : c.bands;
    auto cellOfResult = [&](const Pixels& result) {
      VImage full = ToVips(result);
      // The module's result has colour only, so the source's alpha is joined on before the cell is
      // made and goes through the same operation.
      if (colour != source.bands) full = full.bandjoin(ToVips(Bands(source, colour, 1)));
      return ToPixels(c.cellOf(full));
    };
    std::vector<std::pair<int, int>> places[3][3];
    const Pixels centre = cellOfResult(Bands(source, 0, colour));
    places[1][1] = FindAll(sheet, centre);
    // Row and column for directions 0 to 7, reading order with the centre skipped: 0 is nw, 2 is
    // ne, 6 is s. The centre holds the unchanged input.
    const int grid[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (int i = 0; i < 8; ++i) {
      std::string text = params;
      // Replacing one character works because the direction is a single digit at the start: for i
      // = 5 the string becomes "5 0.167 6 9 4242".
      text[0] = static_cast<char>('0' + i);  // the direction token
      const Pixels result = ModuleResult(Bands(source, 0, colour), text.c_str(), 72);
      ASSERT_FALSE(result.bytes.empty());
      places[grid[i][0]][grid[i][1]] = FindAll(sheet, cellOfResult(result));
    }
    // Names every missing cell by its place before the grid check, which can only say yes or no.
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        EXPECT_FALSE(places[row][column].empty()) << "no cell found for place " << row << "," << column;
    int xs[3], ys[3];
    // Must stop the test on failure, since the ink checks below use xs and ys.
    ASSERT_TRUE(OnOneGrid(places, xs, ys));
    // A title above the grid and a label under every cell.
    EXPECT_TRUE(HasInk(sheet, 0, sheet.width, 0, ys[0]));
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column)
        EXPECT_TRUE(HasInk(sheet, xs[column], xs[column] + centre.width, ys[row] + centre.height,
                           ys[row] + centre.height + 20))
            << "no label under place " << row << "," << column;
    // The slots are wide enough for the labels, however small the image.
    EXPECT_GE(xs[1] - xs[0], 40);
  }
}

// The sheet takes the crack scale auto picks unless --scale says otherwise,
// and its caption is a command that makes the cell it names.
TEST_F(BatchAndSheet, SheetCaptionIsACommandForItsCellAtTheSheetsScale) {
  const std::string input = folder + "/wide.png";
  MakeTestImage(2500, 40, 3).write_to_file(input.c_str());
  const Pixels source = Decode(input);
  // With only a seed given, the other values are defaults and the 2500 pixel wide image gets scale
  // 2. The caption prints the second value with three decimals, so 0.25 comes back as 0.250.
  const struct {
    std::vector<std::string> options;
    const char* command;
  } cases[] = {
      {{"--seed", "5"}, "crazel --params \"2 0.208 6 9 5\" --scale 2 gives the ne cell"},
      {{"--params", "6 0.25 4 4 8", "--scale", "1"}, "crazel --params \"6 0.250 4 4 8\" --scale 1 gives the s cell"},
      {{"--params", "1 0.125 4 4 8", "--scale", "5"}, "crazel --params \"1 0.125 4 4 8\" --scale 5 gives the n cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> args = {"sheet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(input);
    args.push_back(folder + "/sheet.png");
    const ToolResult sheet = RunTool(args);
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    const size_t at = sheet.err.find(c.command);
    ASSERT_NE(at, std::string::npos) << sheet.err;
    // The command as pasted: its string and scale make that cell's image.
    const size_t start = at + std::strlen("crazel --params \"");
    // Everything up to the closing quote, such as 2 0.208 6 9 5 in the first case.
    const std::string string = sheet.err.substr(start, sheet.err.find('"', start) - start);
    // The 8 skips the length of "--scale "; std::stoi stops at the space after the digits.
    const int scale = std::stoi(sheet.err.substr(sheet.err.find("--scale ", at) + 8));
    const std::string cell = folder + "/cell.png";
    ASSERT_EQ(RunTool({"-q", "--params", string, "--scale", std::to_string(scale), input, cell}).status, 0);
    EXPECT_EQ(CountDifferentPixels(Decode(cell), ModuleResultAtScale(source, string.c_str(), 72, scale)), 0);
  }
}

TEST_F(BatchAndSheet, SheetProgressIsOneFigureForTheEightRuns) {
  const std::string input = folder + "/in.ppm";
  MakeTestImage(900, 700, 3).write_to_file(input.c_str());
  const ToolResult shown = RunToolOnTerminal({"sheet", "--seed", "1", input, folder + "/sheet.png"});
  ASSERT_EQ(shown.status, 0) << shown.out;
  std::vector<int> figures;
  for (size_t at = shown.out.find("] "); at != std::string::npos; at = shown.out.find("] ", at + 1)) {
    const size_t percent = shown.out.find('%', at);
    // Accepts a percent sign at most four characters after the bracket and space, enough for 100
    // with padding; other text that follows a bracket is passed over.
    if (percent != std::string::npos && percent <= at + 6) {
      figures.push_back(std::stoi(shown.out.substr(at + 2, percent - at - 2)));
    }
  }
  // Without several figures the ordering check below would pass while proving nothing.
  ASSERT_GT(figures.size(), 3u) << shown.out;
  // A figure that started again for each of the eight runs would fall back and fail here.
  for (size_t i = 1; i < figures.size(); ++i) EXPECT_GE(figures[i], figures[i - 1]) << shown.out;
  EXPECT_EQ(figures.back(), 100) << shown.out;
  EXPECT_NE(shown.out.find("cracking"), std::string::npos) << shown.out;
}

TEST_F(BatchAndSheet, SheetOptionsAreRefusedOutsideTheirRangeAndMode) {
  const std::string input = folder + "/in.png";
  MakeTestImage(8, 8, 3).write_to_file(input.c_str());
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"sheet", "--cell", "8", input, folder + "/s.png"}, "--cell 8: use a whole number in 16..8192 pixels"},
      {{"sheet", "--cell", "big", input, folder + "/s.png"}, "--cell big: use a whole number in 16..8192"},
      {{"sheet", "--crop=1", input, folder + "/s.png"}, "--crop takes no value"},
      {{"--crop", input, folder + "/s.png"}, "--crop is for a contact sheet"},
      {{"--cell", "100", "-o", folder + "/out", input}, "--cell is for a contact sheet"},
  };
  // One snapshot serves all cases: no refused command may create a sheet or the out folder.
  const auto before = FolderSnapshot(folder);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolResult run = RunTool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  EXPECT_TRUE(FolderSnapshot(folder) == before);
}

}  // namespace
