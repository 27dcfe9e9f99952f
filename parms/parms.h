// Public face of parms/: the effect parameters, one row of the table below
// each, and the record's text form both ways.
#pragma once

#include <cstdint>

#include "contract/fx_records.h"
#include "resources/resource_ids.h"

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
  int32_t defaultValue;      // without a parameter string; the seed's is the clock instead
  int32_t minimum, maximum;  // the panel, the tool and the effect keep it in here
  int sliderId, readoutId;   // the panel's trackbar and its read-out; 0 for none
  ParmTextForm textForm;
};

// In field order, which is also the order of the tokens and of the panel's
// set-up.
enum ParmIndex { kParmDirection, kParmCrackSpacing, kParmCrackDepth, kParmBrightness, kParmSeed, kParmCount };
inline constexpr ParmInfo kParms[kParmCount] = {
    {&FXParms::direction, "direction", "--direction", 212, 210, 217, 0, 0, kTextFromFirst},
    {&FXParms::crackSpacing, "crack spacing", "--spacing", 15, 4, 100, IDC_SPACING_SLIDER, IDC_SPACING_READOUT,
     kTextScaled},
    {&FXParms::crackDepth, "crack depth", "--depth", 6, 0, 10, IDC_DEPTH_SLIDER, IDC_DEPTH_READOUT, kTextInteger},
    {&FXParms::brightness, "brightness", "--brightness", 9, 0, 10, IDC_BRIGHTNESS_SLIDER, IDC_BRIGHTNESS_READOUT,
     kTextInteger},
    {&FXParms::seed, "seed", "--seed", 0, INT32_MIN, INT32_MAX, 0, 0, kTextInteger},
};

inline constexpr int32_t kMinCrackSpacing = kParms[kParmCrackSpacing].minimum;
inline constexpr int32_t kMaxCrackSpacing = kParms[kParmCrackSpacing].maximum;
inline constexpr int32_t kFirstDirection = kParms[kParmDirection].minimum;
inline constexpr int32_t kLastDirection = kParms[kParmDirection].maximum;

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
