// The parameter string of a run, made from the options as the module reads
// them, and its description in messages.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "contract/fx_records.h"

struct LoadedImage;

// The crack scale of a run on a width x height image: --scale N, else
// auto (1 for a small image, so its run is the module's own).
int ChooseCrackScale(const CliOptions& options, int width, int height);

struct RunParameters {
  std::string text;   // the parameter string handed to FXBeginEffect
  FXParms asRead;     // what the module reads from it
  int resolution;     // pixels per inch of the run
  int crackScale;     // every distance of the effect this many pixels; 1 is the module's own run
  bool spacingMoved;  // the string cannot carry the spacing asked for
  int spacingAsked;   // in pixels, before the module keeps it in 4..100
  bool spacingFromParams;
  double spacingInches;
};

// The parameter string of a run at `resolution`: --params read as the module
// reads it, then the separate options; `direction` 0 keeps the chosen one.
// `defaultSeed` is the seed when neither --params nor --seed gives one.
// That seed for an image: its own (PictureSeed of its first page's first
// rows), so that the same file gives the same cracks in every direction.
int32_t SeedFromPicture(const LoadedImage& image);
bool ChooseParameters(const CliOptions& options, int resolution, int direction, int32_t defaultSeed,
                      RunParameters* run);
// "\"2 0.208 6 9 7\" (direction ne, spacing 15 px at 72 ppi, ...)", with
// " --scale N" after the string when `showScale`.
std::string DescribeParameters(const RunParameters& run, bool showScale);
// The same without the string: "direction ne, spacing 15 px at 72 ppi, ..."
std::string DescribeFields(const RunParameters& run);
// A note when the spacing used is not the one asked for, or "".
std::string SpacingNote(const RunParameters& run);
