// Usage errors exit 2, file errors exit 1, each with one clear line; and in
// every case no file appears or changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"
#include "cli/usage.h"
#include "parms/parms.h"

using vips::VImage;

namespace {

std::string PngBytes(VImage image) {
  void* bytes = nullptr;
  size_t length = 0;
  image.write_to_buffer(".png", &bytes, &length);
  std::string png(static_cast<const char*>(bytes), length);
  g_free(bytes);
  return png;
}

// The PNG with the checksum of its first chunk of this type made wrong.
std::string WithBadChecksum(std::string png, const char* chunkType) {
  const size_t type = png.find(chunkType);
  if (type == std::string::npos || type < 4) return png;
  const unsigned char* size = reinterpret_cast<const unsigned char*>(png.data() + type - 4);
  const size_t crc = type + 4 + ((size_t{size[0]} << 24) | (size[1] << 16) | (size[2] << 8) | size[3]);
  if (crc < png.size()) png[crc] = static_cast<char>(png[crc] ^ 0xff);
  return png;
}

// The image as a PNG whose one data chunk's checksum is wrong.
std::string WithBadDataChecksum(VImage image) { return WithBadChecksum(PngBytes(image), "IDAT"); }

// GoogleTest makes a new fixture object for each test, so a test starts with a fresh folder
// holding the same inputs and can't see what another test left behind.
class Errors : public ::testing::Test {
 protected:
  // The order matters at the start: in.png must be on disk before existing.png and cut.png can be
  // made from its bytes.
  void SetUp() override {
    folder = MakeTempFolder();
    MakeTestImage(40, 30, 3).write_to_file((folder + "/in.png").c_str());
    WriteFileBytes(folder + "/existing.png", ReadFileBytes(folder + "/in.png"));
    // Three inputs to be refused by kind: plain text gets the general message that it is no image,
    // while the SVG and the PDF get messages that name their format.
    WriteFileBytes(folder + "/notes.txt", "not an image\n");
    WriteFileBytes(folder + "/page.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>\n");
    WriteFileBytes(folder + "/doc.pdf", "%PDF-1.4\n%%EOF\n");
    const std::string png = ReadFileBytes(folder + "/in.png");
    // Half the bytes keep the start of the PNG, so the file is still recognised as one and the
    // failure has to come from its missing data.
    WriteFileBytes(folder + "/cut.png", png.substr(0, png.size() / 2));
    // Nothing is missing from this file, unlike cut.png, so it covers damage that an unexpected
    // end of file would not reveal.
    WriteFileBytes(folder + "/badcrc.png", WithBadDataChecksum(MakeTestImage(41, 29, 3)));
    // A header that promises far more pixels than any frame holds.
    WriteFileBytes(folder + "/huge.ppm", "P6\n60000 60000\n255\n" + std::string(64, '\x80'));
    // Sizes libvips would take as a 1 x 1 image, with warnings of GLib's own.
    WriteFileBytes(folder + "/negative.ppm", "P6\n-5 -5\n255\n" + std::string(64, '\x80'));
    mkdir((folder + "/sub").c_str(), 0755);
    // A folder whose name ends in an image extension: as OUTPUT it must be reported as a folder,
    // not accepted for its .png.
    mkdir((folder + "/dir.png").c_str(), 0755);
  }
  void TearDown() override { RemoveFolder(folder); }
  std::string In(const char* name) { return folder + "/" + name; }
  std::string folder;
};

// One command line and what it must lead to. The status also decides how many lines of standard
// error the test expects.
struct ErrorCase {
  std::vector<std::string> args;  // "@" stands for the test folder
  int status;
  // A part of the expected standard error, not the whole of it; "@" is expanded here too, so a
  // message can contain full paths.
  const char* message;
};

// Replaces each "@" with the folder's path and keeps the number and order of the arguments. The
// loop takes a copy of each argument because it edits it in place.
std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> expanded;
  for (std::string arg : args) {
    // The search resumes behind the inserted path, so an "@" in the folder's own name is not
    // expanded again, which could loop forever. With folder /tmp/x, "@/in.png" becomes
    // "/tmp/x/in.png" and the search goes on at index 6.
    for (size_t at = arg.find('@'); at != std::string::npos; at = arg.find('@', at + folder.size())) {
      arg.replace(at, 1, folder);
    }
    expanded.push_back(arg);
  }
  return expanded;
}

TEST_F(Errors, EachFailureHasItsStatusAndMessageAndTouchesNoFile) {
  const ErrorCase cases[] = {
      // Usage errors name the argument and the valid range.
      {{"--frobnicate", "@/in.png", "@/out.png"}, 2, "crazel: unknown option --frobnicate\n"},
      {{"--spaceing", "20", "@/in.png", "@/out.png"}, 2, "unknown option --spaceing, did you mean --spacing?"},
      {{"--sacle=4", "@/in.png", "@/out.png"}, 2, "unknown option --sacle, did you mean --scale?"},
      {{"--output-dri", "x", "@/in.png"}, 2, "unknown option --output-dri, did you mean --output-dir?"},
      {{"--spacing", "3", "@/in.png", "@/out.png"}, 2, "--spacing 3: use a whole number in 4..100 pixels"},
      {{"--spacing", "101", "@/in.png", "@/out.png"}, 2, "--spacing 101: use a whole number in 4..100 pixels"},
      {{"--depth", "eleven", "@/in.png", "@/out.png"}, 2, "--depth eleven: use a whole number in 0..10"},
      {{"--brightness", "-1", "@/in.png", "@/out.png"}, 2, "--brightness -1: use a whole number in 0..10"},
      {{"--seed", "4294967296", "@/in.png", "@/out.png"}, 2, "--seed 4294967296: use a whole number in"},
      {{"--direction", "up", "@/in.png", "@/out.png"}, 2, "--direction up: use nw n ne w e sw s se or 0..7"},
      {{"--rect", "1,2,3", "@/in.png", "@/out.png"}, 2, "--rect 1,2,3: use X,Y,W,H or WxH+X+Y"},
      {{"--rect", "3x4+1", "@/in.png", "@/out.png"}, 2, "--rect 3x4+1: use X,Y,W,H or WxH+X+Y"},
      {{"--rect", "0x4+1+1", "@/in.png", "@/out.png"}, 2, "--rect 0x4+1+1: use X,Y,W,H or WxH+X+Y"},
      {{"--quality", "0", "@/in.png", "@/out.png"}, 2, "--quality 0: use a whole number in 1..100"},
      {{"--resolution", "0", "@/in.png", "@/out.png"}, 2, "--resolution 0: use a whole number in 1..100000"},
      {{"-j", "0", "@/in.png", "-o", "@/sub"}, 2, "-j 0: use a whole number in 1..256"},
      {{"--params"}, 2, "--params needs a value"},
      {{"@/in.png"}, 2, "expected crazel [options] INPUT OUTPUT, or INPUT... -o DIR, got 1 file name"},
      {{"@/in.png", "@/a.png", "@/b.png"}, 2, "got 3 file names"},
      {{"sheet", "--direction", "n", "@/in.png", "@/s.png"}, 2, "--direction: a contact sheet shows all eight"},
      {{"-j", "2", "@/in.png", "@/out.png"}, 2, "-j needs -o DIR"},
      {{"--limit-memory", "lots", "@/in.png", "@/out.png"}, 2, "--limit-memory lots: use a size such as 512M or 2G"},
      {{"--limit-memory", "2X", "@/in.png", "@/out.png"}, 2, "--limit-memory 2X: use a size such as 512M or 2G"},
      {{"--limit-pixels", "0", "@/in.png", "@/out.png"}, 2, "--limit-pixels 0: use a whole number, 1 or more"},
      // Inputs that can't be read.
      {{"@/missing.png", "@/out.png"}, 1, "crazel: @/missing.png: No such file or directory"},
      {{"@/notes.txt", "@/out.png"}, 1, "crazel: @/notes.txt: not an image in a format crazel reads (PNG, JPEG,"},
      {{"@/page.svg", "@/out.png"}, 1, "crazel: @/page.svg: SVG is not supported (use PNG, JPEG, TIFF, WebP, PPM"},
      {{"@/doc.pdf", "@/out.png"}, 1, "crazel: @/doc.pdf: PDF is not supported (use PNG, JPEG"},
      {{"@/cut.png", "@/out.png"}, 1, "crazel: @/cut.png: damaged or truncated image data"},
      {{"@/sub", "@/out.png"}, 1, "crazel: @/sub: is a folder, not an image"},
      {{"@/huge.ppm", "@/out.png"}, 1, "crazel: @/huge.ppm: image too large: 60000 x 60000 pixels"},
      {{"-q", "@/negative.ppm", "@/out.png"}, 1, "crazel: @/negative.ppm: damaged PPM header"},
      // Outputs that can't be written.
      {{"@/in.png", "@/nowhere/out.png"}, 1, "crazel: @/nowhere/out.png: cannot write: folder @/nowhere does not exist"},
      {{"@/in.png", "@/out.gif"}, 1, "crazel: @/out.gif: unknown output format (use .png .jpg"},
      {{"@/in.png", "@/out"}, 1, "crazel: @/out: unknown output format"},
      {{"@/in.png", "@/sub"}, 2, "crazel: @/sub: is a folder: use -o"},
      {{"@/in.png", "@/sub/"}, 2, "crazel: @/sub/: is a folder: use -o"},
      {{"@/in.png", "@/dir.png"}, 2, "crazel: @/dir.png: is a folder: use -o"},
      {{"@/in.png", "@/notes.txt/"}, 2, "crazel: @/notes.txt/: is a folder: use -o"},
      {{"-o", "@/notes.txt", "@/in.png"}, 1, "crazel: @/notes.txt: is not a folder"},
      // Usage errors found once the image or the saver is known.
      {{"--rect", "40,0,5,5", "@/in.png", "@/out.png"}, 2, "crazel: @/in.png: --rect 40,0,5,5 lies outside the 40 x 30"},
      {{"--rect", "5x5+0+30", "@/in.png", "@/out.png"}, 2, "--rect 0,30,5,5 lies outside the 40 x 30 image"},
      {{"@/in.png", "@/out.jpg[frobs=3]"}, 2, "crazel: @/out.jpg: frobs=3: JPEG has no save option \"frobs\""},
      {{"@/in.png", "@/out.png[Q=x]"}, 2, "crazel: @/out.png: Q=x: Q is a whole number from 0 to 100"},
      {{"--format", "jpg[frobs]", "-o", "@/made", "@/in.png"}, 2,
       "crazel: --format jpg[frobs]: frobs: JPEG has no save option \"frobs\""},
      // Standard input and output, formats.
      {{"@/in.png", "-"}, 2, "crazel: - as OUTPUT (standard output) needs --format png, jpg, tif, webp or ppm"},
      {{"--format", "gif", "@/in.png", "-"}, 2, "crazel: --format gif: use png, jpg, tif, webp or ppm"},
      {{"--format", "jpg", "@/in.png", "@/out.png"}, 2, "crazel: @/out.png: the name says PNG but --format says JPEG"},
      {{"-o", "@/made", "-"}, 2, "standard input (-) is not a batch INPUT"},
      {{"-o", "@/made", "@/page.svg"}, 2, "crazel: @/page.svg: crazel writes no such format: use --format"},
      // A single OUTPUT that would replace its INPUT, or that is only an extension in a folder.
      {{"@/in.png", "@/in.png"}, 2, "crazel: @/in.png: is the INPUT and would be replaced by the result (--in-place"},
      {{"@/in.png", "@/./in.png"}, 2, "crazel: @/./in.png: is the INPUT and would be replaced"},
      {{"sheet", "@/in.png", "@/in.png"}, 2, "crazel: @/in.png: is the INPUT and would be replaced"},
      {{"@/in.png", "@/sub/.png"}, 2, "crazel: @/sub/.png: names no file, only an extension: name the file (as photo.png)"},
      // A failure leaves an existing output as it was.
      {{"@/cut.png", "@/existing.png"}, 1, "crazel: @/cut.png: damaged or truncated"},
  };
  const auto before = FolderSnapshot(folder);
  for (const ErrorCase& c : cases) {
    const std::vector<std::string> args = Expand(c.args, folder);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolResult run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string message = Expand({c.message}, folder)[0];
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // One line, and for usage errors the pointer to --help; a file found
    // damaged while it streams through comes after the parameter line.
    const size_t parameterLines = run.err.compare(0, 19, "crazel: parameters ") == 0 ? 1 : 0;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n') - parameterLines, c.status == 2 ? 2 : 1) << run.err;
    EXPECT_EQ(run.err.find("--help") == run.err.rfind("--help"), true) << "said twice: " << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file appeared or changed";
  }
}

TEST_F(Errors, TruncatedInputFailsEveryTime) {
  // The decoder's failure comes at the last rows, while the effect and the
  // encoder already work on the first ones: whatever the threads' timing,
  // the run fails and writes nothing, not an image grey at the bottom.
  const auto before = FolderSnapshot(folder);
  // The two files fail differently: cut.png runs out of data, while badcrc.png is complete but has
  // a wrong checksum. Both must end in the same message.
  for (const char* name : {"cut.png", "badcrc.png"}) {
    // One run could pass by lucky timing, so each file is tried 12 times. The ASSERTs stop at the
    // first bad run and print its number.
    for (int i = 0; i < 12; ++i) {
      const ToolResult run = RunTool({"-q", In(name), In("out.png")});
      ASSERT_EQ(run.status, 1) << name << " run " << i << ": " << run.err;
      ASSERT_NE(run.err.find("damaged or truncated image data"), std::string::npos) << name << ": " << run.err;
    }
  }
  EXPECT_TRUE(FolderSnapshot(folder) == before);
}

TEST_F(Errors, CriticalChunksWithBadChecksumsAreRefusedAncillaryOnesDropped) {
  // The PNG decoders under libvips differ (libpng, spng): the tool checks
  // the chunks itself, from a file and from standard input alike.
  const std::string png = PngBytes(MakeTestImage(41, 29, 3));
  // A text chunk after IHDR (8 + 8 + 13 + 4 bytes) whose checksum is wrong.
  const std::string text = std::string("\0\0\0\x05tEXtnote\0", 13) + "\x01\x02\x03\x04";
  WriteFileBytes(In("badtext.png"), png.substr(0, 33) + text + png.substr(33));
  WriteFileBytes(In("badheader.png"), WithBadChecksum(png, "IHDR"));
  WriteFileBytes(In("badend.png"), WithBadChecksum(png, "IEND"));
  WriteFileBytes(In("noend.png"), png.substr(0, png.size() - 12));
  WriteFileBytes(In("good.png"), png);
  struct Case {
    const char* name;
    bool standardInput;
    int status;
    const char* message;
  } cases[] = {
      {"badcrc.png", false, 1, "chunk IDAT: bad checksum"},
      {"badcrc.png", true, 1, "chunk IDAT: bad checksum"},
      {"badheader.png", false, 1, "chunk IHDR: bad checksum"},
      {"badtext.png", false, 0, ""},
      {"badtext.png", true, 0, ""},
      // Nothing after the image data is read.
      {"badend.png", false, 0, ""},
      {"badend.png", true, 0, ""},
      {"noend.png", false, 0, ""},
  };
  const ToolResult good = RunTool({"-q", "--seed", "3", In("good.png"), In("good-out.png")});
  ASSERT_EQ(good.status, 0) << good.err;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.standardInput ? " on standard input" : ""));
    std::remove(In("out.png").c_str());
    const ToolResult run = c.standardInput ? RunToolWithStdin({"-q", "--seed", "3", "-", In("out.png")}, In(c.name))
                                           : RunTool({"-q", "--seed", "3", In(c.name), In("out.png")});
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status != 0) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_NE(access(In("out.png").c_str(), F_OK), 0) << "a file was written";
    } else {
      EXPECT_EQ(ReadFileBytes(In("out.png")), ReadFileBytes(In("good-out.png"))) << "not the good file's result";
    }
  }
}

TEST_F(Errors, UnwritableFolderFailsCleanly) {
  const std::string locked = folder + "/locked";
  // Mode 0555 lets the folder be listed and entered but not written to, so the failure comes from
  // creating the output, not from finding the folder.
  mkdir(locked.c_str(), 0555);
  const std::vector<std::string> args = {In("in.png"), locked + "/out.png"};
  // Root writes into any folder, so as root the tool runs as nobody.
  const bool root = geteuid() == 0;
  // The other user has to pass through the test folder to read in.png and to reach the locked
  // folder, so it is opened to everyone first.
  if (root) chmod(folder.c_str(), 0755);
  const ToolResult run = root ? RunToolAsUser(args, 65534, 65534) : RunTool(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write: permission denied"), std::string::npos) << run.err;
  // An empty folder rules out a partial or temporary file as well as out.png.
  EXPECT_TRUE(FolderSnapshot(locked).empty());
}

// Runs of spaces and line breaks as one space: the text as read, whatever
// its wrapping.
std::string FoldSpaces(const std::string& text) {
  std::string folded;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n';
    if (!space || folded.empty() || folded.back() != ' ') folded += space ? ' ' : c;
  }
  return folded;
}

TEST_F(Errors, HelpAndVersion) {
  const ToolResult help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--params", "--direction", "--spacing", "--depth", "--brightness", "--seed",
                             "--resolution", "--rect", "--quality", "-o DIR", "-j N", "--quiet", "--print-params",
                             "--format", "--in-place", "--keep-orientation", "out.jpg[Q=95,strip]",
                             "--version", "Examples:", "crazel sheet"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // The parameters' descriptions, ranges and defaults are the effect's own,
  // filled in, within the text's width.
  EXPECT_EQ(help.out.find('{'), std::string::npos) << "a field left unfilled";
  size_t widest = 0;
  for (size_t at = 0, end; at < help.out.size(); at = end + 1) {
    end = help.out.find('\n', at);
    if (end == std::string::npos) end = help.out.size();
    widest = std::max(widest, end - at);
  }
  EXPECT_LE(widest, kUsageColumns);
  const std::string folded = FoldSpaces(help.out);
  for (const ParmInfo& parm : kParms) {
    std::string phrase = parm.description;
    phrase[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(phrase[0])));
    const size_t entry = folded.find(std::string(" ") + parm.flag + " ");
    ASSERT_NE(entry, std::string::npos) << parm.flag;
    // " --flag X phrase": right after the option and its one-letter argument.
    EXPECT_EQ(folded.find(phrase, entry), entry + 1 + std::strlen(parm.flag) + 3) << parm.flag;
    // The direction by its tokens, counted from its first value.
    const std::string range = parm.textForm == kTextFromFirst
                                  ? "0.." + std::to_string(parm.maximum - parm.minimum)
                                  : std::to_string(parm.minimum) + ".." + std::to_string(parm.maximum);
    EXPECT_NE(folded.find(range, entry), std::string::npos) << parm.flag;
  }
  for (const char* line : {"nw n ne w e sw s se, or 0..7 (default ne)", "4..100 (default 15)", "0..10 (default 6)",
                           "0..10 (default 9)"}) {
    EXPECT_NE(folded.find(line), std::string::npos) << line;
  }
  for (const char* option : {"--version", "-v"}) {
    const ToolResult version = RunTool({option});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.compare(0, 7, "crazel "), 0) << version.out;
    EXPECT_NE(version.out.find("(libvips " + std::string(vips_version_string()) + ")\n"), std::string::npos)
        << version.out;
  }
}

}  // namespace
