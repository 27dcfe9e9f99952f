// Public face of parms/: the effect parameters, one row of the table below
// each, and the record's text form both ways.
#pragma once

#include <cstdint>

#include "contract/fx_records.h"
#include "resources/resource_ids.h"

// The eight light directions, each named by where the light comes from: the
// outer cells of a 3 x 3 grid, row by row, so that a direction sits where
// its light comes from as seen from the picture in the middle. Every host
// lays them out on that grid from `row` and `column`: the panel's buttons
// around its centre lamp (resources/make_template.py), the contact sheet's
// cells around the untouched image (cli/sheet.cpp) and the page's direction
// buttons; each arrow picture (resources/crazel.rc) points from its cell
// through the middle. The senses say on which side of a pixel the light is
// (+1 above or left, -1 below or right, 0 neither); the relief and the crack
// stamps' side codes follow from them.
struct DirectionInfo {
  int32_t value;         // the `direction` field, and the panel's button for it
  const char* name;      // compass name, as the tool reads and writes it
  int vertical;          // +1 light from above, -1 from below, 0 neither
  int horizontal;        // +1 light from the left, -1 from the right, 0 neither
  int row, column;       // the cell in the panel's grid and on the contact sheet
  int picture;           // the button's bitmap: an arrow pointing away from the light
};
enum { kDirectionCount = 8, kDirectionGridSide = 3, kDirectionGridCentre = 1 };
inline constexpr DirectionInfo kDirections[kDirectionCount] = {
    {210, "nw", +1, +1, 0, 0, IDB_DIRECTION_NW}, {211, "n", +1, 0, 0, 1, IDB_DIRECTION_N},
    {212, "ne", +1, -1, 0, 2, IDB_DIRECTION_NE}, {213, "w", 0, +1, 1, 0, IDB_DIRECTION_W},
    {214, "e", 0, -1, 1, 2, IDB_DIRECTION_E},    {215, "sw", -1, +1, 2, 0, IDB_DIRECTION_SW},
    {216, "s", -1, 0, 2, 1, IDB_DIRECTION_S},    {217, "se", -1, -1, 2, 2, IDB_DIRECTION_SE},
};

// Each direction named, on an outer cell of the grid, and in value order
// row by row: a row left out or a cell taken twice does not compile.
constexpr bool DirectionTableWhole() {
  for (int i = 0; i < kDirectionCount; ++i) {
    const DirectionInfo& d = kDirections[i];
    if (!d.name || d.value != kDirections[0].value + i || d.row < 0 || d.row >= kDirectionGridSide ||
        d.column < 0 || d.column >= kDirectionGridSide)
      return false;
    if (d.row == kDirectionGridCentre && d.column == kDirectionGridCentre) return false;
    if (i > 0 && d.row * kDirectionGridSide + d.column <=
                     kDirections[i - 1].row * kDirectionGridSide + kDirections[i - 1].column)
      return false;
  }
  return true;
}
static_assert(DirectionTableWhole(), "kDirections: eight named rows on the outer cells, row by row");

// How a parameter is written as its token of the parameter string.
enum ParmTextForm {
  kTextFromFirst,  // value - minimum, a decimal integer (the direction: 210 is "0")
  kTextScaled,     // value / resolution, a real number with three places
  kTextInteger,    // the value, a decimal integer
};

// Everything that names, bounds or shows one parameter.
struct ParmInfo {
  int32_t FXParms::*field;
  const char* name;          // in the tool's texts
  const char* flag;          // the tool's option
  const char* description;   // a line an editor shows beside it
  int32_t defaultValue;      // without a parameter string; the seed's is the clock instead
  int32_t minimum, maximum;  // the panel, the tool and the effect keep it in here
  int sliderId, readoutId;   // the panel's trackbar and its read-out; 0 for none
  ParmTextForm textForm;
};

// In field order, which is also the order of the tokens and of the panel's
// set-up.
enum ParmIndex { kParmDirection, kParmCrackSpacing, kParmCrackDepth, kParmBrightness, kParmSeed, kParmCount };
inline constexpr ParmInfo kParms[kParmCount] = {
    {&FXParms::direction, "direction", "--direction", "Where the light comes from", 212, kDirections[0].value,
     kDirections[kDirectionCount - 1].value, 0, 0, kTextFromFirst},
    {&FXParms::crackSpacing, "crack spacing", "--spacing", "Distance between the cracks in pixels (at crack scale 1)",
     15, 4, 100, IDC_SPACING_SLIDER, IDC_SPACING_READOUT, kTextScaled},
    {&FXParms::crackDepth, "crack depth", "--depth", "How many cracks are cut: 0 none, 10 the most", 6, 0, 10,
     IDC_DEPTH_SLIDER, IDC_DEPTH_READOUT, kTextInteger},
    {&FXParms::brightness, "brightness", "--brightness", "Brightness of the effect: 0 darkest, 10 lightest", 9, 0, 10,
     IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_READOUT, kTextInteger},
    {&FXParms::seed, "seed", "--seed", "Seed of the crack placement: the same seed gives the same cracks", 0,
     INT32_MIN, INT32_MAX, 0, 0, kTextInteger},
};

// Every row whole, with its texts and a default in its range: a row or a
// text left out does not compile (instead of handing on a null).
constexpr bool ParmTableWhole() {
  for (const ParmInfo& parm : kParms) {
    if (!parm.field || !parm.name || !parm.flag || !parm.description) return false;
    if (parm.minimum > parm.maximum || parm.defaultValue < parm.minimum || parm.defaultValue > parm.maximum)
      return false;
  }
  return true;
}
static_assert(ParmTableWhole(), "kParms: a row for every parameter, each with its name, flag and description");

// The resolutions in pixels per inch the tool and the page take; the
// spacing's token is in inches at one of them.
enum { kMinResolution = 1, kMaxResolution = 100000 };
// The crack scales a run takes (every distance of the effect N pixels):
// the grooves' tables are sized for the largest.
enum { kMinCrackScale = 1, kMaxCrackScale = 16 };

inline constexpr int32_t kFirstDirection = kParms[kParmDirection].minimum;
inline constexpr int32_t kLastDirection = kParms[kParmDirection].maximum;

// The row of a direction value; none outside 210..217.
inline const DirectionInfo* FindDirection(int32_t value) {
  return value >= kFirstDirection && value <= kLastDirection ? &kDirections[value - kFirstDirection] : nullptr;
}
// The same, with every value outside the range taken as the last direction
// (217), as the effect takes it.
inline const DirectionInfo& DirectionOrLast(int32_t value) {
  const DirectionInfo* direction = FindDirection(value);
  return direction ? *direction : kDirections[kDirectionCount - 1];
}

// The value brought into the parameter's range.
inline int32_t ClampParm(const ParmInfo& parm, int32_t value) {
  return value < parm.minimum ? parm.minimum : (value > parm.maximum ? parm.maximum : value);
}
inline bool ParmInRange(const ParmInfo& parm, double value) {
  return value >= parm.minimum && value <= parm.maximum;
}

// Reads `text` (may be none) into `record`, allocating one when `record` is
// none; none only when that allocation fails. The crack spacing is the one
// field brought into range here.
FXParms* ReadParms(const char* text, FXParms* record, int resolution);
// The record as a new parameter string (a memory block the caller keeps).
char* WriteParms(const FXParms* record, int resolution);
double ReadScaledToken(const char* text, int resolution, int index);
char* FormatScaled(int value, int resolution, char* buffer, int places);
// The calendar time in whole seconds, wrapped to 32 bits.
int32_t CurrentTimeSeed();

// ---- What the tool and the web page add for their users ----

enum { kPictureSeedRows = 64 };
// A seed taken from an image's pixels: a hash of its width, height, bytes per
// pixel and the bytes of its first min(height, kPictureSeedRows) rows (the
// effect's channels only, no alpha), so that a streaming host has it as soon
// as those rows are decoded. `rowStride` is the distance of one row's start
// from the previous one's, in bytes; with no rows (none, or a height of 0 or
// less) only the sizes count.
int32_t PictureSeed(int32_t width, int32_t height, int32_t bytesPerPixel, const uint8_t* firstRow,
                    int64_t rowStride);

// A parameter string as a user types it: five fields separated by blanks,
// each a plain number in its parameter's range (the direction 0..7, the
// spacing in inches above 0, depth and brightness 0..10, the seed any 32-bit
// value). The module reads any text leniently (a field that is no number reads
// as 0, nothing but the spacing is bounded), which suits a host that stores
// its own strings; a user who types one wants to hear which field is wrong.
// True when `text` holds. Otherwise false with a one-line reason in `message`
// (`messageSize` bytes, cut to fit, always terminated; none to ask only):
//   "needs five fields DIRECTION SPACING DEPTH BRIGHTNESS SEED, got 4"
//   "brightness 12: use a whole number in 0..10"
//   "spacing 0,156: use a decimal point, as in 0.156"
// A field is shown as the tool shows texts (bytes outside printable ASCII as
// \xhh), cut after kParmTextShownField bytes.
enum { kParmTextMessageSize = 256, kParmTextShownField = 40 };
bool CheckParmText(const char* text, char* message, int messageSize);
