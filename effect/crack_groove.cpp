// The grooves of a crack scale above 1 (crack_groove.h has the definition).
#include "effect/crack_groove.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "effect/light_values.h"

namespace {

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }
int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max0(int64_t v) { return v > 0 ? v : 0; }

// floor(sqrt(n)) of n >= 0, exact: the square root is correctly rounded on
// every build and the integer checks take off what rounding added.
int64_t FloorSqrt(int64_t n) {
  int64_t s = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (s > 0 && s * s > n) --s;
  while ((s + 1) * (s + 1) <= n) ++s;
  return s;
}

// Cells outside the grid are none, whatever the walk left in the map's margin.
bool IsCrack(const MemoryCrackMap& cells, int64_t i, int64_t j) {
  if (i < 0 || j < 0 || i >= cells.width || j >= cells.lines) return false;
  return MemoryCrackRow(cells, cells.top + j)[i] == kCodeCrack;
}

// The edges at cell (i, j) as the definition joins them, each a neighbour's
// offset: those it owns first (right, below, below-right, below-left), then
// those its neighbours own. Their count.
int EdgesOfCell(const MemoryCrackMap& cells, int64_t i, int64_t j, int32_t dx[8], int32_t dy[8], int* owned) {
  auto crack = [&](int64_t a, int64_t b) { return IsCrack(cells, i + a, j + b); };
  int n = 0;
  auto add = [&](bool joined, int32_t a, int32_t b) {
    if (!joined) return;
    dx[n] = a;
    dy[n] = b;
    ++n;
  };
  add(crack(1, 0), 1, 0);
  add(crack(0, 1), 0, 1);
  add(crack(1, 1) && !crack(1, 0) && !crack(0, 1), 1, 1);
  add(crack(-1, 1) && !crack(-1, 0) && !crack(0, 1), -1, 1);
  *owned = n;
  add(crack(-1, 0), -1, 0);
  add(crack(0, -1), 0, -1);
  add(crack(-1, -1) && !crack(-1, 0) && !crack(0, -1), -1, -1);
  add(crack(1, -1) && !crack(1, 0) && !crack(0, -1), 1, -1);
  return n;
}

// A crack cell's vertex after the smoothing, in 1/8 pixel. A neighbour's
// centre is 8 N away along each axis it moves, so a moved vertex shifts by
// a whole multiple of 2 N eighths.
void VertexOfCell(const MemoryCrackMap& cells, int64_t i, int64_t j, int64_t scale, int64_t& x, int64_t& y) {
  int32_t dx[8], dy[8];
  int owned = 0;
  const int edges = EdgesOfCell(cells, i, j, dx, dy, &owned);
  x = 4 * scale * (2 * i + 1);
  y = 4 * scale * (2 * j + 1);
  if (edges != 2) return;
  x += 2 * scale * (dx[0] + dx[1]);
  y += 2 * scale * (dy[0] + dy[1]);
}

// facing of a vector v: v . T against |v|. The vectors are a segment's
// normal or reach from its end to a pixel in its box, some hundreds of 1/8
// pixel at most, so the quotient is worked out in 32 bits.
int64_t FacingOf(const GrooveProfile& p, int64_t vx, int64_t vy) {
  const int64_t dot = vx * p.towardX + vy * p.towardY;
  if (dot == 0) return 0;
  const int32_t length = static_cast<int32_t>(FloorSqrt(4096 * (vx * vx + vy * vy)));
  return Clamp(static_cast<int32_t>(4096 * dot) / length, -64, 64);
}

// floor(n / 8), also for n < 0.
int64_t FloorEighth(int64_t n) { return n >= 0 ? n / 8 : -((7 - n) / 8); }

// The nearest segment so far of one pixel, by its exact squared distance
// num / den (in 1/64 pixel squared), compared without dividing: num den' <
// num' den. num < 0: none yet.
struct Nearest {
  int64_t num, den, vx, vy;
  int64_t cross;          // |cross product|, when the nearest point lies inside the segment,
  float inverseLength;    // and the segment's: the distance's estimate without a division
  int32_t facing;  // the segment's, toward the pixel, when the nearest point lies inside it
  bool inside;
};

// The nearest segments of the `count` pixels from column `x0` of line y8
// (all in cell column `column`): each candidate in the list's order, over
// the pixels its box holds, so that the box is tested once a line rather
// than once a pixel and a later segment wins only when strictly nearer.
void NearestInCell(const GrooveRow& row, int64_t column, int64_t x0, int64_t count, int64_t y8, Nearest* best) {
  for (int64_t k = 0; k < count; ++k) best[k].num = -1;
  for (int32_t e = row.first[column]; e < row.counts[column]; ++e) {
    const GrooveSegment& s = row.segments[row.entries[e]];
    if (y8 < s.top || y8 > s.bottom) continue;
    // The pixels whose centres 8 i + 4 lie within [left, right].
    const int64_t low = -FloorEighth(4 - s.left), high = FloorEighth(s.right - 4);
    const int64_t from = low > x0 ? low - x0 : 0, to = high - x0 < count - 1 ? high - x0 : count - 1;
    const int64_t ex = s.bx - s.ax, ey = s.by - s.ay, ry = y8 - s.ay;
    const int64_t length = ex * ex + ey * ey;
    for (int64_t k = from; k <= to; ++k) {
      Nearest& b = best[k];
      const int64_t x8 = 8 * (x0 + k) + 4, rx = x8 - s.ax;
      const int64_t along = rx * ex + ry * ey;
      if (length == 0 || along <= 0 || along >= length) {
        const bool first = length == 0 || along <= 0;
        const int64_t vx = first ? rx : x8 - s.bx, vy = first ? ry : y8 - s.by;
        const int64_t num = vx * vx + vy * vy;
        if (b.num < 0 || num * b.den < b.num) b.num = num, b.den = 1, b.vx = vx, b.vy = vy, b.inside = false;
      } else {
        const int64_t cross = rx * ey - ry * ex;  // (x8, y8) - nearest = cross / length (ey, -ex)
        const int64_t num = cross * cross;
        if (b.num < 0 || num * b.den < b.num * length) {
          b.num = num, b.den = length, b.inside = true;
          b.cross = cross < 0 ? -cross : cross, b.inverseLength = s.inverseLength;
          b.facing = cross > 0 ? s.facing : (cross < 0 ? -s.facing : 0);
        }
      }
    }
  }
}

// The weights of a pixel d (in 1/64 pixel, below rs) from its nearest
// segment, whose facing toward the pixel is `facing`.
GrooveWeights WeightsAtDistance(const GrooveProfile& p, int64_t d, int64_t facing) {
  const int64_t crack = p.crackAt[d], band = p.bandAt[d];
  const int32_t side = static_cast<int32_t>((band * (64 - crack) * Abs(facing) + 2048) >> 12);
  return {static_cast<int32_t>(crack), facing > 0 ? side : 0, facing < 0 ? side : 0};
}

// The weights of a pixel whose nearest point is a segment's end, v from
// there: d = floor(sqrt(64 |v|^2)).
GrooveWeights WeightsFromEnd(const GrooveProfile& p, int64_t vx, int64_t vy) {
  const int64_t squared = 64 * (vx * vx + vy * vy);
  if (squared >= p.side * p.side) return {0, 0, 0};
  return WeightsAtDistance(p, FloorSqrt(squared), FacingOf(p, vx, vy));
}

// A pixel's weights in 16 bits: crack, side, and whether the side is
// toward or away. No weights pack to kWeightsNotYet (crack is at most 64).
enum { kWeightsNotYet = 0xffff };
uint16_t PackedWeights(const GrooveWeights& w) {
  return static_cast<uint16_t>(w.crack | (w.toward + w.away) << 7 | (w.toward > 0) << 14 | (w.away > 0) << 15);
}
GrooveWeights UnpackedWeights(uint16_t packed) {
  const int32_t side = (packed >> 7) & 127;
  return {packed & 127, (packed >> 14) & 1 ? side : 0, packed >> 15 ? side : 0};
}

// The weights of a pixel whose nearest point is a segment's end, from the
// row's table by v, each entry worked out the first time it is needed (a
// pixel within rs has |vx|, |vy| <= the table's reach): no square root a
// pixel.
GrooveWeights WeightsFromEndByTable(GrooveRow& row, const GrooveProfile& p, int64_t vx, int64_t vy) {
  const int64_t reach = row.endReach;
  if (Abs(vx) > reach || Abs(vy) > reach) return WeightsFromEnd(p, vx, vy);
  uint16_t& entry = row.weightsByEnd[(vy + reach) * (2 * reach + 1) + vx + reach];
  if (entry == kWeightsNotYet) entry = PackedWeights(WeightsFromEnd(p, vx, vy));
  return UnpackedWeights(entry);
}

// The weights of a pixel from its nearest segment.
inline GrooveWeights WeightsOf(GrooveRow& row, const GrooveProfile& p, const Nearest& b) {
  if (b.num < 0) return {0, 0, 0};
  if (!b.inside) return WeightsFromEndByTable(row, p, b.vx, b.vy);
  const int64_t squared = 64 * b.num;  // d^2 den <= squared < (d + 1)^2 den
  if (squared >= p.side * p.side * b.den) return {0, 0, 0};
  // d = floor(sqrt(64 num / den)), the largest d with d^2 den <= 64 num:
  // an estimate, 8 |cross| / |e|, set right in whole numbers.
  int64_t d = static_cast<int64_t>(8.0f * static_cast<float>(b.cross) * b.inverseLength);
  while (d > 0 && d * d * b.den > squared) --d;
  while ((d + 1) * (d + 1) * b.den <= squared) ++d;
  return WeightsAtDistance(p, d, b.facing);
}

// Cells around a row of cells whose segments may reach into it: a segment
// lies within its owner's row and the next, give or take N / 2.
int64_t ReachInCells(const GrooveProfile& p) { return p.reach / (8 * p.scale) + 1; }
int64_t ColumnsOfSegment(const GrooveProfile& p) { return 2 * ReachInCells(p) + 3; }

// The columns of `row` whose cells a segment's box, widened by the reach,
// meets in the row; false when it misses the row.
bool ColumnsReached(const GrooveProfile& p, const GrooveRow& row, const GrooveSegment& s, int64_t& c0, int64_t& c1) {
  const int64_t cell8 = 8 * p.scale;
  const int64_t top = row.cellRow * cell8 + 4, bottom = (row.cellRow + 1) * cell8 - 4;
  const int64_t low = (s.ay < s.by ? s.ay : s.by) - p.reach, high = (s.ay > s.by ? s.ay : s.by) + p.reach;
  if (high < top || low > bottom) return false;
  const int64_t left = (s.ax < s.bx ? s.ax : s.bx) - p.reach, right = (s.ax > s.bx ? s.ax : s.bx) + p.reach;
  c0 = Clamp(left < 0 ? 0 : left / cell8, 0, row.columns - 1);
  c1 = Clamp(right < 0 ? -1 : right / cell8, -1, row.columns - 1);
  return c0 <= c1;
}

// The segments owned by row j of cells, in order, after the others.
void AddRowOfSegments(GrooveRow& row, const MemoryCrackMap& cells, const GrooveProfile& p, int64_t j) {
  const uint8_t* codes = MemoryCrackRow(cells, cells.top + j);
  int32_t added = 0;
  for (int64_t i = 0; i < cells.width; ++i)
    if (codes[i] == kCodeCrack)
      added += CellGrooveSegments(cells, i, j, p, row.segments + row.windowSegments + added);
  row.ownedBy[j - row.windowFirst] = added;
  row.windowSegments += added;
}

// The rows of cells whose segments may reach into row `cellRow`, each made
// once while the rows are made in turn: the window drops the rows above
// and adds those below. Any other step starts it afresh.
void SlideWindow(GrooveRow& row, const MemoryCrackMap& cells, const GrooveProfile& p, int64_t cellRow) {
  const int64_t k = ReachInCells(p);
  const int64_t first = cellRow - k - 2 > 0 ? cellRow - k - 2 : 0;
  const int64_t end = cellRow + k + 2 < cells.lines ? cellRow + k + 2 : cells.lines;
  if (row.cellRow < 0 || first < row.windowFirst || first >= row.windowEnd || end < row.windowEnd) {
    row.windowFirst = row.windowEnd = first;
    row.windowSegments = 0;
  }
  int32_t dropped = 0;
  const int64_t drop = first - row.windowFirst;
  for (int64_t r = 0; r < drop; ++r) dropped += row.ownedBy[r];
  for (int64_t r = drop; r < row.windowEnd - row.windowFirst; ++r) row.ownedBy[r - drop] = row.ownedBy[r];
  for (int32_t s = dropped; s < row.windowSegments; ++s) row.segments[s - dropped] = row.segments[s];
  row.windowSegments -= dropped;
  row.windowFirst = first;
  for (int64_t j = row.windowEnd > first ? row.windowEnd : first; j < end; ++j) AddRowOfSegments(row, cells, p, j);
  row.windowEnd = end;
}

// A squared distance num / den in 1/64 pixel squared (den > 0).
struct Square {
  int64_t num, den;
};
bool Below(const Square& a, const Square& b) { return a.num * b.den < b.num * a.den; }

// The squared distance from (x8, y8) to a segment, exactly as the nearest
// segment is measured.
Square SquareTo(const GrooveSegment& s, int64_t x8, int64_t y8) {
  const int64_t ex = s.bx - s.ax, ey = s.by - s.ay, rx = x8 - s.ax, ry = y8 - s.ay;
  const int64_t length = ex * ex + ey * ey, along = rx * ex + ry * ey;
  if (length == 0 || along <= 0) return {rx * rx + ry * ry, 1};
  if (along >= length) return {(x8 - s.bx) * (x8 - s.bx) + (y8 - s.by) * (y8 - s.by), 1};
  const int64_t cross = rx * ey - ry * ex;
  return {cross * cross, length};
}

// The pixel centres of a cell, in 1/8 pixel.
struct CellCentres {
  int64_t left, top, right, bottom;
};

// The squared gap between the segment's box and the cell's: no pixel
// centre of the cell is nearer the segment.
Square GapOfSquare(const GrooveSegment& s, const CellCentres& cell) {
  const int64_t gapX = Max0(cell.left - Max(s.ax, s.bx)) + Max0(Min(s.ax, s.bx) - cell.right);
  const int64_t gapY = Max0(cell.top - Max(s.ay, s.by)) + Max0(Min(s.ay, s.by) - cell.bottom);
  return {gapX * gapX + gapY * gapY, 1};
}

// No pixel centre of the cell is nearer the segment than this: the larger
// of the gap and, when the cell lies wholly on one side of the segment's
// line, its distance from the line.
Square LowerBoundOfSquare(const GrooveSegment& s, const CellCentres& cell) {
  const Square gap = GapOfSquare(s, cell);
  const int64_t ex = s.bx - s.ax, ey = s.by - s.ay, length = ex * ex + ey * ey;
  if (length == 0) return gap;
  // The corners' cross products: the least and the largest of them.
  const int64_t leftTop = (cell.left - s.ax) * ey - (cell.top - s.ay) * ex;
  const int64_t acrossX = (cell.right - cell.left) * ey, acrossY = (cell.bottom - cell.top) * ex;
  const int64_t low = leftTop + Min(acrossX, 0) - Max(acrossY, 0), high = leftTop + Max(acrossX, 0) - Min(acrossY, 0);
  const int64_t least = low > 0 ? low : (high < 0 ? -high : 0);
  const Square fromLine = {least * least, length};
  return Below(gap, fromLine) ? fromLine : gap;
}

// Column c's list cut down, in order, to the segments that may be nearest
// to some pixel of the cell within rs: a segment every pixel of the cell
// lies rs or more from never gives a weight (had it been the nearest, all
// others would be as far), and one farther from every pixel than another
// segment is from the cell's farthest corner is never the nearest nor tied
// (and where that other lies outside its box, both are beyond rs). Its end
// goes to counts[c].
void KeepThoseThatMayBeNearest(GrooveRow& row, const GrooveProfile& p, int64_t c) {
  const int64_t cell8 = 8 * p.scale;
  const CellCentres cell = {c * cell8 + 4, row.cellRow * cell8 + 4, (c + 1) * cell8 - 4, (row.cellRow + 1) * cell8 - 4};
  const Square reach = {p.side * p.side, 64};  // rs^2 in 1/64 pixel squared
  // Those within reach, and of them the one that may come nearest; the
  // bounds of the first kMostBounds kept for the second cut, any others
  // kept through it (keeping more changes nothing).
  enum { kMostBounds = 128 };
  Square bounds[kMostBounds];
  const int32_t first = row.first[c];
  int32_t end = first, closest = -1;
  for (int32_t e = first; e < row.first[c + 1]; ++e) {
    const GrooveSegment& s = row.segments[row.entries[e]];
    if (!Below(GapOfSquare(s, cell), reach)) continue;
    const Square bound = LowerBoundOfSquare(s, cell);
    if (!Below(bound, reach)) continue;
    const int32_t k = end - first;
    if (k < kMostBounds) {
      if (closest < 0 || Below(bound, bounds[closest - first])) closest = end;
      bounds[k] = bound;
    }
    row.entries[end++] = row.entries[e];
  }
  if (end - first < 2) {
    row.counts[c] = end;
    return;
  }
  // No pixel of the cell is farther from its nearest segment than from
  // that one, whose farthest point in the cell is one of its corners.
  Square farthest = {0, 1};
  for (int64_t x : {cell.left, cell.right})
    for (int64_t y : {cell.top, cell.bottom}) {
      const Square corner = SquareTo(row.segments[row.entries[closest]], x, y);
      if (Below(farthest, corner)) farthest = corner;
    }
  int32_t kept = first;
  for (int32_t e = first; e < end; ++e)
    if (e - first >= kMostBounds || !Below(farthest, bounds[e - first])) row.entries[kept++] = row.entries[e];
  row.counts[c] = kept;
}

void MakeGrooveRow(GrooveRow& row, const MemoryCrackMap& cells, const GrooveProfile& p, int64_t cellRow) {
  SlideWindow(row, cells, p, cellRow);
  row.cellRow = cellRow;
  for (int64_t c = 0; c < row.columns; ++c) row.counts[c] = 0;
  for (int32_t s = 0; s < row.windowSegments; ++s) {
    int64_t c0, c1;
    if (!ColumnsReached(p, row, row.segments[s], c0, c1)) continue;
    for (int64_t c = c0; c <= c1; ++c) ++row.counts[c];
  }
  row.first[0] = 0;
  for (int64_t c = 0; c < row.columns; ++c) {
    row.first[c + 1] = row.first[c] + row.counts[c];
    row.counts[c] = row.first[c];
  }
  for (int32_t s = 0; s < row.windowSegments; ++s) {
    int64_t c0, c1;
    if (!ColumnsReached(p, row, row.segments[s], c0, c1)) continue;
    for (int64_t c = c0; c <= c1; ++c) row.entries[row.counts[c]++] = s;
  }
  for (int64_t c = 0; c < row.columns; ++c) KeepThoseThatMayBeNearest(row, p, c);
}

// ---- Shading ----

// The blend of the codes' shadings, every code's table chosen as the
// effect chooses it (the sides' by the pixel's largest and smallest
// channel). A code without weight adds nothing, so the terms of those
// without are left out: with no weight at all, 64 S127 + 32 >> 6 is S127
// itself, and without side weight the sides' table is never looked up.
template <int N>
inline void ShadeByWeights(const ShadeTables& shades, const GrooveWeights& w, int32_t* v) {
  const uint8_t* none = shades.rows[shades.rowOfCode[kCodeNoCrack]];
  if (w.crack == 0 && w.toward == 0 && w.away == 0) {
    for (int c = 0; c < N; ++c) v[c] = none[v[c]];
    return;
  }
  const uint8_t* crack = shades.rows[shades.rowOfCode[kCodeCrack]];
  if (w.toward == 0 && w.away == 0) {
    const int32_t rest = 64 - w.crack;
    for (int c = 0; c < N; ++c) v[c] = (32 + w.crack * crack[v[c]] + rest * none[v[c]]) >> 6;
    return;
  }
  int32_t high = v[0], low = v[0];
  for (int c = 1; c < N; ++c) {
    high = v[c] > high ? v[c] : high;
    low = v[c] < low ? v[c] : low;
  }
  const int32_t side = w.toward + w.away, rest = 64 - w.crack - side;
  const uint8_t* sides = shades.rows[w.toward ? shades.towardRowOfMin[low] : shades.awayRowOfMax[high]];
  for (int c = 0; c < N; ++c) v[c] = (32 + w.crack * crack[v[c]] + side * sides[v[c]] + rest * none[v[c]]) >> 6;
}

// The relief of line y into away[i] and toward[i] for i in [N, width - N):
// the row operator over each of the N interleaved runs of pixels N apart.
void ReliefOfLine(const ScaledDrawing& d, GrooveRow& row, const uint8_t* above, const uint8_t* own,
                  const uint8_t* below) {
  const int64_t s = d.scale, width = d.width;
  uint8_t* away = row.relief;
  uint8_t* toward = away + width;
  uint8_t* run = toward + width;  // five runs: three rows in, two results out
  const int64_t most = (width + s - 1) / s;
  for (int64_t r = 0; r < s; ++r) {
    const int64_t n = (width - r + s - 1) / s;
    if (n < 3) continue;
    for (int64_t k = 0; k < n; ++k) {
      run[k] = above[r + k * s];
      run[most + k] = own[r + k * s];
      run[2 * most + k] = below[r + k * s];
    }
    d.relief(run, run + most, run + 2 * most, static_cast<int>(n), run + 3 * most, run + 4 * most);
    for (int64_t k = 1; k < n - 1; ++k) {
      away[r + k * s] = run[3 * most + k];
      toward[r + k * s] = run[4 * most + k];
    }
  }
}

template <int N>
void DrawLine(const ScaledDrawing& d, GrooveRow& row, int64_t y, const uint8_t* above, const uint8_t* own,
              const uint8_t* below, const uint8_t* source, uint8_t* destination) {
  const int64_t s = d.scale;
  const bool relief = ScaledLineHasRelief(d, y);
  const int64_t cellRow = y / s;
  const uint8_t* codes = MemoryCrackRow(*d.cells, d.cells->top + cellRow);
  if (s > 1 && row.cellRow != cellRow) MakeGrooveRow(row, *d.cells, d.profile, cellRow);
  if (relief) ReliefOfLine(d, row, above, own, below);
  const uint8_t* away = row.relief;
  const uint8_t* toward = away + d.width;
  const int64_t y8 = 8 * y + 4;
  Nearest nearest[16] = {};  // of the pixels of a cell, 16 at the largest scale
  for (int64_t x0 = 0, column = 0; x0 < d.width; x0 += s, ++column) {
    const int64_t count = d.width - x0 < s ? d.width - x0 : s;
    if (s > 1) NearestInCell(row, column, x0, count, y8, nearest);
    for (int64_t k = 0; k < count; ++k) {
      const int64_t i = x0 + k;
      int32_t v[N];
      LoadLight<N>(v, source + i * N);
      if (relief && i >= s && i < d.width - s) ApplyRelief<N>(v, {away[i], toward[i]});
      if (s == 1)
        ShadeChannelsByTables<N>(codes[i], v, *d.shades);
      else
        ShadeByWeights<N>(*d.shades, WeightsOf(row, d.profile, nearest[k]), v);
      StoreLight<N>(destination + i * N, v);
    }
  }
}

}  // namespace

GrooveProfile GrooveProfileFor(int64_t scale, const SideCodes& sides) {
  GrooveProfile p;
  p.scale = scale;
  p.core = (128 * scale + 2) / 5;
  p.full = 64 * scale;
  p.side = (576 * scale + 2) / 5;
  p.reach = (p.side + 7) / 8 + 8;
  p.towardX = (sides.rightCode == kCodeTowardLight) - (sides.leftCode == kCodeTowardLight);
  p.towardY = (sides.belowCode == kCodeTowardLight) - (sides.aboveCode == kCodeTowardLight);
  for (int64_t d = 0; d < p.side && d < kLargestGrooveSide; ++d) {
    p.crackAt[d] = static_cast<uint8_t>(Clamp(p.core - d + 32, 0, 64));
    p.bandAt[d] = static_cast<uint8_t>(Clamp(64 * (p.side - d) / (p.side - p.full), 0, 64));
  }
  return p;
}

int CellGrooveSegments(const MemoryCrackMap& cells, int64_t i, int64_t j, const GrooveProfile& profile,
                       GrooveSegment* out) {
  const int64_t scale = profile.scale;
  int32_t dx[8], dy[8];
  int owned = 0;
  const int edges = EdgesOfCell(cells, i, j, dx, dy, &owned);
  int64_t x, y;
  VertexOfCell(cells, i, j, scale, x, y);
  const int64_t margin = (profile.side + 7) / 8;  // rs in 1/8 pixel, rounded up
  auto segment = [&](int64_t bx, int64_t by) {
    const int32_t facing = static_cast<int32_t>(FacingOf(profile, by - y, x - bx));
    const int64_t length = (bx - x) * (bx - x) + (by - y) * (by - y);
    const float inverseLength = length ? 1.0f / std::sqrt(static_cast<float>(length)) : 0.0f;
    return GrooveSegment{x,          y,          bx,         by, (x < bx ? x : bx) - margin, (y < by ? y : by) - margin,
                         (x > bx ? x : bx) + margin, (y > by ? y : by) + margin, facing, inverseLength};
  };
  if (edges == 0) {
    out[0] = segment(x, y);
    return 1;
  }
  for (int e = 0; e < owned; ++e) {
    int64_t bx, by;
    VertexOfCell(cells, i + dx[e], j + dy[e], scale, bx, by);
    out[e] = segment(bx, by);
  }
  return owned;
}

GrooveRowSize GrooveRowSizeFor(const MemoryCrackMap& cells, const GrooveProfile& profile) {
  // Every crack cell of the rows scanned for a row owns two segments at most.
  auto cracksOfRow = [&](int64_t j) {
    int64_t count = 0;
    if (j < 0 || j >= cells.lines) return count;
    const uint8_t* codes = MemoryCrackRow(cells, cells.top + j);
    for (int64_t i = 0; i < cells.width; ++i) count += codes[i] == kCodeCrack;
    return count;
  };
  const int64_t k = ReachInCells(profile);
  int64_t window = 0, most = 1;
  for (int64_t j = -k - 2; j < k + 1; ++j) window += cracksOfRow(j);
  for (int64_t j = 0; j < cells.lines; ++j) {
    window += cracksOfRow(j + k + 1) - cracksOfRow(j - k - 3);  // rows j - k - 2 .. j + k + 1
    most = window > most ? window : most;
  }
  GrooveRowSize size;
  size.segments = kMostSegmentsOfCell * most;
  const uint64_t columns = static_cast<uint64_t>(cells.width);
  const uint64_t entries = static_cast<uint64_t>(size.segments) * static_cast<uint64_t>(ColumnsOfSegment(profile));
  const uint64_t width = columns * static_cast<uint64_t>(profile.scale);  // pixels, at most
  size.reliefAt = static_cast<uint64_t>(size.segments) * sizeof(GrooveSegment) + (2 * columns + 1 + entries) * sizeof(int32_t);
  size.weightsAt = (size.reliefAt + 2 * width + 5 * columns + 1) & ~uint64_t{1};  // 16-bit entries
  size.endReach = (profile.side + 7) / 8;
  const uint64_t across = static_cast<uint64_t>(2 * size.endReach + 1);
  size.bytes = size.weightsAt + across * across * sizeof(uint16_t);
  return size;
}

void PlaceGrooveRow(GrooveRow& row, uint8_t* memory, const MemoryCrackMap& cells, const GrooveRowSize& size) {
  const uint64_t columns = static_cast<uint64_t>(cells.width);
  row.cellRow = -1;
  row.windowFirst = row.windowEnd = 0;
  row.windowSegments = 0;
  row.columns = cells.width;
  row.segments = reinterpret_cast<GrooveSegment*>(memory);
  row.first = reinterpret_cast<int32_t*>(memory + static_cast<uint64_t>(size.segments) * sizeof(GrooveSegment));
  row.counts = row.first + columns + 1;
  row.entries = row.counts + columns;
  row.relief = memory + size.reliefAt;
  row.endReach = size.endReach;
  row.weightsByEnd = reinterpret_cast<uint16_t*>(memory + size.weightsAt);
  const uint64_t across = static_cast<uint64_t>(2 * size.endReach + 1);
  std::memset(row.weightsByEnd, 0xff, across * across * sizeof(uint16_t));  // every entry kWeightsNotYet
}

bool ScaledLineHasRelief(const ScaledDrawing& d, int64_t y) {
  return d.hasRelief && y >= d.scale && d.lines - 1 - y >= d.scale;
}

void DrawScaledLine(const ScaledDrawing& d, GrooveRow& row, int64_t y, const uint8_t* above, const uint8_t* own,
                    const uint8_t* below, const uint8_t* source, uint8_t* destination) {
  switch (d.bytesPerPixel) {
    case 1: DrawLine<1>(d, row, y, above, own, below, source, destination); break;
    case 3: DrawLine<3>(d, row, y, above, own, below, source, destination); break;
    case 4: DrawLine<4>(d, row, y, above, own, below, source, destination); break;
  }
}
