// The effect at a crack scale N, every distance of the effect N pixels: the
// cracks are walked on a grid of ceil(width / N) x ceil(height / N) cells
// exactly as the effect walks them on pixels, each cell's crack code covers
// N x N pixels, and the relief compares a pixel with its neighbours N pixels
// away. The lines and columns within N of the rectangle's edge are shaded
// without relief, as the border lines are. At N = 1 this is the effect
// itself; the source is read as it stood before the run, also when it is
// the destination.
#include <cstddef>
#include <cstdint>

#include "effect/effect_internal.h"
#include "effect/light_values.h"
#include "effect/memory_crack_map.h"
#include "effect/working_tables.h"
#include "parms/parms.h"
#include "platform/platform.h"

namespace {

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

struct ScaledRun {
  FXEffectContext* context;
  HostRect rect;
  int64_t width, lines;
  int64_t scale;
  int32_t bytesPerPixel;
  bool relief;  // some pixel lies `scale` or more from every edge
  MemoryCrackMap map;  // one code per cell
  const ShadeTables* shades;
  ReliefOperator reliefOperator;
  // One block: the codes of the current line of cells, a code per pixel,
  // then (with relief) 2 * scale + 1 luminance rows, row r at slot
  // (r - top) mod that count: the rows a line's relief reaches.
  uint8_t* lineCodes;
  int64_t lineCodesOfCellRow;
  uint8_t* luminance;
  int64_t luminanceSlots;
  int64_t nextLuminanceRow;
};

bool IsShadedPixelSize(int bytesPerPixel) { return bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4; }

// The rectangle's rows and columns lie inside both frames.
bool FramesHoldRectangle(const FXEffectContext* context) {
  const HostRect& rect = context->rect;
  const CFrame* frames[2] = {context->srcFrame, context->dstFrame};
  for (const CFrame* frame : frames) {
    if (!FrameHoldsColumns(frame, rect, context->bytesPerPixel)) return false;
    if (rect.top < 0 || rect.bottom >= frame->height) return false;
  }
  return true;
}

int ReportPlacement(void* reporter, int done, int total) {
  return ReportProgress(static_cast<FXEffectContext*>(reporter), done, total, 1);
}

uint8_t* LuminanceRow(const ScaledRun& run, int64_t row) {
  return run.luminance + ((row - run.rect.top) % run.luminanceSlots) * run.width;
}

// Luminance of source rows up to `last`, each once; 0 when the host gives
// no row.
int ReadLuminanceThrough(ScaledRun& run, int64_t last) {
  for (; run.nextLuminanceRow <= last; ++run.nextLuminanceRow) {
    int count = static_cast<int>(run.width);
    CFrame* source = run.context->srcFrame;
    unsigned char* line = source->BuildLine(run.rect.left, static_cast<int>(run.nextLuminanceRow), kLineRead, &count);
    if (!line) return 0;
    uint8_t* out = LuminanceRow(run, run.nextLuminanceRow);
    const int n = static_cast<int>(run.width);
    if (run.bytesPerPixel == 1) LuminanceRowGrey(line, n, out);
    if (run.bytesPerPixel == 3) LuminanceRowRGB(line, n, out);
    if (run.bytesPerPixel == 4)
      for (int i = 0; i < n; ++i) out[i] = CMYKtoL(reinterpret_cast<_cmyk*>(line + 4 * static_cast<size_t>(i)));
  }
  return 1;
}

// The code of every pixel of line y, from its line of cells.
const uint8_t* CodesOfLine(ScaledRun& run, int64_t y) {
  const int64_t cellRow = (y - run.rect.top) / run.scale;
  if (cellRow != run.lineCodesOfCellRow) {
    const uint8_t* cells = MemoryCrackRow(run.map, cellRow);
    for (int64_t i = 0, cell = 0; i < run.width; ++cell)
      for (int64_t k = 0; k < run.scale && i < run.width; ++k) run.lineCodes[i++] = cells[cell];
    run.lineCodesOfCellRow = cellRow;
  }
  return run.lineCodes;
}

inline ReliefResult ReliefAt(ReliefOperator relief, const uint8_t* above, const uint8_t* own, const uint8_t* below,
                             int64_t i, int64_t s) {
  const Neighbourhood n = {{above[i - s], above[i], above[i + s], own[i - s], own[i], own[i + s], below[i - s],
                            below[i], below[i + s]}};
  return relief(n);
}

template <int N>
inline void ShadePixel(const ShadeTables& shades, uint8_t code, const uint8_t* source, uint8_t* destination) {
  int32_t v[N];
  LoadLight<N>(v, source);
  ShadeChannelsByTables<N>(code, v, shades);
  StoreLight<N>(destination, v);
}

// Columns [first, end) of a line without relief.
template <int N>
void ShadeColumns(const ScaledRun& run, const uint8_t* codes, const uint8_t* source, uint8_t* destination,
                  int64_t first, int64_t end) {
  for (int64_t i = first; i < end; ++i) ShadePixel<N>(*run.shades, codes[i], source + i * N, destination + i * N);
}

// Columns [s, width - s) of an inner line y, with relief.
template <int N>
void ShadeReliefColumns(const ScaledRun& run, int64_t y, const uint8_t* codes, const uint8_t* source,
                        uint8_t* destination) {
  const int64_t s = run.scale;
  const uint8_t* above = LuminanceRow(run, y - s);
  const uint8_t* own = LuminanceRow(run, y);
  const uint8_t* below = LuminanceRow(run, y + s);
  for (int64_t i = s; i < run.width - s; ++i) {
    int32_t v[N];
    LoadLight<N>(v, source + i * N);
    ApplyRelief<N>(v, ReliefAt(run.reliefOperator, above, own, below, i, s));
    ShadeChannelsByTables<N>(codes[i], v, *run.shades);
    StoreLight<N>(destination + i * N, v);
  }
}

template <int N>
void ShadeLine(ScaledRun& run, int64_t y, const uint8_t* source, uint8_t* destination) {
  const uint8_t* codes = CodesOfLine(run, y);
  const int64_t s = run.scale;
  const bool inner = run.relief && y - run.rect.top >= s && run.rect.bottom - y >= s;
  if (!inner) {
    ShadeColumns<N>(run, codes, source, destination, 0, run.width);
    return;
  }
  ShadeColumns<N>(run, codes, source, destination, 0, s);
  ShadeReliefColumns<N>(run, y, codes, source, destination);
  ShadeColumns<N>(run, codes, source, destination, run.width - s, run.width);
}

// Line y into the destination; a line the host does not give is skipped.
// 0 when a source row for the relief can't be had.
int ShadeScaledLine(ScaledRun& run, int64_t y) {
  if (run.relief && !ReadLuminanceThrough(run, y + run.scale < run.rect.bottom ? y + run.scale : run.rect.bottom))
    return 0;
  int count = static_cast<int>(run.width);
  const int row = static_cast<int>(y);
  unsigned char* destination = run.context->dstFrame->BuildLine(run.rect.left, row, kLineChange, &count);
  count = static_cast<int>(run.width);
  const unsigned char* source = run.context->srcFrame->BuildLine(run.rect.left, row, kLineRead, &count);
  if (!destination || !source) return 1;
  switch (run.bytesPerPixel) {
    case 1: ShadeLine<1>(run, y, source, destination); break;
    case 3: ShadeLine<3>(run, y, source, destination); break;
    case 4: ShadeLine<4>(run, y, source, destination); break;
  }
  return 1;
}

int ShadeScaledLines(ScaledRun& run, int64_t& done, int64_t total) {
  for (int64_t y = run.rect.top; y <= run.rect.bottom; ++y) {
    if (ReportProgress(run.context, Wrap32(done), Wrap32(total), 1)) return 0;
    ++done;
    if (!ShadeScaledLine(run, y)) return 0;
  }
  return 1;
}

// The line codes and the luminance rows as one block; none when they don't
// fit 32 bits or memory runs out.
uint8_t* AllocateLineRows(ScaledRun& run) {
  run.luminanceSlots = run.relief ? 2 * run.scale + 1 : 0;
  const uint64_t bytes = static_cast<uint64_t>(run.width) * (1 + run.luminanceSlots);
  if (bytes > 0xfffffff0u) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(bytes)));
  if (!block) return nullptr;
  run.lineCodes = block;
  run.lineCodesOfCellRow = -1;
  run.luminance = block + run.width;
  run.nextLuminanceRow = run.rect.top;
  return block;
}

// The cracks walked on the grid of cells into the run's map, reporting
// through the host; 0 when stopped. `codes` holds the map's bytes.
int PlaceCellCracks(ScaledRun& run, uint8_t* codes, const HostRect& cells, const EffectSettings& settings,
                    WorkingTables& tables, CrackRandom& random, int64_t& done, int64_t total) {
  const SideCodes sides = SideCodesFor(settings.direction);
  InitMemoryCrackMap(run.map, codes, cells, sides);
  const CrackPlacement placement = {cells, settings.crackSpacing, tables.crackChance, sides,
                                    tables.verticals, &random, &tables.draws};
  return PlaceCracksInMemoryMap(run.map, placement, done, total, ReportPlacement, run.context);
}

ScaledRun StartScaledRun(FXEffectContext* context, int scale) {
  ScaledRun run = {};
  run.context = context;
  run.rect = context->rect;
  run.width = static_cast<int64_t>(run.rect.right) - run.rect.left + 1;
  run.lines = static_cast<int64_t>(run.rect.bottom) - run.rect.top + 1;
  run.scale = scale;
  run.bytesPerPixel = context->bytesPerPixel;
  run.relief = run.width > 2 * run.scale && run.lines > 2 * run.scale;
  return run;
}

// Everything after the tables: the cracks on the cells, then the lines.
int RunWithTables(ScaledRun& run, const EffectSettings& settings, WorkingTables& tables, CrackRandom& random) {
  const HostRect cells = {0, 0, Wrap32((run.width + run.scale - 1) / run.scale - 1),
                          Wrap32((run.lines + run.scale - 1) / run.scale - 1)};
  const uint32_t mapBytes = MemoryCrackMapBytes(static_cast<int64_t>(cells.right) + 1, static_cast<int64_t>(cells.bottom) + 1);
  uint8_t* codes = mapBytes ? static_cast<uint8_t*>(AllocBlock(mapBytes)) : nullptr;
  uint8_t* lineRows = codes ? AllocateLineRows(run) : nullptr;
  int finished = 0;
  if (lineRows) {
    const int64_t total = FirstShadingReport(cells, settings.crackSpacing) + run.lines;
    int64_t done = 0;
    run.shades = &tables.shades;
    run.reliefOperator = SelectReliefOperator(settings.direction);
    finished = PlaceCellCracks(run, codes, cells, settings, tables, random, done, total) &&
               ShadeScaledLines(run, done, total);
  }
  FreeBlock(lineRows);
  FreeBlock(codes);
  return finished;
}

}  // namespace

int RunEffectAtCrackScale(FXEffectContext* context, FXParms* parms, int scale) {
  if (!context || !parms || scale < 1) return 0;
  if (!IsShadedPixelSize(context->bytesPerPixel)) return 0;
  const HostRect rect = context->rect;
  if (rect.right < rect.left || rect.bottom < rect.top) return 1;
  if (!FramesHoldRectangle(context)) return 0;

  CrackRandom random;
  SeedCrackRandom(random, parms->seed);
  const EffectSettings settings = TakeRunSettings(parms);
  WorkingTables* tables = CreateWorkingTables(settings);
  if (!tables) return 0;
  ScaledRun run = StartScaledRun(context, scale);
  const int finished = RunWithTables(run, settings, *tables, random);
  FreeBlock(tables);
  return finished;
}
