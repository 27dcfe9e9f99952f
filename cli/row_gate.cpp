// Which destination rows are final while the effect still runs, so that the
// encoder can write the top of the image while the effect shades the rest.
// The effect reports every line just before it shades it, with the count
// done so far: FirstShadingReport for the first line, one more for each
// line after it. Only that exact sequence releases rows; anything else
// keeps them until the run has ended.
#include <chrono>

#include "cli/cli.h"
#include "effect/effect.h"

namespace {

RowGate* activeGate = nullptr;

void Publish(RowGate* gate, int rows) {
  gate->readyRows.store(rows, std::memory_order_release);
  gate->changed.notify_all();
}

}  // namespace

void OpenRowGate(RowGate* gate, const HostRect& rect, int height, int crackSpacing) {
  gate->top = rect.top;
  gate->lines = rect.bottom - rect.top + 1;
  gate->height = height;
  gate->firstShadingReport = static_cast<int>(FirstShadingReport(rect, crackSpacing));
  gate->nextReport = gate->firstShadingReport;
  gate->trusted = true;
  gate->state.store(kGateRunning);
  Publish(gate, rect.top);  // rows above the rectangle never change
  activeGate = gate;
}

void CloseRowGate(RowGate* gate, bool completed) {
  if (activeGate == gate) activeGate = nullptr;
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    gate->state.store(completed ? kGateDone : kGateFailed);
    if (completed) gate->readyRows.store(gate->height, std::memory_order_release);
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
  if (rows - gate->readyRows.load(std::memory_order_relaxed) >= kRowsPerRelease || line == gate->lines - 1)
    Publish(gate, rows);
  ++gate->nextReport;
}

bool WaitForRows(RowGate* gate, int rows) {
  for (;;) {
    if (gate->readyRows.load(std::memory_order_acquire) >= rows) return true;
    if (gate->state.load() == kGateFailed || CancelRequested()) return false;
    std::unique_lock<std::mutex> lock(gate->mutex);
    // A short wait: the effect thread publishes without the lock.
    gate->changed.wait_for(lock, std::chrono::milliseconds(2));
  }
}
