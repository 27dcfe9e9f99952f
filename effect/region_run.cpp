// The effect by regions: a region's cells walked from the plan's states
// (region_walk.h), then its lines shaded from source pixels that already
// carry their relief: at scale 1 by each pixel's own code, as the whole
// run's rows are (row_work.h); above it by the scaled run's own drawing
// (crack_groove.h) over a map of the region's cells and the cells around
// them that its grooves read. A cell's grooves depend only on the cells
// near it and are the same wherever the map begins, its origin moved by
// whole cells.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/crack_groove.h"
#include "effect/light_values.h"
#include "effect/region_walk.h"
#include "effect/row_work.h"
#include "effect/working_tables.h"
#include "parms/parms.h"
#include "platform/platform.h"

struct EffectRegionPlan {
  int64_t width, lines, scale;
  int32_t bytesPerPixel;
  int64_t cellsWide, cellsHigh;
  int64_t margin;  // cells about a region's own that its grooves read
  bool hasRelief;
  ReliefOperator relief;
  ReliefRowOperator reliefRow;
  GrooveProfile profile;
  WorkingTables* tables;
  RegionWalk walk;
};

namespace {

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// A region's cells and the margin about them, within the grid, and the
// picture column the drawing of a line starts from.
struct RegionCells {
  int64_t left, top, right, bottom;  // half-open
  int64_t firstColumn;               // left N
};
RegionCells CellsOf(const EffectRegionPlan& plan, const RegionRect& region) {
  const int64_t n = plan.scale, m = plan.margin;
  RegionCells cells;
  cells.left = Max(0, region.x / n - m);
  cells.top = Max(0, region.y / n - m);
  cells.right = Min(plan.cellsWide, (region.x + region.width + n - 1) / n + m);
  cells.bottom = Min(plan.cellsHigh, (region.y + region.height + n - 1) / n + m);
  cells.firstColumn = cells.left * n;
  return cells;
}

uint64_t CellMapBytes(const RegionCells& c) { return MemoryCrackMapBytes(c.right - c.left, c.bottom - c.top); }

// The most a row of the grooves' lists takes over a map `cellsWide` cells
// wide (none at scale 1): the lists' own sizing of a map every cell of
// which is a crack, as many rows as the lists look at. All ones when that
// map can't be had.
uint64_t GrooveRowBound(const EffectRegionPlan& plan, int64_t cellsWide) {
  if (plan.scale == 1) return 0;
  const int64_t rows = 2 * plan.margin + 4;
  const uint32_t bytes = MemoryCrackMapBytes(cellsWide, rows);
  uint8_t* codes = bytes ? static_cast<uint8_t*>(AllocBlock(bytes)) : nullptr;
  if (!codes) return UINT64_MAX;
  MemoryCrackMap map;
  InitMemoryCrackMap(map, codes, {0, 0, static_cast<int32_t>(cellsWide - 1), static_cast<int32_t>(rows - 1)},
                     plan.walk.sides);
  for (int64_t j = 0; j < rows; ++j) std::memset(codes + (j + kMemoryMapMargin) * map.stride, kCodeCrack, map.stride);
  const uint64_t most = GrooveRowSizeFor(map, plan.profile).bytes;
  FreeBlock(codes);
  return most;
}

// The source's luminance, a byte a pixel, rows `width` apart.
void TakeLuminance(int bytesPerPixel, const uint8_t* source, ptrdiff_t stride, int64_t width, int64_t lines,
                   uint8_t* out) {
  for (int64_t y = 0; y < lines; ++y) {
    const uint8_t* row = source + stride * y;
    uint8_t* to = out + width * y;
    if (bytesPerPixel == 4)
      for (int64_t i = 0; i < width; ++i) to[i] = CMYKtoL(reinterpret_cast<_cmyk*>(const_cast<uint8_t*>(row + 4 * i)));
    else
      CopyRowLuminance(bytesPerPixel, row, width, to);
  }
}

// The relief of one pixel as the scaled drawing works it, the neighbours N
// away; `luminance` at the pixel, rows `stride` apart.
template <int N>
void ReliefAt(ReliefOperator relief, const uint8_t* luminance, int64_t stride, int64_t n, uint8_t* pixel) {
  const uint8_t* above = luminance - n * stride;
  const uint8_t* below = luminance + n * stride;
  const Neighbourhood near = {{above[-n], above[0], above[n], luminance[-n], luminance[0], luminance[n], below[-n],
                               below[0], below[n]}};
  int32_t v[N];
  LoadLight<N>(v, pixel);
  ApplyRelief<N>(v, relief(near));
  StoreLight<N>(pixel, v);
}

void ReliefOfPixel(int bytesPerPixel, ReliefOperator relief, const uint8_t* luminance, int64_t stride, int64_t n,
                   uint8_t* pixel) {
  switch (bytesPerPixel) {
    case 1: ReliefAt<1>(relief, luminance, stride, n, pixel); return;
    case 3: ReliefAt<3>(relief, luminance, stride, n, pixel); return;
    case 4: ReliefAt<4>(relief, luminance, stride, n, pixel); return;
  }
}

// Columns [first, end) of picture line y given their relief in `line`,
// which holds the picture's columns from `lineFrom`; `luminance` is the
// source rectangle's. `scratch` holds 2 (end - first + 2) bytes.
void ApplyRegionRelief(const EffectRegionPlan& plan, const RegionRect& source, const uint8_t* luminance, int64_t y,
                       int64_t first, int64_t end, uint8_t* line, int64_t lineFrom, uint8_t* scratch) {
  const int64_t n = plan.scale;
  if (!plan.hasRelief || y < n || plan.lines - 1 - y < n) return;
  first = Max(first, n);
  end = Min(end, plan.width - n);
  if (first >= end) return;
  const int64_t stride = source.width;
  const uint8_t* own = luminance + (y - source.y) * stride + (first - source.x);  // at column `first`
  const int bpp = plan.bytesPerPixel;
  if (n == 1) {
    // Neighbours side by side: the row operator, as the whole run's relief.
    ApplyReliefToRow(bpp, plan.reliefRow, own - stride - 1, own - 1, own + stride - 1, line, first - lineFrom,
                     end - lineFrom, scratch, scratch + (end - first + 2));
    return;
  }
  for (int64_t x = first; x < end; ++x)
    ReliefOfPixel(bpp, plan.relief, own + (x - first), stride, n, line + (x - lineFrom) * bpp);
}

}  // namespace

EffectRegionPlan* PlanEffectRegions(FXParms* parms, int64_t width, int64_t lines, int32_t bytesPerPixel, int scale) {
  if (!parms || !IsShadedPixelSize(bytesPerPixel) || width <= 0 || lines <= 0 || scale < 1 || scale > 16)
    return nullptr;
  auto* plan = static_cast<EffectRegionPlan*>(AllocBlock(sizeof(EffectRegionPlan)));
  if (!plan) return nullptr;
  std::memset(plan, 0, sizeof *plan);
  const EffectSettings settings = TakeRunSettings(parms);
  plan->width = width;
  plan->lines = lines;
  plan->scale = scale;
  plan->bytesPerPixel = bytesPerPixel;
  plan->cellsWide = (width + scale - 1) / scale;
  plan->cellsHigh = (lines + scale - 1) / scale;
  plan->hasRelief = width > 2 * plan->scale && lines > 2 * plan->scale;
  plan->relief = SelectReliefOperator(settings.direction);
  plan->reliefRow = SelectReliefRowOperator(settings.direction);
  const SideCodes sides = SideCodesFor(settings.direction);
  plan->profile = GrooveProfileFor(scale, sides);
  // A pixel takes from the segments within the reach of it, whose ends are
  // centres of cells, moved by half a cell at most; a segment's place
  // depends on the cells two about its ends.
  plan->margin = scale == 1 ? 0 : (plan->profile.reach + 8 * scale - 1) / (8 * scale) + 4;
  plan->tables = CreateWorkingTables(settings);
  if (!plan->tables || !PlanRegionWalk(plan->walk, plan->cellsWide, plan->cellsHigh, settings.crackSpacing,
                                       plan->tables->crackChance, parms->seed, sides)) {
    FreeEffectRegionPlan(plan);
    return nullptr;
  }
  return plan;
}

void FreeEffectRegionPlan(EffectRegionPlan* plan) {
  if (!plan) return;
  FreeRegionWalk(plan->walk);
  FreeBlock(plan->tables);
  FreeBlock(plan);
}

RegionRect EffectRegionSource(const EffectRegionPlan* plan, const RegionRect& region) {
  const int64_t n = plan->hasRelief ? plan->scale : 0;
  const int64_t left = Max(0, region.x - n), top = Max(0, region.y - n);
  const int64_t right = Min(plan->width, region.x + region.width + n);
  const int64_t bottom = Min(plan->lines, region.y + region.height + n);
  return {left, top, right - left, bottom - top};
}

int RenderEffectRegion(const EffectRegionPlan* plan, const uint8_t* source, ptrdiff_t sourceStride, uint8_t* out,
                       ptrdiff_t outStride, const RegionRect& region) {
  const RegionCells cells = CellsOf(*plan, region);
  const RegionRect from = EffectRegionSource(plan, region);
  const int bpp = plan->bytesPerPixel;
  // The drawing runs from the map's first column to the region's last.
  const int64_t drawn = region.x + region.width - cells.firstColumn;
  const uint64_t mapBytes = CellMapBytes(cells);
  const uint64_t luminanceBytes = plan->hasRelief ? static_cast<uint64_t>(from.width) * from.height : 0;
  const uint64_t lineBytes = static_cast<uint64_t>(drawn) * bpp;
  const uint64_t scratchBytes = 2 * static_cast<uint64_t>(region.width + 2);
  const uint64_t total = mapBytes + luminanceBytes + lineBytes + scratchBytes;
  if (!mapBytes || total > 0xfffffff0u) return 0;
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(total)));
  if (!block) return 0;
  uint8_t* codes = block;
  uint8_t* luminance = codes + mapBytes;
  uint8_t* line = luminance + luminanceBytes;
  uint8_t* scratch = line + lineBytes;

  MemoryCrackMap map;
  const HostRect mapRect = {0, 0, static_cast<int32_t>(cells.right - cells.left - 1),
                            static_cast<int32_t>(cells.bottom - cells.top - 1)};
  InitMemoryCrackMap(map, codes, mapRect, plan->walk.sides);
  WalkRegion(plan->walk, map, cells.left, cells.top);
  // The grooves' lists, as large as the map's cracks need (none at scale 1).
  GrooveRowSize size = {};
  if (plan->scale > 1) size = GrooveRowSizeFor(map, plan->profile);
  uint8_t* grooveMemory =
      size.bytes <= 0xfffffff0u ? static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(size.bytes + 16))) : nullptr;
  if (!grooveMemory) {
    FreeBlock(block);
    return 0;
  }
  if (plan->hasRelief) TakeLuminance(bpp, source, sourceStride, from.width, from.height, luminance);

  ScaledDrawing drawing;
  drawing.cells = &map;
  drawing.shades = &plan->tables->shades;
  drawing.relief = plan->reliefRow;
  drawing.profile = plan->profile;
  drawing.width = drawn;
  drawing.lines = Min(plan->lines, cells.bottom * plan->scale) - cells.top * plan->scale;
  drawing.scale = plan->scale;
  drawing.bytesPerPixel = bpp;
  drawing.hasRelief = false;  // the line's pixels carry it already
  GrooveRow row;
  PlaceGrooveRow(row, grooveMemory, map, size);
  const int64_t into = (region.x - cells.firstColumn) * bpp;  // the region's first pixel in the line
  std::memset(line, 0, static_cast<size_t>(into));           // the margin's pixels are drawn, never shown
  for (int64_t r = 0; r < region.height; ++r) {
    const int64_t y = region.y + r;
    std::memcpy(line + into, source + sourceStride * (y - from.y) + (region.x - from.x) * bpp,
                static_cast<size_t>(region.width * bpp));
    ApplyRegionRelief(*plan, from, luminance, y, region.x, region.x + region.width, line, cells.firstColumn, scratch);
    if (plan->scale == 1)
      ShadeRowByCodes(bpp, plan->tables->shades, MemoryCrackRow(map, y - cells.top), line, 0, region.width);
    else
      DrawScaledLine(drawing, row, y - cells.top * plan->scale, nullptr, nullptr, nullptr, line, line);
    std::memcpy(out + outStride * r, line + into, static_cast<size_t>(region.width * bpp));
  }
  FreeBlock(grooveMemory);
  FreeBlock(block);
  return 1;
}

uint64_t EffectRegionPlanBytes(const EffectRegionPlan* plan) {
  return sizeof *plan + sizeof(WorkingTables) + RegionWalkBytes(plan->walk);
}

uint64_t EffectRegionWorkingBytes(const EffectRegionPlan* plan, int64_t width, int64_t height) {
  const int64_t n = plan->scale, m = plan->margin;
  const uint64_t cellsWide = static_cast<uint64_t>((width + n - 1) / n + 1 + 2 * m);
  const uint64_t cellsHigh = static_cast<uint64_t>((height + n - 1) / n + 1 + 2 * m);
  const uint64_t map = (cellsWide + 2 * kMemoryMapMargin) * (cellsHigh + 2 * kMemoryMapMargin);
  const uint64_t luminance = static_cast<uint64_t>(width + 2 * n) * static_cast<uint64_t>(height + 2 * n);
  const uint64_t line = (static_cast<uint64_t>(width) + (m + 1) * n) * plan->bytesPerPixel;
  const uint64_t grooves = GrooveRowBound(*plan, static_cast<int64_t>(cellsWide));
  if (grooves == UINT64_MAX) return UINT64_MAX;
  return map + luminance + line + grooves + 16 + 2 * static_cast<uint64_t>(width + 2);
}
