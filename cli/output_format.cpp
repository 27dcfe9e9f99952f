// Where and how a result is written: the output formats, OUTPUT or --format
// with libvips' own save options in brackets ("out.jpg[Q=90,strip]"),
// standard output for "-" (or an extension alone, ".png"), and the names a
// batch writes into its folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "cli/images.h"
#include "cli/output_format.h"

namespace {

// suffix, name, lossy, CMYK, alpha, pages
const OutputFormat kFormats[] = {
    {".png", "PNG", false, false, true, false},   {".jpg", "JPEG", true, true, false, false},
    {".jpeg", "JPEG", true, true, false, false},  {".tif", "TIFF", false, true, true, true},
    {".tiff", "TIFF", false, true, true, true},   {".webp", "WebP", true, false, true, true},
    {".ppm", "PPM", false, false, false, false},  {".pgm", "PPM", false, false, false, false},
    {".pnm", "PPM", false, false, false, false},
};

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for the negative values a plain char
  // can take for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "name[options]" into the name and the options; none without brackets.
void SplitOptions(const std::string& text, std::string* name, std::string* options) {
  // The last '[' counts, so brackets earlier in a name stay in it: "a[1].jpg[Q=80]" gives
  // "a[1].jpg" and "Q=80". The text must also end in ']', or it is a name as a whole.
  const size_t open = text.rfind('[');
  if (text.empty() || text.back() != ']' || open == std::string::npos) {
    *name = text;
    options->clear();
    return;
  }
  *name = text.substr(0, open);
  *options = text.substr(open + 1, text.size() - open - 2);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An OUTPUT that is only a known extension, ".png" or ".jpg[Q=80]": that
// format on standard output, as libvips' own tools take it.
bool IsBareExtension(const std::string& path) {
  // The last dot must also be the first character, so ".png" passes while "./.png" and ".old.png"
  // stay file names. The caller splits off bracketed options first; with them the extension would
  // match no suffix.
  return !path.empty() && path[0] == '.' && path.rfind('.') == 0 && FindOutputFormat(path) != nullptr;
}

// A file name that is only an extension, "photos/.png": a hidden file that
// no user means to write.
bool IsHiddenExtensionName(const std::string& path) {
  // Without a slash the answer is false: a plain ".png" means standard output and is left to
  // IsBareExtension.
  const size_t slash = path.rfind('/');
  return slash != std::string::npos && IsBareExtension(path.substr(slash + 1));
}

// OUTPUT is INPUT's file (by name, link or hard link) and --in-place was not given.
bool ReplacesInput(const std::string& inputPath, bool inPlace, const std::string& path) {
  if (inPlace || inputPath.empty() || inputPath == "-" || path == "-") return false;
  struct stat input, output;
  return stat(inputPath.c_str(), &input) == 0 && stat(path.c_str(), &output) == 0 &&
         input.st_dev == output.st_dev && input.st_ino == output.st_ino;
}

bool NamesFolder(const std::string& path) {
  struct stat status;
  // A trailing slash means a folder even when nothing of that name exists yet.
  return (!path.empty() && path.back() == '/') || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

}  // namespace

const OutputFormat* FindOutputFormat(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "v1.2/out" has its dot at 2 and its slash at
  // 4, so it has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  const std::string extension = Lower(path.substr(dot));
  for (const OutputFormat& format : kFormats) {
    // The result points into the static table, so callers may keep it and don't free it.
    if (extension == format.suffix) return &format;
  }
  return nullptr;
}

const OutputFormat* FindOutputFormatByName(const std::string& formatOption) {
  std::string name, options;
  SplitOptions(formatOption, &name, &options);
  // A dot is refused because the lookup goes by the last one: "x.png" would otherwise pass as png.
  // An option such as "[Q=80]" leaves an empty name.
  if (name.empty() || name.find('.') != std::string::npos) return nullptr;
  return FindOutputFormat("." + name);
}

// Both lists are written out by hand beside kFormats, so a format added to the table has to be
// added here as well.
const char* KnownOutputExtensions() { return ".png .jpg .jpeg .tif .tiff .webp .ppm .pgm .pnm"; }

const char* KnownFormatNames() { return "png, jpg, tif, webp or ppm"; }

std::vector<std::string> OutputFormatNames() {
  std::vector<std::string> names;
  for (const OutputFormat& format : kFormats) names.push_back(format.suffix + 1);
  return names;
}

std::string FormatLossNote(const LoadedImage& image, const OutputFormat& format) {
  std::string note;
  if (image.interpretation == VIPS_INTERPRETATION_CMYK && !format.holdsCmyk) {
    note = std::string(format.name) + " has no CMYK: written as RGB";
  }
  if (image.hasAlpha && !format.holdsAlpha) {
    // Both losses can apply: a CMYK image with alpha saved as PPM gets the two notes joined by ";
    // ".
    note += (note.empty() ? "" : "; ") + std::string(format.name) + " has no alpha channel: alpha dropped";
  }
  return note;
}

bool WritesStandardOutput(const std::string& output) {
  std::string path, saveOptions;
  SplitOptions(output, &path, &saveOptions);
  return path == "-" || IsBareExtension(path);
}

bool CheckSingleOutput(const std::string& output, const std::string& formatOption, const std::string& input,
                       bool inPlace, bool sheet, std::string* error) {
  std::string path, saveOptions;
  SplitOptions(output, &path, &saveOptions);
  if (path == "-" && formatOption.empty()) {
    *error = "- as OUTPUT (standard output) needs --format " + std::string(KnownFormatNames());
    return false;
  }
  if (WritesStandardOutput(output) && isatty(STDOUT_FILENO)) {
    *error = "standard output is a terminal: redirect it, or name an OUTPUT file";
    return false;
  }
  if (IsHiddenExtensionName(path)) {
    *error = path + ": names no file, only an extension: name the file (as photo" + path.substr(path.rfind('/') + 1) +
             "), or give the extension alone for standard output";
    return false;
  }
  if (ReplacesInput(input, inPlace, path)) {
    *error = path + ": is the INPUT and would be replaced by the result (--in-place allows that)";
    return false;
  }
  if (path != "-" && NamesFolder(path)) {
    *error = path + (sheet ? ": is a folder: name the sheet's file" : ": is a folder: use -o");
    return false;
  }
  const OutputFormat* named = formatOption.empty() ? nullptr : FindOutputFormatByName(formatOption);
  const OutputFormat* byExtension = FindOutputFormat(path);
  if (named && byExtension && std::string(named->name) != byExtension->name) {
    *error = path + ": the name says " + byExtension->name + " but --format says " + named->name;
    return false;
  }
  return true;
}

bool ResolveOutputTarget(const std::string& formatOption, int quality, const std::string& output,
                         OutputTarget* target, std::string* reason) {
  std::string formatName, formatOptions;
  SplitOptions(formatOption, &formatName, &formatOptions);
  SplitOptions(output, &target->path, &target->saveOptions);
  const OutputFormat* bare = IsBareExtension(target->path) ? FindOutputFormat(target->path) : nullptr;
  if (bare) target->path = "-";
  target->name = target->path == "-" ? "standard output" : target->path;
  if (target->saveOptions.empty()) target->saveOptions = formatOptions;
  target->quality = quality;
  const OutputFormat* named = formatOption.empty() ? nullptr : FindOutputFormatByName(formatOption);
  const OutputFormat* byExtension = target->path == "-" ? bare : FindOutputFormat(target->path);
  target->format = byExtension ? byExtension : named;
  if (!target->format) {
    *reason = std::string("unknown output format (use ") + KnownOutputExtensions() + ", or --format)";
    return false;
  }
  return true;
}

std::string BatchOutputPath(const std::string& folder, const std::string& formatOption, const std::string& input) {
  std::string base = BaseName(input);
  if (!formatOption.empty()) {
    // The input's own extension gives way to the format's.
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    std::string name, saveOptions;
    SplitOptions(formatOption, &name, &saveOptions);
    base += "." + Lower(name);
  }
  if (!folder.empty() && folder.back() == '/') return folder + base;
  return folder + "/" + base;
}

namespace {

// Whether the bracketed save options name `key` ("subsample-mode" and
// "subsample_mode" are one name to libvips, which also reads " Q = 80").
bool HasSaveOption(const OutputTarget& target, const std::string& key) {
  auto same = [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      const char x = a[i] == '_' ? '-' : a[i], y = b[i] == '_' ? '-' : b[i];
      if (x != y) return false;
    }
    return true;
  };
  size_t start = 0;
  while (start <= target.saveOptions.size()) {
    size_t end = target.saveOptions.find(',', start);
    if (end == std::string::npos) end = target.saveOptions.size();
    std::string name = target.saveOptions.substr(start, std::min(end, target.saveOptions.find('=', start)) - start);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (same(name, key)) return true;
    start = end + 1;
  }
  return false;
}

// The same command writes the same bytes: libvips' PPM saver puts the time
// in a comment unless it strips metadata, of which PPM holds none.
void LeaveOutTimeStamps(const OutputTarget& target, vips::VOption* options) {
  if (std::string(target.format->name) == "PPM" && !HasSaveOption(target, "strip")) options->set("strip", true);
}

}  // namespace

void SetSaveDefaults(const OutputTarget& target, const std::string& inputSubsample, vips::VOption* options) {
  LeaveOutTimeStamps(target, options);
  // libvips applies these after the bracketed options, so each is set only
  // where the brackets say nothing.
  const bool jpeg = std::string(target.format->name) == "JPEG";
  const int quality = target.quality ? target.quality : jpeg ? kDefaultJpegQuality : 0;
  if (target.format->lossy && quality && !HasSaveOption(target, "Q")) options->set("Q", quality);
  if (jpeg && !HasSaveOption(target, "subsample-mode")) {
    // The input's own chroma subsampling, where libvips tells it.
    if (inputSubsample == "4:4:4") options->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF);
    if (inputSubsample == "4:2:0") options->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON);
  }
}
