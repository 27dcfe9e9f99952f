// The walk's units and the progress they report.
#include "effect/walk_geometry.h"

// Counts round up, so a partial band or batch at the end counts as one; `spacing` must be at least
// 1.
CrackWalkShape CrackWalkShapeOf(int64_t width, int64_t lines, int32_t spacing) {
  CrackWalkShape shape;
  shape.width = width;
  shape.lines = lines;
  shape.spacing = spacing;
  shape.offsetStep = OffsetStep(spacing);
  // Spacing 10 gives step 2 and 5 cracks, at offsets 0, 2, 4, 6 and 8.
  shape.cracksPerBand = (spacing + shape.offsetStep - 1) / shape.offsetStep;
  shape.rowBands = (lines + spacing - 1) / spacing;
  shape.bandsPerBatch = (kVerticalBatchFull + shape.cracksPerBand - 1) / shape.cracksPerBand;
  shape.columnBands = (width + spacing - 1) / spacing;
  shape.batches = (shape.columnBands + shape.bandsPerBatch - 1) / shape.bandsPerBatch;
  return shape;
}

int32_t CracksInBatch(const CrackWalkShape& shape, int64_t batch) {
  // The last batch may be short: of 7 bands at 3 per batch, batch 2 keeps 1.
  const int64_t bands = shape.columnBands - batch * shape.bandsPerBatch;
  return static_cast<int32_t>((bands < shape.bandsPerBatch ? bands : shape.bandsPerBatch) * shape.cracksPerBand);
}

int64_t PlacementDoneAtReport(const CrackWalkShape& shape, int64_t report) {
  if (report <= shape.rowBands) return report * shape.spacing;
  const int64_t columnBands = (report - shape.rowBands) * shape.bandsPerBatch;
  // The last batch is held to the bands there are: with spacing 10, 3 row bands and those 7 column
  // bands, report 6 gives (3 + 7) * 10 = 100.
  return (shape.rowBands + (columnBands < shape.columnBands ? columnBands : shape.columnBands)) * shape.spacing;
}

uint64_t WalkAdvances(const CrackWalkShape& shape) {
  const uint64_t cracks = static_cast<uint64_t>(shape.cracksPerBand);
  return cracks * (static_cast<uint64_t>(shape.rowBands) * static_cast<uint64_t>(shape.width) +
                   static_cast<uint64_t>(shape.columnBands) * static_cast<uint64_t>(shape.lines - 1));
}
