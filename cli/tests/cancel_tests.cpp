// Ctrl-C and SIGTERM during a large run: status 130, no output file, no
// temporary file left, and an existing output exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_test_support.h"

namespace {

// Each test starts the tool on an image of 4000 x 3000 x 3 = 36,000,000 bytes, waits until its
// temporary output is open, sends a signal a little later and checks what is left in the folder.
// The big image is made once for the suite and only read; what a test writes goes to a folder of
// its own.
class Cancel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bigFolder = MakeTempFolder();
    // Large enough that reading, the effect and writing take a while.
    MakeTestImage(4000, 3000, 3).write_to_file((bigFolder + "/big.ppm").c_str());
  }
  static void TearDownTestSuite() { RemoveFolder(bigFolder); }
  void SetUp() override { folder = MakeTempFolder(); }
  void TearDown() override { RemoveFolder(folder); }

  static std::string bigFolder;
  std::string folder;
};

std::string Cancel::bigFolder;

TEST_F(Cancel, SignalEndsTheRunWithStatus130AndLeavesNothing) {
  struct Case {
    const char* name;
    int signal;
    int count;
    bool existing;
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, 1, false},
      {"SIGTERM, existing output", SIGTERM, 1, true},
      {"SIGINT twice, existing output", SIGINT, 2, true},
  };
  const std::string input = bigFolder + "/big.ppm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = folder + "/result.png";
    if (c.existing) WriteFileBytes(output, "the old result\n");
    // Taken after the old result is written and before the tool starts. FolderSnapshot leaves out
    // .tool-stdout and .tool-stderr, so the run's captured streams don't count as a change.
    const auto before = FolderSnapshot(folder);
    const pid_t pid = StartTool({"--params", "2 0.208 6 9 1", input, output}, folder);
    ASSERT_TRUE(WaitForTemporaryOutput(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int i = 0; i < c.count; ++i) {
      // The child stays unreaped until WaitTool, so its pid can't pass to another process in the
      // meantime. With a count of 2 the second signal follows about 2 ms after the first, when the
      // run may still be cleaning up.
      kill(pid, c.signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const ToolResult run = WaitTool(pid, folder);
    // WaitTool reports a death by SIGINT as 128 + 2 = 130 too, so the status alone can't tell it
    // from an exit with 130; this check does.
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 130) << run.err;
    if (c.count == 1) {
      EXPECT_NE(run.err.find("cancelled, nothing written"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file appeared or changed";
    // The next case needs an empty folder, or a result from this one would count as its existing
    // output. TearDown removes the last folder.
    RemoveFolder(folder);
    folder = MakeTempFolder();
  }
}

TEST_F(Cancel, CancelledRunOverItsOwnInputLeavesTheInput) {
  const std::string input = folder + "/same.ppm";
  // A copy, because this run is asked to replace its input and the other tests share big.ppm.
  WriteFileBytes(input, ReadFileBytes(bigFolder + "/big.ppm"));
  const auto before = FolderSnapshot(folder);
  const pid_t pid = StartTool({"-q", "--in-place", input, input}, folder);
  ASSERT_TRUE(WaitForTemporaryOutput(folder));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, SIGINT);
  const ToolResult run = WaitTool(pid, folder);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(FolderSnapshot(folder) == before) << "the input changed";
}

TEST_F(Cancel, CancelledBatchStopsAtOnceAndLeavesOnlyWholeFiles) {
  const std::string in = folder + "/in", out = folder + "/out";
  mkdir(in.c_str(), 0755);
  mkdir(out.c_str(), 0755);
  std::vector<std::string> args = {"-q", "-j", "2", "-o", out};
  const std::string big = ReadFileBytes(bigFolder + "/big.ppm");
  for (int i = 0; i < 6; ++i) {
    const std::string path = in + "/p" + std::to_string(i) + ".ppm";
    WriteFileBytes(path, big);
    args.push_back(path);
  }
  const pid_t pid = StartTool(args, folder);
  // The wait is on out itself: a nameless temporary file there shows as "#INODE (deleted)", but
  // seen from folder it would be "out/#INODE (deleted)", which TemporaryOutputOpen doesn't accept.
  ASSERT_TRUE(WaitForTemporaryOutput(out));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);  // the batch process alone, as from another terminal
  const ToolResult run = WaitTool(pid, folder);
  EXPECT_FALSE(run.signalled);
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_NE(run.err.find("cancelled: "), std::string::npos) << run.err;
  std::vector<std::string> written;
  for (const std::string& name : FolderNames(out)) {
    if (name == "." || name == "..") continue;
    EXPECT_EQ(name.find(".crazel-"), std::string::npos) << "left behind: " << name;
    written.push_back(name);
  }
  // Six inputs went in, so fewer than six results shows that the batch stopped early. None at all
  // passes too.
  EXPECT_LT(written.size(), 6u);
  for (const std::string& name : written) EXPECT_EQ(Decode(out + "/" + name).width, 4000) << name;
}

// The contact sheet's eight runs go on several threads: a signal at any
// point stops them all.
TEST_F(Cancel, CancelledSheetStopsEveryRunAndLeavesNothing) {
  for (int delay : {20, 150, 400}) {
    SCOPED_TRACE("signal after " + std::to_string(delay) + " ms");
    const std::string output = folder + "/sheet.png";
    // Written anew for each delay, since all three share the folder and a run that ended before
    // its signal has replaced the sheet.
    WriteFileBytes(output, "the old sheet\n");
    const auto before = FolderSnapshot(folder);
    const pid_t pid = StartTool({"sheet", "--seed", "1", bigFolder + "/big.ppm", output}, folder);
    ASSERT_TRUE(WaitForTemporaryOutput(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    kill(pid, SIGINT);
    const ToolResult run = WaitTool(pid, folder);
    EXPECT_FALSE(run.signalled);
    // A run that ended before the signal came is written whole.
    if (run.status == 0) continue;
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("cancelled, nothing written"), std::string::npos) << run.err;
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file appeared or changed";
  }
}

}  // namespace
