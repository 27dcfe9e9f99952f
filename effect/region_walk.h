// The crack walk of a region: the stamps of the whole walk that reach a
// rectangle of the map, stamped in the walk's order into a map of that
// rectangle alone. A plan holds the generator's state where each
// horizontal crack enters each strip of columns (the pre-pass, no stamps)
// and, for each batch of vertical cracks, the state and every crack's
// sideways position where the batch enters each piece of lines (the
// batches walked once, no stamps), so that a region's walk starts near it.
// Private to effect/.
#pragma once

#include <cstdint>

#include "effect/memory_crack_map.h"
#include "effect/parallel_walk.h"

struct RegionWalk {
  CrackWalkShape shape;
  WalkSplit split;  // strips and pieces every region's walk starts from
  int32_t chance[kChanceTableEntries];
  SideCodes sides;
  // At the strips' leads: band b's crack c at (b cracksPerBand + c) strips
  // + strip; then at the pieces' first lines: batch q's at bandMarks + q
  // pieces.
  int64_t bandMarks, marks;
  uint32_t* markStates;
  // Each crack's sideways position at the pieces' first lines: batch q's
  // crack i at piece p at (q pieces + p) batchCracks + i.
  int64_t batchCracks;  // the most cracks a batch has
  uint8_t* pieceSides;
};

// The plan of a walk over `width` x `lines` (cells) with the run's chance
// table, seed and side codes: false when its memory can't be had. The
// batches' walks go on the effect's threads (EffectThreadCount).
bool PlanRegionWalk(RegionWalk& walk, int64_t width, int64_t lines, int32_t spacing, const int32_t* chance,
                    int32_t seed, const SideCodes& sides);
void FreeRegionWalk(RegionWalk& walk);
uint64_t RegionWalkBytes(const RegionWalk& walk);

// Every stamp of the walk that reaches `map`'s rectangle (its codes 127 to
// begin with), whose column 0 and row 0 are column `left` and row `top` of
// the walk's rectangle: afterwards each code of the rectangle is the whole
// walk's code there (the margins stay 127).
void WalkRegion(const RegionWalk& walk, MemoryCrackMap& map, int64_t left, int64_t top);
// Strips and pieces of this many columns and lines (0: the default), the
// strips with this lead (-1: the default), for the tests.
void SetRegionWalkSplitForTesting(int64_t columns, int64_t leadIn);
