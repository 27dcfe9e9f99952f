// Luminance for the parallel path's relief without a plane of it: before any
// relief changes the source copy, every band of rows keeps the luminance of
// its first and last row and every chunk that of its first and last column;
// a chunk's relief then works the rows between out again from its own
// pixels, three rows at a time, as it goes down them. CMYK, whose luminance
// only the host knows, keeps the plane the caller's thread fills.
// Private to effect/.
#pragma once

#include <cstdint>

#include "pixel/pixel.h"

// The rectangle cut into items: bands of rows, each cut into chunks of
// columns, numbered band by band.
struct WorkPlan {
  int64_t rowsPerBand;
  int64_t bands;
  int64_t chunkColumns;
  int64_t chunksPerBand;
  int64_t items;
};

struct BandLuminance {
  WorkPlan plan;
  int64_t width, lines;
  int32_t bytesPerPixel;
  uint8_t* pixels;       // the source copy, rows of `width` pixels
  uint8_t* plane;        // CMYK: the luminance of every pixel; else none
  uint8_t* rowEdges;     // else: per band, its first row's and its last row's
  uint8_t* columnEdges;  // and per item, its first column's and last column's, a byte a row of its band
};

// Bytes of the edges (grey and RGB with relief), and of a thread's scratch
// for ApplyReliefToItem.
uint64_t BandEdgeBytes(const WorkPlan& plan, int64_t width);
uint64_t ReliefScratchBytes(const WorkPlan& plan);

// The edges of one item, from pixels no relief has changed yet.
void TakeEdgeLuminance(const BandLuminance& luminance, int64_t item);
// The relief of an item's inner pixels, in place; every item's edges are
// taken.
void ApplyReliefToItem(const BandLuminance& luminance, ReliefRowOperator relief, int64_t item, uint8_t* scratch);
