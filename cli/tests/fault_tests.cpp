// Faults around a run: deaths by signal, inputs that never end, a full
// disk, outputs that are links or protected, memory limits, and output that
// is lost. In each case the tool ends with its status and a message, and no
// temporary file is left and no existing file damaged.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_test_support.h"

namespace {

// Names in `folder` that a run's temporary files have.
std::vector<std::string> Temporaries(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : FolderNames(folder)) {
    if (name.find(".crazel-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The names in `folder`, without "." and "..".
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : FolderNames(folder)) {
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

bool IsLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// A process id that no process has now: a child that has been reaped.
pid_t DeadProcessId() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class Faults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bigFolder = MakeTempFolder();
    MakeTestImage(4000, 3000, 3).write_to_file((bigFolder + "/big.ppm").c_str());
    MakeTestImage(1000, 800, 3).write_to_file((bigFolder + "/medium.png").c_str());
  }
  static void TearDownTestSuite() { RemoveFolder(bigFolder); }
  void SetUp() override { folder = MakeTempFolder(); }
  void TearDown() override { RemoveFolder(folder); }
  static std::string bigFolder;
  std::string folder;
};

std::string Faults::bigFolder;

TEST_F(Faults, DeathsBySignalLeaveNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal;
    int status;      // the tool's exit status, or 128 + the signal that killed it
    bool signalled;  // SIGKILL can't be caught
  };
  const Case cases[] = {
      {"SIGHUP", SIGHUP, 129, false},
      {"SIGPIPE", SIGPIPE, 141, false},
      {"SIGKILL", SIGKILL, 137, true},
  };
  const std::string input = bigFolder + "/big.ppm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = folder + "/result.png";
    WriteFileBytes(output, "the old result\n");
    const auto before = FolderSnapshot(folder);
    const pid_t pid = StartTool({"-q", "--params", "2 0.208 6 9 1", input, output}, folder);
    ASSERT_TRUE(WaitForTemporaryOutput(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, c.signal);
    const ToolResult run = WaitTool(pid, folder);
    EXPECT_EQ(run.signalled, c.signalled);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file appeared or changed";
    // The next run to the same output finds nothing to clear and succeeds.
    const ToolResult again = RunTool({"-q", "--params", "2 0.208 6 9 1", bigFolder + "/medium.png", output});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Temporaries(folder).empty());
    EXPECT_EQ(Decode(output).width, 1000);
    RemoveFolder(folder);
    folder = MakeTempFolder();
  }
}

TEST_F(Faults, NextRunRemovesTemporariesOfDeadProcessesForItsOutput) {
  // Where no nameless file can be made, a killed run leaves a named one.
  const pid_t dead = DeadProcessId();
  const std::string stale = ".out.png.crazel-" + std::to_string(dead) + ".tmp";
  const std::string otherTarget = ".other.png.crazel-" + std::to_string(dead) + ".tmp";
  const std::string running = ".out.png.crazel-" + std::to_string(getpid()) + ".tmp";
  for (const std::string& name : {stale, otherTarget, running}) WriteFileBytes(folder + "/" + name, "partial");
  const ToolResult run = RunTool({"-q", bigFolder + "/medium.png", folder + "/out.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> left = Temporaries(folder);
  EXPECT_EQ(std::count(left.begin(), left.end(), stale), 0) << "the dead run's file stays";
  EXPECT_EQ(std::count(left.begin(), left.end(), otherTarget), 1) << "another output's file went";
  EXPECT_EQ(std::count(left.begin(), left.end(), running), 1) << "a running process's file went";
}

TEST_F(Faults, InputsThatNeverEndAreRefusedAtOnce) {
  const std::string fifo = folder + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string input;
    const char* standardInput;
    const char* message;
  };
  const Case cases[] = {
      {"/dev/zero", "/dev/null", "/dev/zero: is a device, not a file"},
      {fifo, "/dev/null", "pipe.png: is a pipe (FIFO), not a file"},  // no writer: open would block
      {"-", "/dev/zero", "standard input: not an image in a format crazel reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto start = std::chrono::steady_clock::now();
    const ToolResult run = RunToolWithStreams({c.input, folder + "/out.png"}, c.standardInput, "/dev/null");
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(run.signalled) << "it had to be killed";
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_LT(seconds, 20);
  }
  EXPECT_EQ(Entries(folder).size(), 1u) << "only the FIFO";
}

// A file system with no room, private to this test process: a small tmpfs
// in a mount namespace of its own when root may make one, or else a file
// size limit, which fails writes the same way (EFBIG instead of ENOSPC).
class FullDisk {
 public:
  explicit FullDisk(const std::string& folder) : folder_(folder) {
    mounted_ = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") == 0;
  }
  ~FullDisk() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Starts the tool; without the tmpfs, under a 8 KB file size limit.
  pid_t Start(const std::vector<std::string>& args, const std::string& logs) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    if (!mounted_) {
      struct rlimit small = saved;
      small.rlim_cur = 8192;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const pid_t pid = StartTool(args, logs);
    setrlimit(RLIMIT_FSIZE, &saved);
    return pid;
  }

 private:
  std::string folder_;
  bool mounted_;
};

TEST_F(Faults, FullDiskKeepsTheExistingOutputForEveryFormat) {
  const std::string disk = folder + "/disk";
  const std::string logs = folder + "/logs";
  mkdir(disk.c_str(), 0755);
  mkdir(logs.c_str(), 0755);
  FullDisk full(disk);
  if (!full.mounted()) std::printf("[  NOTE    ] no tmpfs could be mounted: a file size limit fills the disk\n");
  for (const char* extension : {"png", "jpg", "tif", "webp", "ppm"}) {
    SCOPED_TRACE(extension);
    const std::string output = disk + "/result." + extension;
    WriteFileBytes(output, "the old result\n");
    const auto before = FolderSnapshot(disk);
    const ToolResult run = WaitTool(full.Start({"-q", bigFolder + "/medium.png", output}, logs), logs);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string reason =
        full.mounted() ? ": no space left on the device" : ": the file would grow beyond the size allowed";
    EXPECT_NE(run.err.find("crazel: " + output + reason), std::string::npos) << run.err;
    EXPECT_TRUE(FolderSnapshot(disk) == before) << "the existing output changed or a file was left";
    unlink(output.c_str());
  }
}

TEST_F(Faults, LinkedOutputIsWrittenThroughItsLink) {
  const std::string real = folder + "/real";
  mkdir(real.c_str(), 0755);
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"link to an existing file", true}, Case{"link to a file still to be made", false}}) {
    SCOPED_TRACE(c.name);
    const std::string link = folder + "/link.png";
    const std::string target = real + "/target.png";
    if (c.targetExists) WriteFileBytes(target, "the old result\n");
    ASSERT_EQ(symlink("real/target.png", link.c_str()), 0);
    const ToolResult run = RunTool({"-q", bigFolder + "/medium.png", link});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsLink(link)) << "the link was replaced";
    EXPECT_EQ(Decode(target).width, 1000);
    EXPECT_TRUE(Temporaries(folder).empty() && Temporaries(real).empty());
    unlink(link.c_str());
    unlink(target.c_str());
  }
}

TEST_F(Faults, ReplacedOutputKeepsItsModeAndOwnerAndProtectedOnesStay) {
  const std::string input = bigFolder + "/medium.png";
  const std::string output = folder + "/out.png";
  WriteFileBytes(output, "the old result\n");
  chmod(output.c_str(), 0640);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(output.c_str(), 1234, 5678), 0);
  }
  ToolResult run = RunTool({"-q", input, output});
  EXPECT_EQ(run.status, 0) << run.err;
  struct stat status;
  ASSERT_EQ(stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(status.st_uid, 1234u);
    EXPECT_EQ(status.st_gid, 5678u);
  }

  // Read-only: not replaced, even by root.
  const std::string locked = folder + "/locked.png";
  WriteFileBytes(locked, "keep me\n");
  chmod(locked.c_str(), 0444);
  run = RunTool({"-q", input, locked});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("crazel: " + locked + ": is write-protected; not replaced"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(locked), "keep me\n");
  EXPECT_TRUE(Temporaries(folder).empty());
}

TEST_F(Faults, MemoryAndPixelLimitsRefuseWithTheirFigures) {
  // 4000 x 3000 RGB in one pass on one worker: the plan of its regions, a
  // window of rows, the bands on their way to the encoder and the worker's
  // call, 11 MB (a single whole frame is 36 MB). The figure grows with the
  // workers: one keeps it the same on every machine.
  setenv("CRAZEL_THREADS", "1", 1);
  const std::string large = bigFolder + "/big.ppm";
  const std::string medium = bigFolder + "/medium.png";
  const std::string output = folder + "/out.png";
  struct Case {
    const char* name;
    const std::string& input;
    std::vector<std::string> args;
    const char* variable;  // set to `value` for the run, or none
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"--limit-memory", large, {"--limit-memory", "8M"}, nullptr, nullptr,
       "image too large for memory: 4000 x 3000 needs 11 MB, the limit is 8 MB (--limit-memory)"},
      {"its variable", large, {}, "CRAZEL_LIMIT_MEMORY", "4MiB",
       "image too large for memory: 4000 x 3000 needs 11 MB, the limit is 4 MB (CRAZEL_LIMIT_MEMORY)"},
      {"--limit-pixels", medium, {"--limit-pixels", "799999"}, nullptr, nullptr,
       "image too large: 1000 x 800 has 800000 pixels, the limit is 799999 (--limit-pixels)"},
      {"its variable", medium, {}, "CRAZEL_LIMIT_PIXELS", "1000",
       "image too large: 1000 x 800 has 800000 pixels, the limit is 1000 (CRAZEL_LIMIT_PIXELS)"},
      {"the option over the variable", medium, {"--limit-pixels", "1000"}, "CRAZEL_LIMIT_PIXELS", "900000",
       "image too large: 1000 x 800 has 800000 pixels, the limit is 1000 (--limit-pixels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", c.input, output});
    if (c.variable) setenv(c.variable, c.value, 1);
    const ToolResult run = RunTool(args);
    if (c.variable) unsetenv(c.variable);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("crazel: " + c.input + ": " + c.message), std::string::npos) << run.err;
    EXPECT_TRUE(Entries(folder).empty());
  }
  // Within the limits the same images are written, the large one under
  // what a single whole frame of it would take.
  const ToolResult run = RunTool({"-q", "--limit-memory", "16M", large, output});
  EXPECT_EQ(run.status, 0) << run.err;
  const ToolResult pixels = RunTool({"-q", "--limit-pixels", "800000", medium, output});
  unsetenv("CRAZEL_THREADS");
  EXPECT_EQ(pixels.status, 0) << pixels.err;
}

// An address-space limit (ulimit -v) counts too, in the header's figures
// before any pixel is decoded (the file has hardly any): the one pass's, on
// one worker, whose window of rows grows with the width alone. The image is
// wide enough for its figure to pass the whole limit, whatever the process
// has mapped before it (which differs between systems). (Not in the
// sanitizer trees: their shadow memory does not fit under such a limit.)
TEST_F(Faults, AddressSpaceLimitRefusesFromTheHeader) {
  const std::string output = folder + "/out.png";
  const std::string huge = folder + "/huge.ppm";
  WriteFileBytes(huge, "P6\n600000 1000\n255\n" + std::string(64, '\x80'));
  struct rlimit saved;
  getrlimit(RLIMIT_AS, &saved);
  struct rlimit space = saved;
  space.rlim_cur = 300u << 20;
  setrlimit(RLIMIT_AS, &space);
  setenv("CRAZEL_THREADS", "1", 1);
  const pid_t pid = StartTool({"-q", huge, output}, folder);
  unsetenv("CRAZEL_THREADS");
  setrlimit(RLIMIT_AS, &saved);
  const ToolResult limited = WaitTool(pid, folder);
  EXPECT_EQ(limited.status, 1) << limited.err;
  EXPECT_NE(limited.err.find(": image too large for memory: 600000 x 1000 needs 366 MB, the limit is "),
            std::string::npos)
      << limited.err;
  EXPECT_NE(limited.err.find(" MB (the address-space limit (ulimit -v))"), std::string::npos) << limited.err;
  unlink(huge.c_str());
}

TEST_F(Faults, LostParameterOutputFailsAndTheEchoIsPrintable) {
  const std::vector<std::string> args = {"-q", "--print-params", "--resolution", "72"};
  const ToolResult full = RunToolWithStreams(args, "/dev/null", "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot print the parameter string: no space left on the device"), std::string::npos)
      << full.err;
  const ToolResult closed = RunToolWithStreams(args, "/dev/null", nullptr);
  EXPECT_EQ(closed.status, 1);
  EXPECT_NE(closed.err.find("cannot print the parameter string: standard output is closed"), std::string::npos)
      << closed.err;

  // Control bytes in --params never reach the terminal through a message.
  const ToolResult echo = RunTool({"--print-params", "--resolution", "72", "--params", "2 0.208\x1b]0;x\x07 6 9 1"});
  EXPECT_EQ(echo.status, 2) << echo.err;
  EXPECT_NE(echo.err.find("\"2 0.208\\x1b]0;x\\x07 6 9 1\""), std::string::npos) << echo.err;
  for (const char c : echo.err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << static_cast<int>(c);
}

}  // namespace
