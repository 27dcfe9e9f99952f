// The row gate: reports of the effect's shading turned into final rows.
#include "cli/row_gate.h"

#include <cstdint>

#include "effect/effect.h"

namespace {

RowGate* activeGate = nullptr;

void Publish(RowGate* gate, int rows) {
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    gate->readyRows = rows;
  }
  gate->changed.notify_all();
}

}  // namespace

void OpenRowGate(RowGate* gate, const HostRect& rect, int height, int crackSpacing, int crackScale) {
  gate->top = rect.top;
  gate->lines = rect.bottom - rect.top + 1;
  gate->height = height;
  // At a crack scale above 1 the cracks are placed on a grid of cells
  // before the rectangle's lines are shaded.
  const HostRect placed = crackScale > 1 ? CrackScaleCells(rect, crackScale) : rect;
  gate->firstShadingReport = static_cast<int>(FirstShadingReport(placed, crackSpacing));
  gate->nextReport = gate->firstShadingReport;
  gate->trusted = true;
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    gate->state = kGateRunning;
  }
  Publish(gate, rect.top);  // rows above the rectangle never change
  activeGate = gate;
}

void CloseRowGate(RowGate* gate, bool completed) {
  if (activeGate == gate) activeGate = nullptr;
  {
    std::lock_guard<std::mutex> hold(gate->lock);
    gate->state = completed ? kGateDone : kGateFailed;
    if (completed) gate->readyRows = gate->height;
  }
  gate->changed.notify_all();
}

void NoteEffectProgress(int value) {
  RowGate* gate = activeGate;
  if (!gate || !gate->trusted || value < gate->firstShadingReport) return;
  if (value != gate->nextReport || value - gate->firstShadingReport >= gate->lines) {
    gate->trusted = false;  // not the sequence described above: wait for the end
    return;
  }
  // The line about to be shaded is top + (value - first); the rows above it
  // are done.
  const int line = value - gate->firstShadingReport;
  const int rows = gate->top + line;
  if (rows - ReadyRows(gate) >= kRowsPerRelease || line == gate->lines - 1) Publish(gate, rows);
  ++gate->nextReport;
}

bool WaitForRows(RowGate* gate, int rows) {
  std::unique_lock<std::mutex> hold(gate->lock);
  gate->changed.wait(hold, [&] { return gate->readyRows >= rows || gate->state == kGateFailed; });
  return gate->readyRows >= rows;
}

int ReadyRows(RowGate* gate) {
  std::lock_guard<std::mutex> hold(gate->lock);
  return gate->readyRows;
}
