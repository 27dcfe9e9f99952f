// Standard input from a real pipe, fed by a producer that writes in small
// pieces with pauses: every format the tool reads by name, the same bytes
// out as by name; a producer that dies or stalls leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_test_support.h"

namespace {

// How the producer ends after the bytes it writes.
enum ProducerEnd { kCloses, kDies, kStalls };

struct Producer {
  pid_t pid;
  int readEnd;  // the pipe's end the tool reads
};

// A process writing the first `count` of `bytes` into a pipe: one byte, a
// pause, three bytes, a pause, then pieces of 1000 bytes, so that the tool
// sees its input arrive a little at a time.
Producer StartProducer(const std::string& bytes, size_t count, ProducerEnd end) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    size_t done = 0;
    for (size_t piece : {size_t{1}, size_t{3}}) {
      piece = std::min(piece, count - done);
      if (piece && write(ends[1], bytes.data() + done, piece) != static_cast<ssize_t>(piece)) _exit(1);
      done += piece;
      usleep(30000);
    }
    while (done < count) {
      const ssize_t wrote = write(ends[1], bytes.data() + done, std::min<size_t>(1000, count - done));
      if (wrote <= 0) _exit(1);
      done += static_cast<size_t>(wrote);
      usleep(1000);
    }
    if (end == kDies) raise(SIGKILL);
    if (end == kStalls) pause();
    _exit(0);
  }
  close(ends[1]);
  return {pid, ends[0]};
}

void EndProducer(const Producer& producer) {
  kill(producer.pid, SIGKILL);
  waitpid(producer.pid, nullptr, 0);
}

class StandardInput : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    outFolder = MakeTempFolder();
  }
  void TearDown() override {
    RemoveFolder(folder);
    RemoveFolder(outFolder);
  }
  std::string At(const std::string& name) const { return folder + "/" + name; }

  // The tool started with `args`, its standard input fed by a producer of
  // the first `count` of `bytes`; RunFromPipe waits for its result.
  pid_t StartFromPipe(const std::vector<std::string>& args, const std::string& bytes, size_t count, ProducerEnd end,
                      Producer* producer) {
    *producer = StartProducer(bytes, count, end);
    const pid_t pid = StartToolReading(args, outFolder, "/dev/fd/" + std::to_string(producer->readEnd));
    close(producer->readEnd);
    return pid;
  }
  ToolResult RunFromPipe(const std::vector<std::string>& args, const std::string& bytes, size_t count,
                         ProducerEnd end) {
    Producer producer;
    const ToolResult result = WaitTool(StartFromPipe(args, bytes, count, end, &producer), outFolder);
    EndProducer(producer);
    return result;
  }
  // What the run left in the output folder, besides the tool's own streams.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(outFolder)) {
      if (name != "." && name != ".." && name.rfind(".tool-", 0) != 0) names.push_back(name);
    }
    return names;
  }

  std::string folder;
  std::string outFolder;
};

// A TIFF's first directory, from the offset in its header.
uint32_t FirstDirectoryOffset(const std::string& tiff) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tiff.data());
  if (tiff.size() < 8) return 0;
  if (p[0] == 'I') return p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
  return static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7];
}

struct InputCase {
  const char* name;
  int bands;
};

// Every format as libvips writes it, and a TIFF as ImageMagick writes it
// (made from the PNG).
const InputCase kInputs[] = {
    {"in.ppm", 3}, {"in.pgm", 1}, {"in.tif", 3}, {"magick.tif", 3}, {"in.png", 4}, {"in.jpg", 3}, {"in.webp", 3},
};

void MakeInput(const std::string& folder, const InputCase& c) {
  const std::string path = folder + "/" + c.name;
  if (std::string(c.name) == "magick.tif") {
    const std::string png = folder + "/for-magick.png";
    MakeTestImage(97, 61, 3).write_to_file(png.c_str());
    const std::string command = "/usr/bin/convert '" + png + "' '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    return;
  }
  MakeTestImage(97, 61, c.bands).write_to_file(path.c_str());
}

TEST_F(StandardInput, EveryFormatFromAPipeGivesTheBytesOfTheFileByName) {
  for (const InputCase& c : kInputs) {
    SCOPED_TRACE(c.name);
    MakeInput(folder, c);
    const std::string input = At(c.name);
    const std::string bytes = ReadFileBytes(input);
    ASSERT_FALSE(bytes.empty());
    if (std::string(c.name).find(".tif") != std::string::npos) {
      // What a reader of only the stream's first bytes cannot take.
      EXPECT_GT(FirstDirectoryOffset(bytes), bytes.size() / 2) << "the directory is not at the end";
    }
    // No seed: the picture's own, from its first rows, is part of the result.
    const std::string byName = At("by-name.png");
    const ToolResult named = RunTool({"-q", "--direction", "nw", input, byName});
    ASSERT_EQ(named.status, 0) << named.err;
    const std::string expected = ReadFileBytes(byName);

    const std::string piped = outFolder + "/piped.png";
    const ToolResult toFile = RunFromPipe({"-q", "--direction", "nw", "-", piped}, bytes, bytes.size(), kCloses);
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(ReadFileBytes(piped), expected);
    const ToolResult toOutput =
        RunFromPipe({"-q", "--direction", "nw", "-", "--format", "png", "-"}, bytes, bytes.size(), kCloses);
    ASSERT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.out, expected);
    // Redirected from the file, as before.
    const ToolResult redirected = RunToolWithStdin({"-q", "--direction", "nw", "-", "--format", "png", "-"}, input);
    ASSERT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.out, expected);
  }
}

TEST_F(StandardInput, AProducerThatDiesMidwayFailsClearlyAndLeavesNoFile) {
  for (const InputCase& c : kInputs) {
    SCOPED_TRACE(c.name);
    MakeInput(folder, c);
    const std::string bytes = ReadFileBytes(At(c.name));
    const ToolResult run = RunFromPipe({"-q", "-", outFolder + "/out.png"}, bytes, bytes.size() / 2, kDies);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.rfind("crazel: standard input: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(Written().empty()) << "a file was left: " << testing::PrintToString(Written());
  }
}

TEST_F(StandardInput, CtrlCWhileAProducerStallsEndsTheRunAndLeavesNoFile) {
  MakeTestImage(97, 61, 3).write_to_file(At("in.png").c_str());
  const std::string bytes = ReadFileBytes(At("in.png"));
  // Before the first byte (the loaders waiting to see what it is), and after
  // the header (the rest being read).
  for (const size_t sent : {size_t{0}, size_t{40}}) {
    SCOPED_TRACE(sent);
    Producer producer;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = StartFromPipe({"-", outFolder + "/out.png"}, bytes, sent, kStalls, &producer);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(pid, SIGINT);
    const ToolResult run = WaitTool(pid, outFolder);
    EndProducer(producer);
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("crazel: standard input: cancelled, nothing written"), std::string::npos) << run.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(Written().empty()) << "a file was left: " << testing::PrintToString(Written());
  }
}

}  // namespace
