// Output formats and targets: what OUTPUT (or --format) names, and what
// it can hold.
#pragma once

#include <string>
#include <vector>

#include "cli/recipe.h"

struct LoadedImage;
namespace vips {
class VOption;
}

struct OutputFormat {
  const char* suffix;  // libvips' saver suffix: ".png", ".jpg", ...
  const char* name;
  bool lossy;          // takes --quality
  bool holdsCmyk;
  bool holdsAlpha;
  bool holdsPages;
};
struct OutputTarget {
  std::string path;            // the file, or "-" for standard output
  std::string name;            // the path as messages name it
  const OutputFormat* format;
  std::string saveOptions;     // libvips' own, as in "out.jpg[Q=90,strip]", or ""
  int quality;                 // --quality, or 0
  Recipe recipe;               // what the result carries, set once the run's parameters are known
};
// What the output's format can't hold of the image, as a one-line note, or "".
std::string FormatLossNote(const LoadedImage& image, const OutputFormat& format);
// The format for a file name's extension, or none.
const OutputFormat* FindOutputFormat(const std::string& path);
// The format --format names ("jpg", "tif[compression=lzw]"), or none.
const OutputFormat* FindOutputFormatByName(const std::string& formatOption);
const char* KnownOutputExtensions();
const char* KnownFormatNames();
// Every name --format takes ("png", "jpg", "jpeg", ...).
std::vector<std::string> OutputFormatNames();
// Usage checks of a single OUTPUT of INPUT `input`, with --format
// `formatOption` (or ""), --in-place and whether it is a contact sheet: "-"
// needs --format and no terminal, a folder is refused.
bool CheckSingleOutput(const std::string& output, const std::string& formatOption, const std::string& input,
                       bool inPlace, bool sheet, std::string* error);
// OUTPUT "-", or an extension alone (".png", ".jpg[Q=80]") as libvips' tools
// take it: that format on standard output.
bool WritesStandardOutput(const std::string& output);
// OUTPUT (or a batch's output name) with --format `formatOption` (or "")
// and --quality `quality` (0 when not given).
bool ResolveOutputTarget(const std::string& formatOption, int quality, const std::string& output,
                         OutputTarget* target, std::string* reason);
// Where a batch writes INPUT: its name in `folder` (-o), with the extension
// of --format when given.
std::string BatchOutputPath(const std::string& folder, const std::string& formatOption, const std::string& input);
enum { kDefaultJpegQuality = 90 };
// The defaults of a save where the target's options leave them open: JPEG
// quality 90 (or --quality) and the input JPEG's chroma subsampling, and
// no time stamp in PPM (the same command writes the same bytes).
void SetSaveDefaults(const OutputTarget& target, const std::string& inputSubsample, vips::VOption* options);

