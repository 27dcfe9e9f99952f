// The single-file run in one pass: the bytes of the module's run on whole
// frames for every kind of input, and a cancel inside decoding, the crack
// walk or encoding leaves nothing.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

// A folder for each test. Within a test the cases reuse the same file names, so each case writes
// over the one before.
class OnePass : public ::testing::Test {
 protected:
  void SetUp() override { folder = MakeTempFolder(); }
  void TearDown() override { RemoveFolder(folder); }
  std::string folder;
};

struct OnePassCase {
  const char* name;
  int width, height, bands;  // of the file: colour plus maybe alpha
  bool cmyk;
  const char* output;
  // Either empty or exactly the two arguments --rect and its value, appended to the command line
  // as they stand.
  std::vector<std::string> rect;  // --rect X,Y,W,H, or none
  // Edges are inclusive, so right is X + W - 1: 10,20,50,40 covers columns 10 to 59 and rows 20 to
  // 59.
  HostRect expectedRect;          // as the tool clips it; right < 0: the whole image
};

const char* const kParams = "3 0.153 7 8 424242";  // 11 px at 72 ppi

TEST_F(OnePass, EveryInputGivesTheBytesOfTheModulesRunOnWholeFrames) {
  // The shapes sit at the edges of row-by-row work: a single pixel, column or row, and rectangles
  // that start or end away from the image's borders. In the clipped case 5 + 100 - 1 is 104, cut
  // to column 49, and row 1499 is cut to 1199.
  const OnePassCase cases[] = {
      {"grey", 131, 77, 1, false, "out.png", {}, {0, 0, -1, -1}},
      {"grey with alpha", 64, 40, 2, false, "out.tif", {}, {0, 0, -1, -1}},
      {"rgba", 90, 70, 4, false, "out.png", {}, {0, 0, -1, -1}},
      {"cmyk", 70, 50, 4, true, "out.tif", {}, {0, 0, -1, -1}},
      {"one pixel", 1, 1, 3, false, "out.png", {}, {0, 0, -1, -1}},
      {"one column", 1, 300, 3, false, "out.png", {}, {0, 0, -1, -1}},
      {"one row", 300, 1, 3, false, "out.png", {}, {0, 0, -1, -1}},
      {"two rows", 33, 2, 1, false, "out.png", {}, {0, 0, -1, -1}},
      // Far more rows than the effect may run ahead of the encoder.
      {"tall", 23, 3001, 3, false, "out.png", {}, {0, 0, -1, -1}},
      {"rect inside", 120, 90, 3, false, "out.png", {"--rect", "10,20,50,40"}, {10, 20, 59, 59}},
      {"rect of whole rows", 80, 300, 3, false, "out.png", {"--rect", "0,100,80,150"}, {0, 100, 79, 249}},
      {"rect of one column, alpha", 60, 50, 4, false, "out.png", {"--rect", "59,0,1,50"}, {59, 0, 59, 49}},
      {"rect clipped", 50, 1200, 1, false, "out.png", {"--rect", "5,1100,100,400"}, {5, 1100, 49, 1199}},
  };
  for (const OnePassCase& c : cases) {
    SCOPED_TRACE(c.name);
    // TIFF can hold each of these inputs, CMYK and grey with alpha included. PNG has no CMYK, so
    // that case writes TIFF as well.
    const std::string input = folder + "/in.tif";
    const std::string output = folder + "/" + c.output;
    VImage image = MakeTestImage(c.width, c.height, c.cmyk ? 4 : c.bands, c.cmyk);
    image.write_to_file(input.c_str());
    // Fixing scale 1 keeps the run comparable with ModuleResult, which gets no scale below; the
    // tall case could otherwise be given another one by auto.
    std::vector<std::string> args = {"-q", "--scale", "1", "--params", kParams};
    args.insert(args.end(), c.rect.begin(), c.rect.end());
    // The two paths come after the options, input first.
    args.insert(args.end(), {input, output});
    const ToolResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;

    const Pixels source = Decode(input);
    const int colour = c.cmyk ? 4 : (c.bands <= 2 ? 1 : 3);
    // A negative right edge stands for the whole image, whose last column and row are width - 1
    // and height - 1.
    const HostRect rect = c.expectedRect.right < 0 ? HostRect{0, 0, c.width - 1, c.height - 1} : c.expectedRect;
    // The module gets the colour bands of the complete frame and the rectangle already clipped, so
    // the tool's clipping is checked too.
    const Pixels expected = ModuleResult(Bands(source, 0, colour), kParams, 72, rect);
    ASSERT_FALSE(expected.bytes.empty());
    const Pixels written = Decode(output);
    // Has to hold before bands are taken from the written image by the source's layout.
    ASSERT_EQ(written.bands, source.bands);
    EXPECT_EQ(CountDifferentPixels(Bands(written, 0, colour), expected), 0);
    // Alpha is compared over the whole image, so with a rectangle it must be unchanged both inside
    // and outside it.
    if (source.bands > colour) {
      EXPECT_EQ(CountDifferentPixels(Bands(written, colour, 1), Bands(source, colour, 1)), 0) << "alpha changed";
    }
  }
}

// A run at crack scale N reads N rows ahead of the line it shades: the one
// pass keeps the rows it still needs.
TEST_F(OnePass, AtACrackScaleTheBytesOfTheScaledRunOnWholeFrames) {
  // Unlike the cases above, the rectangle is written out each time and no negative edge stands for
  // the whole image. Several scales do not divide the height evenly: 3001 rows at scale 16 leave 9
  // over.
  const struct {
    const char* name;
    int width, height, bands;
    bool cmyk;
    int scale;
    std::vector<std::string> rect;
    HostRect expectedRect;
  } cases[] = {
      {"tall, scale 16", 40, 3001, 3, false, 16, {}, {0, 0, 39, 3000}},
      {"grey with alpha, scale 3", 150, 400, 2, false, 3, {}, {0, 0, 149, 399}},
      {"cmyk, scale 5", 70, 260, 4, true, 5, {}, {0, 0, 69, 259}},
      {"rect, scale 7", 120, 300, 3, false, 7, {"--rect", "10,20,90,250"}, {10, 20, 99, 269}},
      {"rgb, scale 4, rows handed over whole", 301, 520, 3, false, 4, {}, {0, 0, 300, 519}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = folder + "/in.tif";
    const std::string output = folder + "/out.tif";
    MakeTestImage(c.width, c.height, c.cmyk ? 4 : c.bands, c.cmyk).write_to_file(input.c_str());
    // The same scale goes to the tool here and to ModuleResult below; the two must stay in step.
    std::vector<std::string> args = {"-q", "--params", kParams, "--scale", std::to_string(c.scale)};
    args.insert(args.end(), c.rect.begin(), c.rect.end());
    args.insert(args.end(), {input, output});
    const ToolResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const int colour = c.cmyk ? 4 : (c.bands <= 2 ? 1 : 3);
    const Pixels expected = ModuleResult(Bands(Decode(input), 0, colour), kParams, 72, c.expectedRect, c.scale);
    ASSERT_FALSE(expected.bytes.empty());
    // Only colour is compared here; the alpha of the grey case is cut from both sides.
    EXPECT_EQ(CountDifferentPixels(Bands(Decode(output), 0, colour), expected), 0);
  }
}

TEST_F(OnePass, StandardInputToStandardOutputAndCmykIntoPngAsBefore) {
  const std::string input = folder + "/in.png";
  MakeTestImage(211, 157, 3).write_to_file(input.c_str());
  // Standard output has no file extension to tell the format, so --format names it. The captured
  // output is the image itself.
  const ToolResult piped = RunToolWithStdin({"-q", "--params", kParams, "-", "--format", "png", "-"}, input);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string fromPipe = folder + "/piped.png";
  WriteFileBytes(fromPipe, piped.out);
  // Neither side names a scale. This holds because auto stays at 1 for an image this small; a much
  // larger one would need --scale 1.
  const Pixels expected = ModuleResult(Decode(input), kParams, 72);
  EXPECT_EQ(CountDifferentPixels(Decode(fromPipe), expected), 0);
  // The same run through files writes the same bytes.
  const std::string output = folder + "/out.png";
  ASSERT_EQ(RunTool({"-q", "--params", kParams, input, output}).status, 0);
  // Stricter than comparing pixels: the encoded files have to match byte for byte.
  EXPECT_EQ(ReadFileBytes(output), piped.out);

  // CMYK to a format without it: the result converted through the profile,
  // as libvips converts the module's whole-frame result.
  const std::string cmyk = folder + "/cmyk.tif";
  // The transform leaves the CMYK profile attached, and the TIFF carries it to the tool and to the
  // reference built below.
  MakeTestImage(64, 48, 3)
      .icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"))
      .cast(VIPS_FORMAT_UCHAR)
      .write_to_file(cmyk.c_str());
  const std::string png = folder + "/cmyk.png";
  ASSERT_EQ(RunTool({"-q", "--params", kParams, cmyk, png}).status, 0);
  const Pixels cracked = ModuleResult(Decode(cmyk), kParams, 72);
  // libvips does not copy this memory, so cracked has to outlive every use of whole. Raw memory
  // carries no colour meaning either, so the copy marks the four bands as CMYK.
  VImage whole = VImage::new_from_memory(const_cast<uint8_t*>(cracked.bytes.data()), cracked.bytes.size(),
                                         cracked.width, cracked.height, 4, VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  const VImage stored = VImage::new_from_file(cmyk.c_str());
  size_t profileBytes = 0;
  // The pointer belongs to stored, which must stay alive until the reference is written.
  const void* profile = stored.get_blob("icc-profile-data", &profileBytes);
  // Passing nullptr as the free function leaves ownership of the profile with stored.
  whole.set("icc-profile-data", nullptr, const_cast<void*>(profile), profileBytes);
  const std::string reference = folder + "/reference.png";
  // libvips works lazily: the conversion runs during this write and reads the pixels and the
  // profile borrowed above.
  whole.colourspace(VIPS_INTERPRETATION_sRGB).write_to_file(reference.c_str());
  EXPECT_EQ(CountDifferentPixels(Decode(png), Decode(reference)), 0);
}

// Bytes the process has read so far (its /proc io counter) and written into
// its temporary output file in `folder` (named or nameless), which the
// sanitizers' and GLib's own writes do not reach.
bool ProcessIo(pid_t pid, const std::string& folder, long long* read, long long* written) {
  // Each line of this file is a key with its colon, then a number, so the pair of extractions
  // takes one line per turn. The rchar count covers what read calls returned, even from the page
  // cache.
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  long long value = 0;
  bool haveRead = false;
  while (io >> key >> value) {
    if (key == "rchar:") *read = value, haveRead = true;
  }
  *written = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fds.c_str());
  // Also the way out when the process is gone: false ends the caller's polling loop.
  if (!dir) return false;
  while (const dirent* fd = readdir(dir)) {
    char link[4096];
    // readlink adds no terminating zero and returns -1 on failure, so the string below is built
    // from the length, empty on failure.
    const ssize_t length = readlink((fds + "/" + fd->d_name).c_str(), link, sizeof link - 1);
    const std::string target(link, length > 0 ? static_cast<size_t>(length) : 0);
    // The slash is part of the comparison, so a folder whose name merely starts the same does not
    // match.
    const bool inFolder = target.compare(0, folder.size() + 1, folder + "/") == 0;
    const std::string name = inFolder ? target.substr(folder.size() + 1) : "";
    struct stat file;
    // Linux shows a nameless temporary file as # and its inode number. For targets elsewhere name
    // is empty, and reading its first character is still defined, giving zero. stat goes through
    // the descriptor's entry in /proc because a nameless file has no path of its own.
    if ((name[0] == '#' || name.find(".crazel-") != std::string::npos) &&
        stat((fds + "/" + fd->d_name).c_str(), &file) == 0) {
      *written += file.st_size;
    }
  }
  closedir(dir);
  // False as well if the counter could not be read, so the caller does not act on a value that was
  // never set.
  return haveRead;
}

TEST_F(OnePass, CancelInsideDecodingWalkOrEncodingLeavesNothing) {
  const std::string input = folder + "/big.png";
  // 36 million bytes of samples make the stages long enough to be seen by polling.
  MakeTestImage(4000, 3000, 3).write_to_file(input.c_str());
  // The size of the compressed file, since the read counter counts file bytes and not decoded
  // samples.
  const long long inputBytes = static_cast<long long>(ReadFileBytes(input).size());
  struct Point {
    const char* name;
    // Judges the stage from outside the process, by the two counters and the size of the input.
    bool (*reached)(long long read, long long written, long long inputBytes);
  };
  // A few bytes are written before the output (the libraries' thread
  // wake-ups); the output comes in far larger steps.
  const long long kBeforeOutput = 64 << 10;
  // Decoding: over a third of the input read and less than 64 KiB written. Walk: as many bytes
  // read as the input has, still with no real output. Encoding: more than 16 * 64 KiB, that is 1
  // MiB, in the temporary file.
  const Point points[] = {
      {"decoding",
       [](long long read, long long written, long long size) { return read > size / 3 && written < kBeforeOutput; }},
      {"walk", [](long long read, long long written, long long size) { return read >= size && written < kBeforeOutput; }},
      {"encoding", [](long long, long long written, long long) { return written > 16 * kBeforeOutput; }},
  };
  for (const Point& point : points) {
    SCOPED_TRACE(point.name);
    const std::string output = folder + "/result.jpg";
    // A file already stands at the output path, so the test also shows that a cancelled run leaves
    // the old result as it was. It is taken into the snapshot below.
    WriteFileBytes(output, "the old result\n");
    const auto before = FolderSnapshot(folder);
    // -q: no message is written.
    const pid_t pid = StartTool({"-q", "--scale", "1", "--params", "2 0.208 6 9 1", input, output}, folder);
    long long read = 0, written = 0;
    bool reached = false;
    // Keeps a run that never reaches the point from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends when the point is reached, when the counters can no longer be read or at the deadline;
    // the check of reached below tells the first from the others.
    while (!reached && ProcessIo(pid, folder, &read, &written) && std::chrono::steady_clock::now() < deadline) {
      reached = point.reached(read, written, inputBytes);
      // The pause is short because a stage that falls between two looks is missed, and the test
      // then fails.
      if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Sent even if the point was missed, and the tool is waited for before the first ASSERT, so a
    // failure leaves no process running.
    kill(pid, SIGINT);
    const ToolResult run = WaitTool(pid, folder);
    ASSERT_TRUE(reached) << "the run went past the point unseen (read " << read << ", written " << written << ")";
    // The tool has to handle the signal and exit by itself. 130 is the shell's convention, 128
    // plus 2 for SIGINT.
    EXPECT_FALSE(run.signalled);
    EXPECT_EQ(run.status, 130) << run.err;
    // Compares the folder with its state before the start, which covers a leftover temporary file
    // as well as a changed output.
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file appeared or changed";
  }
}

}  // namespace
