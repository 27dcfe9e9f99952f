// The crack walk's layout, shared by every path that walks it: its units
// (bands of rows, then batches of vertical cracks), the progress they
// report, and how far a crack's stamps may land from the line it starts on.
// Nothing here says how the walk is done. Private to effect/.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"

// ---- How far a crack reaches ----
// By the step rule (step_rule.h) a crack strays at most kCrackSway lines
// from the line it starts on and steps at most kCrackStepBack places back
// behind its front.
constexpr int kSidewaysPositions = kTopSide + 1;
// Lines to either side of a crack's start line that its stamps may touch,
// and all the lines they may touch.
constexpr int kSideReach = kCrackSway + kStampReach;
constexpr int kCrackLines = 2 * kSideReach + 1;
// Places behind (and, by the stamp, ahead of) a crack's front that its
// stamps may touch.
constexpr int kFrontReach = kCrackStepBack + kStampReach;
// What two neighbouring units share: lines across the cracks (two bands of
// rows, two batches of columns), from kSideReach before the later one's
// first; places along them (two strips of a band, two pieces of a batch),
// from kFrontReach before where the later one's cracks stand at its start.
constexpr int kSideEdge = 2 * kSideReach;
constexpr int kFrontEdge = 2 * kFrontReach;

// ---- The walk's units, in walk order: bands of rows, then batches ----

// Offsets of the cracks inside a band: 0, q, 2q, ... below the spacing.
inline int32_t OffsetStep(int32_t spacing) { return spacing / 4 > 0 ? spacing / 4 : 1; }

struct CrackWalkShape {
  int64_t width, lines;
  int32_t spacing;
  int32_t offsetStep;     // OffsetStep(spacing)
  int32_t cracksPerBand;
  int64_t rowBands;
  int32_t bandsPerBatch;  // bands of columns
  int64_t columnBands;
  int64_t batches;
};
CrackWalkShape CrackWalkShapeOf(int64_t width, int64_t lines, int32_t spacing);
inline int64_t WalkUnits(const CrackWalkShape& shape) { return shape.rowBands + shape.batches; }
int32_t CracksInBatch(const CrackWalkShape& shape, int64_t batch);
// Advances of the whole walk: about its steps.
uint64_t WalkAdvances(const CrackWalkShape& shape);

// ---- Progress ----
// Every report's total: placement and shading's share together.
inline int64_t ProgressTotal(int64_t width, int64_t lines) { return 2 * lines + width; }
// The progress count the walk reports at report `report` (before unit
// `report`); at WalkUnits it is the count after the walk.
int64_t PlacementDoneAtReport(const CrackWalkShape& shape, int64_t report);
