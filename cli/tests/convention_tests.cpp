// What users of image tools expect of the command line: a batch never
// replaces its own inputs unless asked, "-" for standard input and output,
// libvips' save options, EXIF orientation, every page of a multi-page file,
// the common input formats, and the usual option forms.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_test_support.h"

using vips::VImage;

namespace {

class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder();
    input = folder + "/in.png";
    MakeTestImage(80, 56, 3).write_to_file(input.c_str());
  }
  void TearDown() override { RemoveFolder(folder); }
  std::string At(const std::string& name) const { return folder + "/" + name; }
  // The tool's result for `args` written to `name` (perhaps with save
  // options in brackets), decoded.
  Pixels Result(std::vector<std::string> args, const std::string& name) {
    args.push_back(At(name));
    const ToolResult run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return Decode(At(name.substr(0, name.find('['))));
  }
  std::string folder;
  std::string input;
};

const char* const kParams = "2 0.208 6 9 77";

TEST_F(Conventions, BatchRefusesToReplaceItsInputsUnlessInPlace) {
  const std::string other = At("other.png");
  MakeTestImage(30, 20, 1).write_to_file(other.c_str());
  const auto before = FolderSnapshot(folder);
  // The folder of the inputs, however it is spelled.
  for (const std::string& dir : {folder, folder + "/", folder + "/./"}) {
    SCOPED_TRACE(dir);
    const ToolResult run = RunTool({"--params", kParams, "-o", dir, other, input});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is an INPUT and would be replaced by a result (--in-place allows that)"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(FolderSnapshot(folder) == before) << "a file was written or changed";
  }
  // Another format beside the input replaces nothing.
  ToolResult run = RunTool({"-q", "--scale", "1", "--params", kParams, "--format", "tif", "-o", folder, input});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(input), before.at("in.png"));
  const Pixels expected = ModuleResult(Decode(input), kParams, 72);
  EXPECT_EQ(CountDifferentPixels(Decode(At("in.tif")), expected), 0);

  run = RunTool({"-q", "--scale", "1", "--params", kParams, "--in-place", "-o", folder, input});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountDifferentPixels(Decode(input), expected), 0);
  // A single OUTPUT replaces its INPUT (by name or through a link) only with --in-place.
  const std::string link = At("link.png");
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  const std::string otherBefore = ReadFileBytes(other);
  for (const std::string& output : {other, link}) {
    run = RunTool({"-q", "--params", kParams, other, output});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("is the INPUT and would be replaced by the result (--in-place allows that)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(ReadFileBytes(other), otherBefore);
  }
  const Pixels otherExpected = ModuleResult(Decode(other), kParams, 72);
  run = RunTool({"-q", "--scale", "1", "--params", kParams, "--in-place", other, link});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(CountDifferentPixels(Decode(other), otherExpected), 0);
}

TEST_F(Conventions, BatchMakesItsFolder) {
  const std::string deep = At("new/deeper/still");
  const ToolResult run = RunTool({"-q", "--scale", "1", "--params", kParams, "-o", deep, input});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat status;
  ASSERT_EQ(stat((deep + "/in.png").c_str(), &status), 0);
  EXPECT_EQ(CountDifferentPixels(Decode(deep + "/in.png"), ModuleResult(Decode(input), kParams, 72)), 0);
}

TEST_F(Conventions, StandardInputAndOutputGiveTheFileRunsResult) {
  const Pixels file = Result({"-q", "--params", kParams, input}, "file.png");
  struct Case {
    std::vector<std::string> args;
    const char* fileOutput;  // the same run to a file, for the JPEG
  };
  const Case cases[] = {
      {{"-q", "--params", kParams, "-", "--format", "png", "-"}, nullptr},
      {{"-q", "--params", kParams, "--format=png", input, "-"}, nullptr},
      {{"-q", "--params", kParams, "-", At("from-stdin.png")}, nullptr},
      {{"-q", "--params", kParams, "-", "--format", "jpg", "-"}, "file.jpg"},
      // An extension alone is that format on standard output, as libvips' tools take it.
      {{"-q", "--params", kParams, input, ".png"}, nullptr},
      {{"-q", "--params", kParams, "-", ".jpg[Q=90]"}, "file.jpg"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolResult run = RunToolWithStdin(c.args, input);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string bytes = run.out;
    if (c.args.back() != "-" && c.args.back()[0] != '.') {
      EXPECT_EQ(bytes, "");
      bytes = ReadFileBytes(c.args.back());
    }
    const Pixels piped = ToPixels(VImage::new_from_buffer(bytes, ""));
    if (c.fileOutput) {
      EXPECT_EQ(CountDifferentPixels(piped, Result({"-q", "--params", kParams, input}, c.fileOutput)), 0);
    } else {
      EXPECT_EQ(CountDifferentPixels(piped, file), 0);
    }
  }
  EXPECT_NE(access(".png", F_OK), 0) << "a hidden file .png was written";
  EXPECT_NE(access(".jpg", F_OK), 0) << "a hidden file .jpg was written";
  // Into a pipe, where TIFF (which goes back over what it wrote) can't seek.
  const std::string piped = At("piped.tif");
  const std::string command = std::string(ToolPath()) + " -q --params '" + kParams +
                              "' --format tif " + input + " - | cat > " + piped;
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(CountDifferentPixels(Decode(piped), file), 0);
  // Nothing to read is a clear failure, not an empty image.
  const ToolResult empty = RunToolWithStdin({"-", At("none.png")}, "/dev/null");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("crazel: standard input: is empty"), std::string::npos) << empty.err;
}

TEST_F(Conventions, SaveOptionsReachTheFile) {
  // A 4:4:4 JPEG input: the default keeps its chroma and quality 90.
  const std::string photo = At("photo.jpg");
  VImage::new_from_file(input.c_str())
      .write_to_file(photo.c_str(), VImage::option()->set("Q", 92)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
  const std::string base = At("effect.png");
  ASSERT_EQ(RunTool({"-q", "--params", kParams, photo, base}).status, 0);
  const VImage effect = VImage::new_from_file(base.c_str());
  auto encoded = [&](int quality, VipsForeignSubsample chroma) {
    void* buffer = nullptr;
    size_t size = 0;
    vips_image_write_to_buffer(effect.get_image(), ".jpg", &buffer, &size, "Q", quality, "subsample_mode", chroma,
                               nullptr);
    std::string bytes(static_cast<char*>(buffer), size);
    g_free(buffer);
    return ToPixels(VImage::new_from_buffer(bytes, ""));
  };
  const Pixels atDefault = Result({"-q", "--params", kParams, photo}, "default.jpg");
  EXPECT_EQ(CountDifferentPixels(atDefault, encoded(90, VIPS_FOREIGN_SUBSAMPLE_OFF)), 0);
  EXPECT_GT(CountDifferentPixels(atDefault, encoded(75, VIPS_FOREIGN_SUBSAMPLE_ON)), 0);
  EXPECT_EQ(VImage::new_from_file(At("default.jpg").c_str()).get_string("jpeg-chroma-subsample"),
            std::string("4:4:4"));

  const Pixels at40 = Result({"-q", "--params", kParams, photo}, "q40.jpg[Q=40,strip]");
  EXPECT_EQ(CountDifferentPixels(at40, encoded(40, VIPS_FOREIGN_SUBSAMPLE_OFF)), 0);
  EXPECT_FALSE(VImage::new_from_file(At("q40.jpg").c_str()).get_typeof("exif-data")) << "strip";
  // --quality is the same Q; a Q in brackets wins over it.
  Result({"-q", "--params", kParams, "--quality", "40", photo}, "quality.jpg[strip]");
  EXPECT_EQ(ReadFileBytes(At("quality.jpg")), ReadFileBytes(At("q40.jpg")));
  Result({"-q", "--params", kParams, "--quality", "70", photo}, "both.jpg[Q=40,strip]");
  EXPECT_EQ(ReadFileBytes(At("both.jpg")), ReadFileBytes(At("q40.jpg")));
  // A lossless format takes no quality, and says so.
  const ToolResult lossless = RunTool({"--params", kParams, "--quality", "40", photo, At("lossless.png")});
  EXPECT_EQ(lossless.status, 0) << lossless.err;
  EXPECT_NE(lossless.err.find("lossless.png: --quality 40 ignored: PNG is written without loss"), std::string::npos)
      << lossless.err;
  EXPECT_EQ(ReadFileBytes(At("lossless.png")), ReadFileBytes(base));

  // PNG compression: the same pixels; the level is in the zlib header that
  // starts the image data (FLEVEL, the top bits of its second byte: 0
  // fastest, 3 best).
  const Pixels none = Result({"-q", "--params", kParams, input}, "none.png[compression=0]");
  const Pixels most = Result({"-q", "--params", kParams, input}, "most.png[compression=9]");
  EXPECT_EQ(CountDifferentPixels(none, most), 0);
  auto zlibLevel = [](const std::string& png) {
    const size_t idat = png.find("IDAT");
    return idat == std::string::npos || idat + 6 > png.size() ? -1 : static_cast<unsigned char>(png[idat + 5]) >> 6;
  };
  EXPECT_EQ(zlibLevel(ReadFileBytes(At("none.png"))), 0);
  EXPECT_EQ(zlibLevel(ReadFileBytes(At("most.png"))), 3);

  // Lossless WebP keeps the result's pixels exactly, lossy WebP does not.
  const Pixels exact = Result({"-q", "--params", kParams, input}, "exact.webp[lossless]");
  const Pixels png = Result({"-q", "--params", kParams, input}, "exact.png");
  EXPECT_EQ(CountDifferentPixels(exact, png), 0);
  EXPECT_GT(CountDifferentPixels(Result({"-q", "--params", kParams, input}, "lossy.webp"), png), 0);
  // Options with --format, for a batch.
  const ToolResult batch = RunTool({"-q", "--params", kParams, "--format", "webp[lossless]", "-o", At("b"), input});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(CountDifferentPixels(Decode(At("b/in.webp")), png), 0);
}

// Stored pixels and the EXIF orientation that shows them as `upright`.
VImage StoredAs(VImage upright, int orientation) {
  switch (orientation) {
    case 2: return upright.fliphor();
    case 3: return upright.rot180();
    case 4: return upright.flipver();
    case 5: return upright.rot90().fliphor();
    case 6: return upright.rot270();
    case 7: return upright.rot270().fliphor();
    case 8: return upright.rot90();
    default: return upright;
  }
}

TEST_F(Conventions, ExifOrientationIsTurnedUprightBeforeTheEffect) {
  const VImage upright = MakeTestImage(80, 56, 4);  // with alpha
  upright.write_to_file(At("upright.tif").c_str());
  const Pixels expected = Result({"-q", "--params", kParams, At("upright.tif")}, "upright-out.tif");
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string stored = At("stored.tif");
    VImage file = StoredAs(upright, orientation).copy();
    file.set("orientation", orientation);
    file.write_to_file(stored.c_str());
    // The fixture is what libvips itself turns upright.
    ASSERT_EQ(CountDifferentPixels(ToPixels(VImage::new_from_file(stored.c_str()).autorot()), ToPixels(upright)), 0);

    const std::string output = At("out.tif");
    ASSERT_EQ(RunTool({"-q", "--params", kParams, stored, output}).status, 0);
    EXPECT_EQ(CountDifferentPixels(Decode(output), expected), 0);
    EXPECT_EQ(VImage::new_from_file(output.c_str()).get_int("orientation"), 1);

    // Kept as stored: the effect on the stored pixels, the tag unchanged.
    ASSERT_EQ(RunTool({"-q", "--scale", "1", "--keep-orientation", "--params", kParams, stored, output}).status, 0);
    const Pixels storedPixels = Decode(stored);
    EXPECT_EQ(CountDifferentPixels(Bands(Decode(output), 0, 3), ModuleResult(Bands(storedPixels, 0, 3), kParams, 72)),
              0);
    EXPECT_EQ(VImage::new_from_file(output.c_str()).get_int("orientation"), orientation);
  }
}

TEST_F(Conventions, EveryPageOfAMultiPageFileWithTheSameParameters) {
  // Three different pages of 40 x 30, one below the other.
  std::vector<VImage> pages = {MakeTestImage(40, 30, 3), MakeTestImage(40, 30, 3).fliphor(),
                               MakeTestImage(40, 30, 3).flipver()};
  const VImage strip = VImage::arrayjoin(pages, VImage::option()->set("across", 1)).copy();
  strip.write_to_file(At("pages.tif").c_str(), VImage::option()->set("page_height", 30));
  const ToolResult run = RunTool({"-q", "--scale", "1", "--params", kParams, At("pages.tif"), At("out.tif")});
  ASSERT_EQ(run.status, 0) << run.err;
  const VImage written = VImage::new_from_file(At("out.tif").c_str(), VImage::option()->set("n", -1));
  ASSERT_EQ(written.get_int("n-pages"), 3);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    const Pixels result = ToPixels(written.crop(0, page * 30, 40, 30));
    EXPECT_EQ(CountDifferentPixels(result, ModuleResult(ToPixels(pages[page]), kParams, 72)), 0);
  }
  // A format of one page: the first, and a note that says so.
  const ToolResult first = RunTool({"--scale", "1", "--params", kParams, At("pages.tif"), At("first.png")});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.err.find("only the first of 3 pages is used"), std::string::npos) << first.err;
  EXPECT_EQ(CountDifferentPixels(Decode(At("first.png")), ModuleResult(ToPixels(pages[0]), kParams, 72)), 0);
}

TEST_F(Conventions, CommonInputFormatsAreRead) {
  const VImage image = MakeTestImage(48, 36, 3);
  struct Case {
    const char* name;
    const char* saver;  // libvips' saver, skipped when this libvips has none
    const char* options;
  };
  const Case cases[] = {
      {"in.gif", "gifsave", ""},
      {"in.bmp", "magicksave", "[format=bmp]"},
      {"in.jxl", "jxlsave", "[lossless]"},
      {"in.jp2", "jp2ksave", "[lossless]"},
      {"in.avif", "heifsave", "[lossless,compression=av1]"},
  };
  int read = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!vips_type_find("VipsOperation", c.saver)) continue;
    const std::string path = At(c.name);
    try {
      image.write_to_file((path + c.options).c_str());
    } catch (const vips::VError&) {
      continue;  // a saver without its encoder here; the loader is what is tested
    }
    const Pixels decoded = Bands(Decode(path), 0, 3);
    const ToolResult run = RunTool({"-q", "--scale", "1", "--params", kParams, path, At("out.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CountDifferentPixels(Bands(Decode(At("out.png")), 0, 3), ModuleResult(decoded, kParams, 72)), 0);
    ++read;
  }
  // GIF and BMP at least: this libvips saves both (BMP through ImageMagick).
  EXPECT_GE(read, 2);
}

TEST_F(Conventions, OptionFormsOfOtherTools) {
  const Pixels expected = ModuleResult(Decode(input), kParams, 72);
  const std::vector<std::vector<std::string>> forms = {
      {"-j2", "-o", At("a")},
      {"-qj2", "-o" + At("a")},
      {"--jobs=2", "--output-dir=" + At("a")},
      {"-q", "-j", "2", "-o", At("a")},
  };
  for (const auto& form : forms) {
    std::vector<std::string> args = {"--scale", "1", "--params", kParams};
    args.insert(args.end(), form.begin(), form.end());
    args.push_back(input);
    std::string shown;
    for (const std::string& arg : args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const ToolResult run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CountDifferentPixels(Decode(At("a/in.png")), expected), 0);
    RemoveFolder(At("a"));
  }
  const ToolResult unknown = RunTool({"-qx", input, At("out.png")});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("unknown option -qx"), std::string::npos) << unknown.err;
}

}  // namespace
