// The parameter string of a run. --params is read by the module's own
// ReadParms; the separate options then replace fields, and the record goes
// back to text with WriteParms, so the string printed is the string used.
#include "cli/cli.h"
#include "plugin/plugin.h"

namespace {

bool AnyFieldOption(const CliOptions& options) {
  return options.direction.given || options.spacing.given || options.depth.given || options.brightness.given ||
         options.seed.given;
}

}  // namespace

bool ChooseParameters(const CliOptions& options, int resolution, int direction, RunParameters* run) {
  FXParms record;
  ReadParms(options.haveParams ? options.params.c_str() : nullptr, &record, resolution);
  if (!options.haveParams) record.seed = options.clockSeed;  // one clock reading per command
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
  run->spacingAsked = record.crackSpacing;
  // Three decimals of inches can't hold every pixel spacing at very high
  // resolutions; the run then uses the spacing the string gives.
  run->spacingMoved = run->asRead.crackSpacing != record.crackSpacing;
  return true;
}

std::string DescribeParameters(const RunParameters& run) {
  const FXParms& p = run.asRead;
  std::string text = "\"" + run.text + "\" (direction ";
  text += DirectionName(p.direction);
  if (p.direction < kFirstDirection || p.direction > kLastDirection) text += " " + std::to_string(p.direction);
  text += ", spacing " + std::to_string(p.crackSpacing) + " px at " + std::to_string(run.resolution) + " ppi";
  text += ", depth " + std::to_string(p.crackDepth) + ", brightness " + std::to_string(p.brightness);
  text += ", seed " + std::to_string(p.seed) + ")";
  return text;
}
