// The row gate against a real effect run: rows are released while the run
// shades, kRowsPerRelease at a time and at the last line, and never one the
// run has not finished.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/row_gate.h"
#include "hostframe/hostframe.h"
#include "parms/parms.h"
#include "plugin/plugin.h"

namespace {

RowGate* watchedGate = nullptr;
CFrame* watchedDestination = nullptr;
size_t rowBytes = 0;
int lastReleased = 0;
int releases = 0;
// Each released row as it was when the gate let it go.
std::vector<std::vector<uint8_t>> releasedRows;

// Every report goes to the gate first, as the tool's progress function does.
int NoteAndKeepReleasedRows(int value, int, int) {
  NoteEffectProgress(value);
  const int ready = ReadyRows(watchedGate);
  EXPECT_GE(ready, lastReleased) << "rows are never taken back";
  if (ready > lastReleased) ++releases;
  for (int row = lastReleased; row < ready; ++row) {
    const uint8_t* bytes = HostFramePixel(watchedDestination, 0, row);
    releasedRows[static_cast<size_t>(row)].assign(bytes, bytes + rowBytes);
  }
  if (ready > lastReleased) lastReleased = ready;
  return 0;
}

struct GateCase {
  int width, height, bytesPerPixel;
  HostRect rect;
  const char* parameters;
  int scale;  // the crack scale
};

TEST(RowGate, StaysOpenThroughARealRun) {
  const GateCase cases[] = {
      {64, 48, 3, {0, 0, 63, 47}, "2 0.208 6 9 7", 1},
      {50, 40, 1, {3, 5, 44, 33}, "0 0.056 10 0 1", 1},   // spacing 4
      {30, 200, 4, {0, 0, 29, 199}, "7 1.389 3 5 9", 1},  // spacing 100
      {20, 130, 3, {0, 2, 19, 129}, "1 0.069 6 9 5", 1},  // 128 lines: 64 rows at once, then the last line's
      {70, 30, 3, {1, 1, 68, 28}, "5 0 6 9 3", 1},        // spacing 0, read as 4
      // At a crack scale the cracks are placed on cells first.
      {64, 150, 3, {0, 0, 63, 149}, "2 0.208 6 9 7", 3},
      {50, 140, 1, {3, 5, 44, 133}, "0 0.056 10 0 1", 16},
      {41, 99, 4, {2, 1, 40, 98}, "6 0.5 4 4 4", 5},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(std::string(c.parameters) + " at scale " + std::to_string(c.scale));
    CFrame* source = CreateHostFrame(c.width, c.height, c.bytesPerPixel);
    CFrame* destination = CreateHostFrame(c.width, c.height, c.bytesPerPixel);
    ASSERT_TRUE(source && destination);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        for (int b = 0; b < c.bytesPerPixel; ++b)
          HostFramePixel(source, x, y)[b] = HostFramePixel(destination, x, y)[b] =
              static_cast<uint8_t>(x * 7 + y * 13 + b * 50);
    const int lines = c.rect.bottom - c.rect.top + 1;
    std::vector<uint8_t> lineBuffer(static_cast<size_t>(c.rect.right - c.rect.left + 1) * c.bytesPerPixel);
    FXEffectContext context = EffectContextFor(source, destination, c.rect, c.bytesPerPixel, lineBuffer.data(), 72,
                                               NoteAndKeepReleasedRows);
    FXParms parms;
    ReadParms(c.parameters, &parms, 72);
    const int scale = c.scale;

    RowGate gate;
    watchedGate = &gate;
    watchedDestination = destination;
    rowBytes = static_cast<size_t>(c.width) * c.bytesPerPixel;
    lastReleased = 0;
    releases = 0;
    releasedRows.assign(static_cast<size_t>(c.height), {});
    OpenRowGate(&gate, c.rect, c.height, parms.crackSpacing, scale);
    EXPECT_EQ(ReadyRows(&gate), c.rect.top) << "the rows above the rectangle never change";
    NoteAndKeepReleasedRows(-1, 0, 0);  // those rows as they are before the run
    releases = 0;
    ASSERT_EQ(ApplyEffectAtCrackScale(&context, c.parameters, scale), 1);
    // The last line's report releases every row above it: the run kept to
    // the sequence the gate trusts from its first shaded line to its last.
    EXPECT_TRUE(gate.trusted);
    EXPECT_EQ(ReadyRows(&gate), c.rect.bottom);
    EXPECT_EQ(releases, (lines - 1 + kRowsPerRelease - 1) / kRowsPerRelease);
    // A row let go early already held its final bytes.
    for (int row = 0; row < c.rect.bottom; ++row) {
      const uint8_t* bytes = HostFramePixel(destination, 0, row);
      EXPECT_EQ(releasedRows[static_cast<size_t>(row)], std::vector<uint8_t>(bytes, bytes + rowBytes)) << "row " << row;
    }
    CloseRowGate(&gate, true);
    EXPECT_EQ(ReadyRows(&gate), c.height);
    DestroyHostFrame(source);
    DestroyHostFrame(destination);
  }
}

}  // namespace
