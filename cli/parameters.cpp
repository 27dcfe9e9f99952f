// The parameter string of a run. --params is read by the module's own
// ReadParms; the separate options then replace fields, and the record goes
// back to text with WriteParms, so the string printed is the string used.
#include <climits>
#include <cstdio>

#include "cli/images.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/parameters.h"
#include "parms/parms.h"
#include "plugin/plugin.h"
#include "text/text.h"

namespace {

bool AnyFieldOption(const CliOptions& options) {
  return options.direction.given || options.spacing.given || options.depth.given || options.brightness.given ||
         options.seed.given;
}

}  // namespace

int ChooseCrackScale(const CliOptions& options, int width, int height) {
  if (options.scale.given && options.scale.value > 0) return options.scale.value;
  return AutoCrackScale(width, height);
}

int32_t SeedFromPicture(const LoadedImage& image) {
  // The first page's rows: every page of a file runs with the same seed.
  const unsigned char* firstRow = image.frame ? HostFramePixel(image.frame, 0, 0) : nullptr;
  const int64_t rowStride = image.frame ? image.frame->rowBytes : 0;
  return PictureSeed(image.width, image.pageHeight, image.bytesPerPixel, firstRow, rowStride);
}

bool ChooseParameters(const CliOptions& options, int resolution, int direction, int32_t defaultSeed,
                      RunParameters* run) {
  FXParms record;
  ReadParms(options.haveParams ? options.params.c_str() : nullptr, &record, resolution);
  if (!options.haveParams) record.seed = defaultSeed;
  if (options.direction.given) record.direction = options.direction.value;
  if (options.spacing.given) record.crackSpacing = options.spacing.value;
  if (options.depth.given) record.crackDepth = options.depth.value;
  if (options.brightness.given) record.brightness = options.brightness.value;
  if (options.seed.given) record.seed = options.seed.value;
  if (direction) record.direction = direction;

  if (options.haveParams && !AnyFieldOption(options) && !direction) {
    // The string as given: the module reads exactly what the user wrote.
    run->text = options.params;
  } else {
    char* text = WriteParms(&record, resolution);
    if (!text) return false;
    run->text = text;
    FreeBlock(text);
  }
  ReadParms(run->text.c_str(), &run->asRead, resolution);
  run->resolution = resolution;
  run->crackScale = 1;  // the caller's choice, once it knows the image
  run->spacingAsked = record.crackSpacing;
  run->spacingFromParams = false;
  run->spacingInches = 0.0;
  // Three decimals of inches can't hold every pixel spacing at very high
  // resolutions; the run then uses the spacing the string gives.
  run->spacingMoved = run->asRead.crackSpacing != record.crackSpacing;
  run->spacingFromParams = options.haveParams && !options.spacing.given;
  if (run->spacingFromParams) {
    // What the string's inches come to before the module keeps them in range.
    const double pixels = ReadScaledToken(options.params.c_str(), resolution, 1);
    run->spacingAsked = pixels < INT32_MIN || pixels > INT32_MAX ? INT32_MIN : static_cast<int>(pixels);
    run->spacingInches = GetTokenReal(options.params.c_str(), 1);
  }
  return true;
}

std::string SpacingNote(const RunParameters& run) {
  const int used = run.asRead.crackSpacing;
  const std::string at = " at " + std::to_string(run.resolution) + " ppi";
  if (run.spacingFromParams && used != run.spacingAsked) {
    char inches[32];
    std::snprintf(inches, sizeof inches, "%g", run.spacingInches);
    const std::string asked = run.spacingAsked == INT32_MIN ? "far more than 100" : std::to_string(run.spacingAsked);
    return std::string("the --params spacing ") + inches + " inches is " + asked + " px" + at +
           ", outside 4..100 px: used as " + std::to_string(used) + " px";
  }
  if (run.spacingMoved) {
    return at.substr(1) + " the parameter string holds spacing " + std::to_string(run.spacingAsked) + " as " +
           std::to_string(used) + " px";
  }
  return "";
}

std::string DescribeFields(const RunParameters& run) {
  const FXParms& p = run.asRead;
  std::string text = "direction ";
  text += DirectionName(p.direction);
  if (!FindDirection(p.direction)) text += " " + std::to_string(p.direction);
  text += ", spacing " + std::to_string(p.crackSpacing) + " px at " + std::to_string(run.resolution) + " ppi";
  text += ", depth " + std::to_string(p.crackDepth) + ", brightness " + std::to_string(p.brightness);
  text += ", seed " + std::to_string(p.seed);
  return text;
}

std::string DescribeParameters(const RunParameters& run, bool showScale) {
  const std::string scale = showScale ? " --scale " + std::to_string(run.crackScale) : "";
  return "\"" + PrintableText(run.text) + "\"" + scale + " (" + DescribeFields(run) + ")";
}
