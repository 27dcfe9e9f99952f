// How a crack scale N above 1 turns the crack codes of its grid of cells
// into pixels: every crack as a groove about a centre line through its
// cells, the crack itself dark, its side toward the light shadowed and the
// side away lit, fading out into the picture. Whole numbers throughout, so
// that every build draws the same bytes. Private to effect/.
//
// The definition:
//  - A vertex at the centre of every crack cell (code 64), ((i + 1/2) N,
//    (j + 1/2) N) in pixels from the rectangle's top left corner. An edge
//    joins it to a crack cell to its right and below, and to one diagonally
//    below when no crack cell beside both joins the two. A vertex with
//    exactly two edges moves to 1/2 its place + 1/4 each neighbour's (once,
//    from the places before any moved), so that stairs become slopes.
//  - The segments in order: by the cell that owns them (an edge belongs to
//    its upper or, on one row, left cell), cells row by row; a cell's right,
//    below, below-right and below-left edges, or a point where it has none.
//  - A pixel's centre is (x + 1/2, y + 1/2). The nearest segment has the
//    smallest squared distance to it (exactly; the first on ties); D: that
//    squared distance in 1/4096 of a pixel squared, rounded down;
//    d = floor(sqrt(D)), in 1/64 pixel. v, in 1/8 pixel: where the nearest point lies inside the
//    segment, the segment's normal (ey, -ex) or its opposite, whichever
//    points to the pixel (e = b - a); else the vector from the nearer end.
//  - In 1/64: crack = clamp(rc - d + 32, 0, 64), band = clamp(64 (rs - d) /
//    (rs - rf), 0, 64), facing = clamp(4096 (v . T) / floor(64 |v|), -64, 64)
//    (0 for v = 0), T the sides the codes shade toward the light;
//    side = (band (64 - crack) |facing| + 2048) / 4096, toward = side where
//    facing > 0, away = side where it is < 0. rc = round(0.4 N 64),
//    rf = N 64, rs = round(1.8 N 64).
//  - Each channel: (crack S64 + toward S0 + away S255 + rest S127 + 32) / 64,
//    rest = 64 minus the others, Sk the shading of code k of the pixel's
//    light values after the relief (the neighbours N pixels away; none
//    within N of the rectangle's edge). Far from every crack that is S127.
// At N = 1 each pixel is shaded by its own code: the effect itself.
#pragma once

#include <cstdint>

#include "effect/memory_crack_map.h"
#include "parms/parms.h"
#include "pixel/pixel.h"

// Places in 1/8 of a pixel from the rectangle's top left corner; `facing`
// that of the segment's normal (ey, -ex), its opposite's the negative.
// (The box only saves work: a pixel outside it is farther than rs.)
struct GrooveSegment {
  int64_t ax, ay, bx, by;
  int64_t left, top, right, bottom;  // the box beyond which no pixel takes anything of it
  int32_t facing;
  float inverseLength;  // about 1 / |b - a| (0 for a point): an estimate only, never a byte
};

enum { kLargestGrooveSide = (576 * kMaxCrackScale + 2) / 5 };  // rs at the largest crack scale
struct GrooveProfile {
  int64_t scale;
  int64_t core, full, side;  // rc, rf, rs in 1/64 of a pixel
  int64_t reach;             // 1/8 pixel: no pixel farther from a segment takes anything of it
  int32_t towardX, towardY;  // T: -1, 0 or +1 along each axis
  uint8_t crackAt[kLargestGrooveSide], bandAt[kLargestGrooveSide];  // crack and band by d below rs
};
// `scale` 1 to 16.
GrooveProfile GrooveProfileFor(int64_t scale, const SideCodes& sides);

// Weights in 1/64; code 127's shading takes the rest.
struct GrooveWeights {
  int32_t crack, toward, away;
};

// The segments cell (i, j) of the map of cells owns, in order: their count
// (at most 2).
enum { kMostSegmentsOfCell = 2 };
int CellGrooveSegments(const MemoryCrackMap& cells, int64_t i, int64_t j, const GrooveProfile& profile,
                       GrooveSegment* out);

// The segments that reach into one row of cells, listed per cell column in
// order. The memory is the caller's, of the size the map's cracks need.
enum { kMostRowsOfGrooveWindow = 16 };  // the window is 2 k + 4 rows, k = ReachInCells at most 3
struct GrooveRow {
  int64_t cellRow;  // whose lists these are; -1 none yet
  int64_t columns;
  // The segments of the rows of cells [windowFirst, windowEnd), kept while
  // the next row of cells is made, ownedBy[r] of them owned by row
  // windowFirst + r.
  int64_t windowFirst, windowEnd;
  int32_t windowSegments;
  int32_t ownedBy[kMostRowsOfGrooveWindow];
  GrooveSegment* segments;
  int32_t* first;    // per column and one more: its list is entries[first[c] .. first[c + 1])
  int32_t* entries;  // segment numbers
  // Per column: while the lists are made, their counts; then where the
  // column's list ends once cut down to the segments that may be nearest to
  // a pixel of its cell within rs (the others never change a byte).
  int32_t* counts;
  // The relief of the line being drawn: away and toward, a pixel each, then
  // room for the runs of pixels N apart it is worked out on.
  uint8_t* relief;
  // The weights (packed in 16 bits) of a pixel v = (vx, vy) from its
  // nearest segment's end, by both components in -endReach..endReach, row
  // by row; 0xffff until first needed.
  int64_t endReach;
  uint16_t* weightsByEnd;
};
struct GrooveRowSize {
  int64_t segments;  // the most that reach into any row of cells
  uint64_t reliefAt;  // where GrooveRow::relief lies in the memory
  uint64_t weightsAt;  // and GrooveRow::weightsByEnd
  int64_t endReach;
  uint64_t bytes;
};
GrooveRowSize GrooveRowSizeFor(const MemoryCrackMap& cells, const GrooveProfile& profile);
void PlaceGrooveRow(GrooveRow& row, uint8_t* memory, const MemoryCrackMap& cells, const GrooveRowSize& size);

// What a scaled line is drawn from.
struct ScaledDrawing {
  const MemoryCrackMap* cells;
  const ShadeTables* shades;
  ReliefRowOperator relief;  // worked on runs of pixels N apart
  GrooveProfile profile;
  int64_t width, lines, scale;
  int32_t bytesPerPixel;
  bool hasRelief;  // some pixel lies `scale` or more from every edge
};
// Whether line y (from the rectangle's top) takes relief.
bool ScaledLineHasRelief(const ScaledDrawing& drawing, int64_t y);
// Line y from its source pixels into `destination` (which may be the same
// memory), with the luminance rows y - N, y and y + N when it takes relief.
// `row` is remade for the line's row of cells when it holds another's.
void DrawScaledLine(const ScaledDrawing& drawing, GrooveRow& row, int64_t y, const uint8_t* above,
                    const uint8_t* own, const uint8_t* below, const uint8_t* source, uint8_t* destination);
