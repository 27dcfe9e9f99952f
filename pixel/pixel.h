// Public face of pixel/: neighbourhood sampling, the directional relief
// operators, crack shading and the clamped pixel reader.
#pragma once

#include <cstdint>

#include "hostframe/hostframe.h"

// ---- Neighbourhood sampling ----

// Luminances 0..255 of a pixel and its eight neighbours, row by row:
// element 3 * k + j is line k (0 above, 1 the pixel's own, 2 below) at pixel
// index x - 1 + j. Element 4 is the pixel itself.
struct Neighbourhood {
  int32_t value[9];
};

// x is a pixel index into the three lines; indices x - 1 and x + 1 must lie
// inside all three (no bounds checks here).
void GatherGrey(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
                const uint8_t* thirdLine);
// Lightness (max + min) / 2 of each 3-byte pixel.
void GatherRGB(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
               const uint8_t* thirdLine);
// The host's CMYKtoL of each 4-byte pixel, nine calls in element order.
void GatherCMYK(Neighbourhood& out, int x, const uint8_t* firstLine, const uint8_t* secondLine,
                const uint8_t* thirdLine);

// The same luminances, computed once per line: out[i] is the luminance of
// pixel i of `line` (grey: the byte; RGB: the lightness of GatherRGB). Such
// a row is a grey line: GatherGrey over three of them gives the format's
// neighbourhood.
void LuminanceRowGrey(const uint8_t* line, int count, uint8_t* out);
void LuminanceRowRGB(const uint8_t* line, int count, uint8_t* out);

// ---- Directional relief operators ----

struct ReliefResult {
  int32_t awayRise;    // 0..255: rise of luminance going away from the light
  int32_t towardRise;  // 0..255: rise going toward the light
};

// One operator per light direction, made from the direction's senses in the
// direction table (parms/parms.h).
typedef ReliefResult (*ReliefOperator)(const Neighbourhood& n);

// Never fails: any direction outside 210..216 gives the operator of 217.
ReliefOperator SelectReliefOperator(int direction);

// The same operator over a whole line of luminance rows at once: for every
// pixel index i from 1 to count - 2, away[i] and toward[i] are the results of
// the direction's operator on the neighbourhood at i (GatherGrey over the
// rows). Indices 0 and count - 1 are not written.
typedef void (*ReliefRowOperator)(const uint8_t* firstRow, const uint8_t* secondRow, const uint8_t* thirdRow,
                                  int count, uint8_t* away, uint8_t* toward);
// Chosen like SelectReliefOperator: every value other than 210..216 is 217.
ReliefRowOperator SelectReliefRowOperator(int direction);

// ---- Crack shading ----

// Crack codes of the crack map.
enum : uint8_t { kCodeTowardLight = 0, kCodeCrack = 64, kCodeNoCrack = 127, kCodeAwayFromLight = 255 };

// Brightness 0..10 (a bounded setting) to the divisor of a crack pixel.
int CrackDivisorFor(int brightness);
// table[v] = the largest p in 99..129 with trunc(p * v / 100) <= 254.
void BuildPercentageTable(int32_t table[256]);

// Every byte is a light value (CMYK complemented). The shading rule of each
// code (127 lighter by 6, 64 the crack at 10 * c / divisor with the crack
// divisor 11..25, 255 and 0 by the percentage table's entry for the pixel,
// any other code unchanged) as 256-byte tables, one per outcome, so that a
// pixel is shaded by three lookups and no branch on its code (the codes of a
// cracked image are too mixed to predict). Codes 255 and 0 take the table of
// their percentage, chosen by the pixel's largest or smallest channel.
enum {
  kShadeRowNoCrack = 0,
  kShadeRowCrack = 1,
  kShadeRowUnchanged = 2,
  kShadeRowsAway = 3,                             // one per percentage 99..129
  kShadeRowsToward = kShadeRowsAway + 31,         // the same for code 0
  kShadeRowCount = kShadeRowsToward + 31,
  kShadeLowestPercentage = 99,
  kShadeHighestPercentage = 129
};
struct ShadeTables {
  uint8_t rows[kShadeRowCount][256];
  uint8_t rowOfCode[256];     // codes 127, 64 and any other; 0 and 255 by the pixel
  uint8_t awayRowOfMax[256];  // code 255: the row of table[largest channel]
  uint8_t towardRowOfMin[256];  // code 0: the row of table[255 - smallest channel]
  // The same rule as arithmetic, for vector code that has no byte lookups:
  // the percentage of a channel value m is percentageLow below 192 and
  // percentageHigh[m - 192] from there; c * t / 100 is
  // ((c * t) * kShadeHundredthsMultiplier) >> 21 and the crack's 10 * c /
  // divisor is (10 * c * crackMultiplier) >> 16, where 10 * crackMultiplier
  // fits 16 bits. `arithmeticExact` is 1 only when each of these gives every
  // byte of the rows above.
  uint8_t arithmeticExact;
  uint8_t percentageLow;
  uint8_t percentageHigh[64];
  uint16_t crackMultiplier;
};
enum : uint32_t { kShadeHundredthsMultiplier = 20972 };
// 0 (and the tables unusable) when a percentage lies outside 99..129, which
// the driver's table never does.
int BuildShadeTables(int divisor, const int32_t table[256], ShadeTables& out);

template <int N, typename Channel>
inline void ShadeChannelsByTables(uint8_t code, Channel* channel, const ShadeTables& tables) {
  Channel high = channel[0], low = channel[0];
  for (int i = 1; i < N; ++i) {
    high = channel[i] > high ? channel[i] : high;
    low = channel[i] < low ? channel[i] : low;
  }
  int32_t row = tables.rowOfCode[code];
  const int32_t awayRow = tables.awayRowOfMax[high], towardRow = tables.towardRowOfMin[low];
  row = code == kCodeAwayFromLight ? awayRow : row;
  row = code == kCodeTowardLight ? towardRow : row;
  const uint8_t* shade = tables.rows[row];
  for (int i = 0; i < N; ++i) channel[i] = static_cast<Channel>(shade[channel[i]]);
}

// ---- Clamped pixel reader ----

enum { kFillColorBytes = 44, kGreyFillOffset = 4, kRGBFillOffset = 8, kCMYKFillOffset = 14 };

struct PixelReader {
  int32_t lastRow;  // the last row that passed the row test
  int32_t left, top, right, bottom;
  uint8_t fill[kFillColorBytes];  // copy of the host's colour record
  CFrame* frame;                  // not owned
};

// A memory block, or none when memory runs out.
PixelReader* CreatePixelReader(CFrame* frame, HostRect rect, const uint8_t* fillColor);
// Always 1; accepts none.
int DestroyPixelReader(PixelReader* reader);
// 1 with the frame's pixel, or 0 with the fill colour (outside the rectangle,
// or the frame gave no line).
int ReadGreyPixel(PixelReader* reader, int x, int y, uint8_t out[1]);
int ReadRGBPixel(PixelReader* reader, int x, int y, uint8_t out[3]);
int ReadCMYKPixel(PixelReader* reader, int x, int y, uint8_t out[4]);
