// A scaled run's lines one after the other, as the host gives its rows:
// the luminance of the source rows a line's relief reaches is read ahead,
// 2 N + 1 rows kept, so the source is read as it stood also when it is the
// destination.
#include <cstddef>
#include <cstdint>

#include "effect/crack_scale_run.h"
#include "platform/platform.h"

namespace {

struct LinesInTurn {
  ScaledRun* run;
  uint8_t* luminance;  // row r (from the top) at slot r mod `slots`
  int64_t slots;
  int64_t nextLuminanceRow;
  GrooveRow row;
};

uint8_t* LuminanceRow(const LinesInTurn& lines, int64_t row) {
  return lines.luminance + (row % lines.slots) * lines.run->width;
}

// Luminance of source rows up to `last`, each once; 0 when the host gives
// no row.
int ReadLuminanceThrough(LinesInTurn& lines, int64_t last) {
  ScaledRun& run = *lines.run;
  for (; lines.nextLuminanceRow <= last; ++lines.nextLuminanceRow) {
    int count = static_cast<int>(run.width);
    CFrame* source = run.context->srcFrame;
    const int y = static_cast<int>(run.rect.top + lines.nextLuminanceRow);
    unsigned char* line = source->BuildLine(run.rect.left, y, kLineRead, &count);
    if (!line) return 0;
    uint8_t* out = LuminanceRow(lines, lines.nextLuminanceRow);
    const int n = static_cast<int>(run.width);
    if (run.drawing.bytesPerPixel == 1) LuminanceRowGrey(line, n, out);
    if (run.drawing.bytesPerPixel == 3) LuminanceRowRGB(line, n, out);
    if (run.drawing.bytesPerPixel == 4)
      for (int i = 0; i < n; ++i) out[i] = CMYKtoL(reinterpret_cast<_cmyk*>(line + 4 * static_cast<size_t>(i)));
  }
  return 1;
}

// Line y into the destination; a line the host does not give is skipped.
// 0 when a source row for the relief can't be had.
int DrawLineInTurn(LinesInTurn& lines, int64_t y) {
  ScaledRun& run = *lines.run;
  const ScaledDrawing& d = run.drawing;
  if (d.hasRelief && !ReadLuminanceThrough(lines, y + d.scale < run.lines ? y + d.scale : run.lines - 1)) return 0;
  const int row = static_cast<int>(run.rect.top + y);
  int count = static_cast<int>(run.width);
  unsigned char* destination = run.context->dstFrame->BuildLine(run.rect.left, row, kLineChange, &count);
  count = static_cast<int>(run.width);
  const unsigned char* source = run.context->srcFrame->BuildLine(run.rect.left, row, kLineRead, &count);
  if (!destination || !source) return 1;
  const bool relief = ScaledLineHasRelief(d, y);
  DrawScaledLine(d, lines.row, y, relief ? LuminanceRow(lines, y - d.scale) : nullptr,
                 relief ? LuminanceRow(lines, y) : nullptr, relief ? LuminanceRow(lines, y + d.scale) : nullptr,
                 source, destination);
  return 1;
}

}  // namespace

int DrawScaledLinesInTurn(ScaledRun& run) {
  LinesInTurn lines = {};
  lines.run = &run;
  lines.slots = run.drawing.hasRelief ? 2 * run.drawing.scale + 1 : 0;
  const uint64_t luminanceBytes = static_cast<uint64_t>(run.width) * lines.slots;
  const GrooveRowSize rowSize = GrooveRowSizeFor(*run.drawing.cells, run.drawing.profile);
  const uint64_t rowBytes = (rowSize.bytes + 15) / 16 * 16;
  if (luminanceBytes + rowBytes > 0xfffffff0u) return 0;
  uint8_t* block = static_cast<uint8_t*>(AllocBlock(static_cast<uint32_t>(luminanceBytes + rowBytes)));
  if (!block) return 0;
  PlaceGrooveRow(lines.row, block, *run.drawing.cells, rowSize);
  lines.luminance = block + rowBytes;
  int finished = 1;
  for (int64_t y = 0; y < run.lines && finished; ++y) {
    if (ReportProgress(run.context, Wrap32(run.firstLineReport + y), Wrap32(run.total), 1)) finished = 0;
    if (finished) finished = DrawLineInTurn(lines, y);
  }
  FreeBlock(block);
  return finished;
}
