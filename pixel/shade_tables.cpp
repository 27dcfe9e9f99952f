// Crack shading as tables: every outcome of the per-code rule for every
// channel value, built once per run, and the crack divisor and percentage
// table the rule takes.
#include <cstdint>

#include "parms/parms.h"
#include "pixel/pixel.h"

namespace {

// Turns the brightness setting and the percentage rule into lookup tables. CrackDivisorFor and
// BuildPercentageTable supply the inputs, and BuildShadeTables works out each outcome for the 256
// channel values, then the indexes that pick a row by code or extreme channel.
const int kCrackDivisors[11] = {25, 24, 22, 21, 20, 18, 16, 14, 13, 12, 11};
static_assert(kParms[kParmBrightness].minimum == 0 && kParms[kParmBrightness].maximum == 10, "a divisor each");

// The arithmetic form of the rows (ShadeTables), checked against them for
// every byte: vector code uses it only where it gives the same bytes.
void SetShadeArithmetic(int divisor, const int32_t table[256], ShadeTables& out) {
  out.percentageLow = static_cast<uint8_t>(table[0]);
  for (int m = 0; m < 64; ++m) out.percentageHigh[m] = static_cast<uint8_t>(table[192 + m]);
  // Vector code folds the 10 into the multiplier, which must then fit 16 bits.
  bool exact = divisor > 10;
  out.crackMultiplier = exact ? static_cast<uint16_t>((65536 + divisor - 1) / divisor) : 0;
  for (int m = 0; m < 192; ++m) exact = exact && table[m] == table[0];
  for (int c = 0; c < 256 && exact; ++c) {
    const uint32_t crack = (10u * c * out.crackMultiplier) >> 16;
    exact = crack == out.rows[kShadeRowCrack][c];
    // Only the products a pixel can have: its channel at most the value
    // whose percentage it takes, so that the result stays a byte.
    for (int t = kShadeLowestPercentage; t <= kShadeHighestPercentage && exact; ++t) {
      if (c * t / 100 > 255) continue;
      const uint32_t scaled = (static_cast<uint32_t>(c * t) * kShadeHundredthsMultiplier) >> 21;
      exact = scaled == out.rows[kShadeRowsAway + t - kShadeLowestPercentage][c] &&
              255 - scaled == out.rows[kShadeRowsToward + t - kShadeLowestPercentage][255 - c];
    }
  }
  out.arithmeticExact = exact ? 1 : 0;
}

}  // namespace

int CrackDivisorFor(int brightness) { return kCrackDivisors[brightness]; }

void BuildPercentageTable(int32_t table[256]) {
  for (int32_t v = 0; v < 256; ++v) {
    // The search stops at the first p that reaches 255, or at 130, and steps back one: v = 200
    // stops at 128 and stores 127, v = 255 stores 99.
    int32_t p = 100;
    while (p < 130 && p * v / 100 < 255) ++p;
    table[v] = p - 1;
  }
}

int BuildShadeTables(int divisor, const int32_t table[256], ShadeTables& out) {
  for (int v = 0; v < 256; ++v)
    if (table[v] < kShadeLowestPercentage || table[v] > kShadeHighestPercentage) return 0;
  for (int c = 0; c < 256; ++c) {
    out.rows[kShadeRowNoCrack][c] = static_cast<uint8_t>(c < 249 ? c + 6 : 255);
    out.rows[kShadeRowCrack][c] = static_cast<uint8_t>(10 * c / divisor);
    out.rows[kShadeRowUnchanged][c] = static_cast<uint8_t>(c);
    for (int t = kShadeLowestPercentage; t <= kShadeHighestPercentage; ++t) {
      out.rows[kShadeRowsAway + t - kShadeLowestPercentage][c] = static_cast<uint8_t>(c * t / 100);
      out.rows[kShadeRowsToward + t - kShadeLowestPercentage][c] = static_cast<uint8_t>(255 - (255 - c) * t / 100);
    }
  }
  for (int code = 0; code < 256; ++code)
    out.rowOfCode[code] = code == kCodeNoCrack ? kShadeRowNoCrack
                          : code == kCodeCrack ? kShadeRowCrack
                                               : kShadeRowUnchanged;
  for (int v = 0; v < 256; ++v) {
    out.awayRowOfMax[v] = static_cast<uint8_t>(kShadeRowsAway + table[v] - kShadeLowestPercentage);
    out.towardRowOfMin[v] = static_cast<uint8_t>(kShadeRowsToward + table[255 - v] - kShadeLowestPercentage);
  }
  SetShadeArithmetic(divisor, table, out);
  return 1;
}
