// The recipe a result carries: the parameter string, the crack scale and
// the resolution that make it again. Written into every output format that
// holds text, and read back by --params-from.
#pragma once

#include <string>

#include <vips/vips8>

#include "cli/options.h"

struct RunParameters;

struct Recipe {
  std::string parameters;  // the string as the module read it; "" for no recipe
  int scale = 0;           // the crack scale used, 1..16
  int resolution = 0;      // pixels per inch that turned the spacing into inches
};

Recipe RecipeOfRun(const RunParameters& run);
// "Crazel parameters: S\nCrazel scale: N\nCrazel resolution: R" (JPEG's
// comment, TIFF's description, WebP's XMP description).
std::string RecipeLines(const Recipe& recipe);

// The fields libvips' saver of the format named `formatName` (an
// OutputFormat's name: "PNG", "JPEG", ...) writes the recipe from: TIFF's
// image description, WebP's XMP (the kept packet with its description
// replaced); and the resolution, when the run's is not the file's.
void PutRecipeFields(const Recipe& recipe, const char* formatName, vips::VImage* picture);
// The target an encoder of the format named `formatName` writes into: for PNG and JPEG,
// `inner` with the recipe's text chunks or comment put in after the
// header; `inner` itself for the other formats.
vips::VTarget RecipeTarget(const Recipe& recipe, const char* formatName, vips::VTarget inner);

// --params-from for the command: the file's recipe into `options`; false
// after a usage message. In a batch the file is read in a child of its
// own, since libvips may start only in the batch's workers.
bool TakeRecipeFile(CliOptions* options);
