// The progress bar: on a terminal only, redrawn on one line, cleared at the
// end; none with -q or when standard error is a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"

namespace {

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    input = folder + "/in.ppm";
    MakeTestImage(1200, 900, 3).write_to_file(input.c_str());
  }
  void TearDown() override { RemoveFolder(folder); }
  std::string folder;
  std::string input;
};

TEST_F(Progress, BarOnATerminalOnly) {
  const ToolResult shown = RunToolOnTerminal({"--seed", "1", input, folder + "/out.png"});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("\rcrazel: in.ppm ["), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("cracking"), std::string::npos);
  EXPECT_NE(shown.out.find("100%"), std::string::npos);
  // Redrawn in place: several bars, and the line cleared after the last one.
  EXPECT_GT(std::count(shown.out.begin(), shown.out.end(), '\r'), 3);
  const size_t lastBar = shown.out.rfind("\rcrazel: in.ppm [");
  EXPECT_NE(shown.out.find("\r\x1b[K", lastBar), std::string::npos);
  EXPECT_NE(shown.out.find("parameters \"2 0.208 6 9 1\""), std::string::npos);
  // One figure for the whole file: it never goes back as reading, cracking
  // and writing follow each other, and the phases come in that order.
  std::vector<int> figures;
  std::string phases;
  for (size_t at = shown.out.find("] "); at != std::string::npos; at = shown.out.find("] ", at + 1)) {
    const size_t percent = shown.out.find('%', at);
    if (percent == std::string::npos || percent > at + 6) continue;
    figures.push_back(std::stoi(shown.out.substr(at + 2, percent - at - 2)));
    const std::string phase = shown.out.substr(percent + 2, shown.out.find_first_of(" \x1b", percent + 2) - percent - 2);
    if (phases.empty() || phases.substr(phases.rfind(' ') + 1) != phase) phases += " " + phase;
  }
  ASSERT_GT(figures.size(), 3u) << shown.out;
  for (size_t i = 1; i < figures.size(); ++i) EXPECT_GE(figures[i], figures[i - 1]) << shown.out;
  EXPECT_EQ(figures.back(), 100);
  EXPECT_EQ(phases, " reading cracking writing") << shown.out;

  const ToolResult quiet = RunToolOnTerminal({"-q", "--seed", "1", input, folder + "/out.png"});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  const ToolResult file = RunTool({"--seed", "1", input, folder + "/out.png"});
  ASSERT_EQ(file.status, 0);
  EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
  EXPECT_EQ(std::count(file.err.begin(), file.err.end(), '\n'), 1) << file.err;
}

// The figures of the bars drawn, in order.
std::vector<int> BarFigures(const std::string& shown) {
  std::vector<int> figures;
  for (size_t at = shown.find("] "); at != std::string::npos; at = shown.find("] ", at + 1)) {
    const size_t percent = shown.find('%', at);
    if (percent != std::string::npos && percent <= at + 6)
      figures.push_back(std::stoi(shown.substr(at + 2, percent - at - 2)));
  }
  return figures;
}

// The last figure shown is the whole, and none goes back, whatever the
// command, the crack scale, the spacing, the size and the output format.
TEST_F(Progress, TheLastFigureIsTheWholeWhateverTheRun) {
  const std::string tall = folder + "/tall.png", wide = folder + "/wide.ppm";
  MakeTestImage(333, 2401, 3).write_to_file(tall.c_str());
  MakeTestImage(2603, 41, 1).write_to_file(wide.c_str());
  const std::string out = folder + "/out";
  const std::vector<std::vector<std::string>> runs = {
      {"--seed", "3", "--spacing", "4", "--scale", "1", input, out + ".png"},
      {"--seed", "5", "--spacing", "100", "--scale", "4", input, out + ".jpg"},
      {"--seed", "7", "--spacing", "24", "--scale", "auto", tall, out + ".tif"},
      {"--seed", "9", "--spacing", "8", "--scale", "auto", wide, out + ".ppm"},
      {"--seed", "2", "--spacing", "40", "--scale", "3", "--rect", "11,7,301,203", input, out + ".webp"},
      {"--params", "0 0.5 6 9 11", "--scale", "1", tall, out + "2.png"},
      {"sheet", "--seed", "4", "--spacing", "20", input, out + "-sheet.png"},
      {"--seed", "6", input, tall, wide, "-o", folder + "/many"},
  };
  for (const std::vector<std::string>& args : runs) {
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    const ToolResult shown = RunToolOnTerminal(args);
    ASSERT_EQ(shown.status, 0) << command << "\n" << shown.out;
    const std::vector<int> figures = BarFigures(shown.out);
    ASSERT_FALSE(figures.empty()) << command << "\n" << shown.out;
    for (size_t i = 1; i < figures.size(); ++i) EXPECT_GE(figures[i], figures[i - 1]) << command;
    EXPECT_EQ(figures.back(), 100) << command;
  }
}

}  // namespace
