// Save options in brackets: a name the saver lacks, a value of the wrong
// type or out of range is refused in the tool's own words with status 2,
// before any input is read; good ones are taken. And the JPEG chroma
// subsampling that --help describes is what is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

// Runs the tool with save options in brackets after an output name or format, and checks its exit
// status, its error text and the files it leaves. Every test gets its own temporary folder holding
// a small three-band PNG, so outputs of one test can't be mistaken for those of another. The
// refusal cases are written with a folder placeholder that InFolder fills in, and are judged by
// comparing the folder before and after. The accepted ones are judged by the files written, and
// for JPEG by the sampling factors LumaSampling reads back from the bytes.
class SaveOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    input = At("in.png");
    MakeTestImage(64, 48, 3).write_to_file(input.c_str());
  }
  void TearDown() override { RemoveFolder(folder); }
  std::string At(const std::string& name) const { return folder + "/" + name; }
  std::string folder;
  std::string input;
};

// "@/" stands for the test's folder.
std::vector<std::string> InFolder(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> out;
  for (std::string arg : args) {
    // Only a leading "@/" counts, so "--format", "-" and ".jpg[Q=950]" pass through as they are.
    // substr(1) drops the "@" and keeps the slash: "@/x.jpg" becomes the folder followed by
    // "/x.jpg".
    if (arg.rfind("@/", 0) == 0) arg = folder + arg.substr(1);
    out.push_back(arg);
  }
  return out;
}

TEST_F(SaveOptions, BadOnesAreRefusedInWordsBeforeAnyWork) {
  struct Case {
    std::vector<std::string> args;
    // A piece of the expected error text, not the whole of it; it is searched for, so it may stop
    // short of the end.
    const char* message;
  };
  // The INPUT does not exist: the options are refused before it is looked at.
  const Case cases[] = {
      {{"@/none.png", "@/x.jpg[Q=950]"}, "crazel: @/x.jpg: Q=950: Q is a whole number from 1 to 100 "
                                          "(\"vips jpegsave\" lists the JPEG save options)"},
      {{"@/none.png", "@/x.jpg[Q=0]"}, "Q=0: Q is a whole number from 1 to 100"},
      {{"@/none.png", "@/x.jpg[Q=abc]"}, "Q=abc: Q is a whole number from 1 to 100"},
      {{"@/none.png", "@/x.jpg[Q=95x]"}, "Q=95x: Q is a whole number from 1 to 100"},  // libvips reads 95
      {{"@/none.png", "@/x.jpg[Q=9.5]"}, "Q=9.5: Q is a whole number from 1 to 100"},
      {{"@/none.png", "@/x.jpg[Q]"}, "Q: Q needs a whole number from 1 to 100, as Q=..."},
      {{"@/none.png", "@/x.jpg[Q=80,frobs=3]"}, "frobs=3: JPEG has no save option \"frobs\""},
      {{"@/none.png", "@/x.jpg[in=3]"}, "in=3: JPEG has no save option \"in\""},
      {{"@/none.png", "@/x.jpg[strip=maybe]"}, "strip=maybe: strip is true or false, or stands alone for true"},
      {{"@/none.png", "@/x.jpg[strip=off]"}, "strip=off: strip is true or false"},  // libvips reads true
      {{"@/none.png", "@/x.jpg[subsample_mode=half]"}, "subsample_mode=half: subsample_mode is one of auto, on, off"},
      {{"@/none.png", "@/x.jpg[background=abc]"}, "background=abc: background is a number, or numbers"},
      {{"@/none.png", "@/x.jpg[Q=80,]"}, "crazel: @/x.jpg: [Q=80,]: an empty option between commas"},
      {{"@/none.png", "@/x.png[compression=12]"}, "compression=12: compression is a whole number from 0 to 9 "
                                                   "(\"vips pngsave\" lists the PNG save options)"},
      {{"@/none.png", "@/x.png[filter=1024]"}, "filter=1024: filter is one of none, sub, up, avg, paeth, all"},
      {{"@/none.png", "@/x.png[dither=2]"}, "dither=2: dither is a number from 0 to 1"},
      {{"@/none.png", "@/x.tif[compression=foo]"}, "compression=foo: compression is one of none, jpeg, deflate"},
      {{"@/none.png", "@/x.tif[xres=abc]"}, "xres=abc: xres is a number from 0.001 to 1000000"},
      {{"@/none.png", "@/x.webp[Q=101]"}, "Q=101: Q is a whole number from 0 to 100 (\"vips webpsave\""},
      {{"@/none.png", "@/x.webp[lossless=2]"}, "lossless=2: lossless is true or false"},
      {{"@/none.png", "@/x.ppm[bitdepth=3000000000]"}, "bitdepth=3000000000: bitdepth is a whole number"},
      {{"@/none.png", ".jpg[Q=950]"}, "crazel: standard output: Q=950: Q is a whole number from 1 to 100"},
      {{"--format", "jpg[Q=950]", "@/none.png", "-"}, "crazel: standard output: Q=950: Q is a whole"},
      {{"--format", "jpg[Q=950]", "-o", "@/made", "@/in.png"}, "crazel: --format jpg[Q=950]: Q=950: Q is a whole"},
  };
  // Taken after SetUp, so in.png belongs to it. It is never renewed: a file left behind by one
  // case also fails the cases after it.
  const auto before = FolderSnapshot(folder);
  for (const Case& c : cases) {
    const std::vector<std::string> args = InFolder(c.args, folder);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolResult run = RunToolWithStreams(args, "/dev/null", "/dev/null");
    EXPECT_EQ(run.status, 2) << run.err;
    std::string message = c.message;
    // Only the "@" is replaced, which leaves the slash in place. One replacement is enough because
    // no message names the folder twice.
    if (message.find("@/") != std::string::npos) message.replace(message.find("@/"), 1, folder);
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    // rfind from position 0 can match only at the very start, so anything printed ahead of the
    // refusal fails here.
    EXPECT_EQ(run.err.rfind("crazel: ", 0), 0u) << "the refusal comes first: " << run.err;
    // Nothing of GLib's or libvips' own, and no run began.
    for (const char* foreign : {"GLib", "gint", "VipsForeign", "parameters \"", "is not an integer"}) {
      EXPECT_EQ(run.err.find(foreign), std::string::npos) << foreign << " in " << run.err;
    }
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file was written";
  }
  // With an INPUT that is there, the same.
  const ToolResult real = RunTool({input, At("x.jpg[Q=950]")});
  // An INPUT that can be read must not change the outcome; otherwise the cases above might owe
  // their status to the missing file.
  EXPECT_EQ(real.status, 2) << real.err;
  EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file was written";
}

// Each output has its own base name, so no case can pass on a file written by an earlier one, and
// a.jpg and b.jpg are both still there to compare at the end.
TEST_F(SaveOptions, GoodOnesAreTaken) {
  const char* const outputs[] = {
      "a.jpg[Q=80,strip]",          "b.jpg[ Q = 80 , strip ]",     "c.jpg[subsample_mode=off,optimize-coding]",
      "d.jpg[strip=false,Q=100]",   "e.jpg[background=255 0 0]",   "f.png[compression=9,filter=sub]",
      "g.png[filter=40,bitdepth=8]", "h.tif[compression=lzw,predictor=horizontal,xres=11.8]",
      "i.webp[lossless,effort=2]",  "j.webp[Q=100,smart_subsample=yes]", "k.ppm[ascii]",
  };
  for (const char* output : outputs) {
    SCOPED_TRACE(output);
    const ToolResult run = RunTool({"-q", "--params", "2 0.208 6 9 77", input, At(output)});
    EXPECT_EQ(run.status, 0) << run.err;
    // Under -q even a warning about an option counts as a failure.
    EXPECT_EQ(run.err, "");
    std::string name = output;
    // The file must appear under the name without its options: "a.jpg[Q=80,strip]" is looked up as
    // "a.jpg". Every entry needs a bracket, since resize would throw on the npos that find gives
    // without one.
    name.resize(name.find('['));
    struct stat status;
    EXPECT_EQ(stat(At(name).c_str(), &status), 0) << "not written";
  }
  // Spaced out, an option is the same option: it wins over the defaults too.
  EXPECT_EQ(ReadFileBytes(At("b.jpg")), ReadFileBytes(At("a.jpg")));
}

// The luma component's sampling factors in a JPEG's frame header, as
// "HxV": 1x1 is 4:4:4, 2x1 4:2:2, 2x2 4:2:0 (the chroma components 1x1).
std::string LumaSampling(const std::string& jpeg) {
  // Starts after the two-byte start-of-image marker and goes from segment to segment.
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xff) {
    const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
    // Big-endian, and it counts its own two bytes but not the two of the marker. That is why the
    // step below adds 2: a segment at 2 with length 16 puts the next one at 20.
    const size_t length = static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    // Baseline, extended and progressive frame headers. After marker and length come precision (1
    // byte), height (2), width (2), component count (1) and the first component's id (1), which
    // puts its sampling byte at offset 11.
    if (marker >= 0xc0 && marker <= 0xc2 && at + 12 <= jpeg.size()) {
      const unsigned char factors = static_cast<unsigned char>(jpeg[at + 11]);
      // Horizontal factor in the high four bits, vertical in the low four: 0x22 gives "2x2", 0x21
      // gives "2x1".
      return std::to_string(factors >> 4) + "x" + std::to_string(factors & 15);
    }
    at += 2 + length;
  }
  // Reached when the bytes run out or a segment doesn't start with 0xff; it equals no expected
  // value, so the comparison fails visibly.
  return "none";
}

TEST_F(SaveOptions, ChromaSubsamplingIsWhatTheHelpSays) {
  // JPEG inputs as libjpeg's cjpeg writes them, in every common sampling.
  const std::string ppm = At("in.ppm");
  MakeTestImage(64, 48, 3).write_to_file(ppm.c_str());
  struct Case {
    const char* sample;   // cjpeg's -sample, or none for the PNG input
    const char* options;  // the tool's, before INPUT
    const char* written;
  };
  // A JPEG input's 1x1 or 2x2 is kept whatever the quality, while 2x1 and 1x2 both become 2x2. The
  // PNG input gets 1x1 by default and 2x2 at quality 89.
  const Case cases[] = {
      {"1x1", "", "1x1"},       {"1x1", "--quality=50", "1x1"}, {"2x2", "", "2x2"}, {"2x2", "--quality=95", "2x2"},
      {"2x1", "", "2x2"},       {"2x1", "--quality=95", "2x2"}, {"1x2", "", "2x2"}, {nullptr, "", "1x1"},
      {nullptr, "--quality=89", "2x2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sample ? c.sample : "PNG") + " " + c.options);
    std::string source = input;
    if (c.sample) {
      source = At(std::string("in-") + c.sample + ".jpg");
      const std::string command = "cjpeg -quality 90 -sample " + std::string(c.sample) + " '" + ppm + "' > '" + source + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      // Checked before the tool runs, so that a cjpeg that ignored -sample isn't taken for a fault
      // in the tool's output.
      ASSERT_EQ(LumaSampling(ReadFileBytes(source)), c.sample) << "the input is not what the case says";
    }
    std::vector<std::string> args = {"-q", "--params", "2 0.208 6 9 77"};
    // Left out when empty, because an empty string would still reach the tool as an argument of
    // its own.
    if (*c.options) args.push_back(c.options);
    args.insert(args.end(), {source, At("out.jpg")});
    const ToolResult run = RunTool(args);
    // Has to stop the test: out.jpg is reused, and after a failed run the next line could read the
    // previous case's file.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LumaSampling(ReadFileBytes(At("out.jpg"))), c.written);
  }
  const ToolResult help = RunTool({"--help"});
  // Ties the help's wording to the cases above; a change to either the sampling or the sentence
  // needs the other looked at.
  EXPECT_NE(help.out.find("libvips writes JPEG chroma 4:4:4 or 4:2:0 only"), std::string::npos) << help.out;
}

}  // namespace
