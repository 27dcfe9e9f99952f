// Which destination rows are final while the effect still runs, so that the
// encoder can write the top of the image while the effect shades the rest.
//
// The protocol. The effect reports every line of its rectangle just before
// it shades it, with the count done so far: FirstShadingReport for the first
// line, one more for each line after it. On the effect's thread the progress
// function passes every report to NoteEffectProgress: a report for line L
// (counted from the rectangle's top) makes the rows above top + L final.
// Only that exact sequence releases rows; any other report keeps them until
// the run has ended, and then CloseRowGate makes every row final (the run
// completed) or none (it failed or stopped). Rows above the rectangle are
// final from the start. Rows are published under the gate's lock and waited
// for on its condition, kRowsPerRelease at a time (waking the encoder costs
// more than encoding a row) and at the last line.
#pragma once

#include <condition_variable>
#include <mutex>

#include "hostframe/hostframe.h"

enum { kRowsPerRelease = 64 };
enum RowGateState { kGateRunning, kGateDone, kGateFailed };

struct RowGate {
  std::mutex lock;
  std::condition_variable changed;
  int readyRows = 0;  // rows 0 .. readyRows - 1 are final; under `lock`
  RowGateState state = kGateRunning;  // under `lock`
  // The effect thread's own: the sequence expected.
  int top = 0, lines = 0, height = 0;
  int firstShadingReport = 0;  // the progress count at the first shaded line
  int nextReport = 0;
  bool trusted = true;
};

// Before the run, with the spacing the module reads from the string and the
// run's crack scale; the gate then takes the reports NoteEffectProgress
// passes on.
void OpenRowGate(RowGate* gate, const HostRect& rect, int height, int crackSpacing, int crackScale);
// After the run: every row is final, or none will become so.
void CloseRowGate(RowGate* gate, bool completed);
// Called by the progress function, on the effect's thread.
void NoteEffectProgress(int value);
// Blocks until rows 0 .. rows - 1 are final; false when the run ended
// without them.
bool WaitForRows(RowGate* gate, int rows);
int ReadyRows(RowGate* gate);
