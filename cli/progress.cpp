// The one-line progress bar on a terminal, redrawn in place and fed by the
// effect's own progress reports (and by the reading and writing of rows).
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/cancel.h"
#include "cli/progress.h"
#include "cli/row_gate.h"

namespace {

// A file's run as parts of one bar: reading, placing and shading the
// cracks, writing. Writing overlaps the shading (finished rows are encoded
// while the rest is shaded), so each part keeps its own figure and the bar
// shows their weighted sum.
struct Part {
  const char* phase;
  double weight;
};
const Part kParts[] = {{"reading", 0.2}, {"cracking", 0.5}, {"writing", 0.3}};
const int kPartCount = 3;

// A time left is shown once a run has taken this long and is this far on.
const double kEstimateAfterSeconds = 2.0;
const double kEstimateFromFraction = 0.03;

struct ProgressBar {
  bool show;
  bool drawn;
  std::string label;
  int lastPermille;
  const char* lastPhase;
  std::string lastLeft;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDraw;
  double effectFirst;
  double effectShare;
  std::atomic<int> partPermille[kPartCount];
  const char* otherPhase;  // a phase outside the parts ("files"), shown as it is
  std::atomic<int> otherPermille;
};

ProgressBar bar;
// The effect and the encoder may report from different threads at once:
// whoever comes second skips that redraw.
std::atomic_flag drawing = ATOMIC_FLAG_INIT;
std::atomic<bool> redrawWanted{false};

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

// "crazel: LABEL [####----]  42% cracking  1:05 left"
void Draw(const char* phase, int permille, const std::string& left) {
  const int columns = TerminalColumns();
  std::string label = bar.label;
  const int fixed = 8 + 2 + 2 + 5 + 9 + static_cast<int>(left.size());
  int barWidth = columns - 1 - fixed - static_cast<int>(label.size());
  if (barWidth < 10 && label.size() > 20) {
    label = "..." + label.substr(label.size() - 17);
    barWidth = columns - 1 - fixed - static_cast<int>(label.size());
  }
  if (barWidth > 40) barWidth = 40;
  if (barWidth < 4) barWidth = 4;
  char cells[48];
  const int filled = permille * barWidth / 1000;
  for (int i = 0; i < barWidth; ++i) cells[i] = i < filled ? '#' : '-';
  cells[barWidth] = '\0';
  char line[512];
  const int length = std::snprintf(line, sizeof line, "\rcrazel: %s [%s] %3d%% %-8s%s\x1b[K", label.c_str(), cells,
                                   permille / 10, phase, left.c_str());
  if (length > 0) WriteAll(line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
  bar.drawn = true;
}

// "  12 s left", "  3:05 left", or "" while too early to tell.
std::string TimeLeft(double fraction, std::chrono::steady_clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - bar.started).count();
  if (elapsed < kEstimateAfterSeconds || fraction < kEstimateFromFraction || fraction >= 1.0) return "";
  const long seconds = std::lround(elapsed * (1.0 - fraction) / fraction);
  if (seconds < 1) return "";
  char text[32];
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "  %ld s left", seconds);
  } else {
    std::snprintf(text, sizeof text, "  %ld:%02ld left", seconds / 60, seconds % 60);
  }
  return text;
}

void Redraw() {
  // The part under way names the bar; the others add their share.
  const char* phase = bar.otherPhase;
  double fraction = bar.otherPermille.load() / 1000.0;
  if (!phase) {
    fraction = 0.0;
    for (int i = 0; i < kPartCount; ++i) {
      const int done = bar.partPermille[i].load();
      fraction += kParts[i].weight * done / 1000.0;
      if (!phase && done < 1000) phase = kParts[i].phase;
    }
    if (!phase) phase = kParts[kPartCount - 1].phase;
  }
  if (fraction > 1.0) fraction = 1.0;
  const int permille = static_cast<int>(fraction * 1000.0 + 1e-9);
  const auto now = std::chrono::steady_clock::now();
  const std::string left = TimeLeft(fraction, now);
  const bool samePhase = bar.lastPhase && std::strcmp(bar.lastPhase, phase) == 0;
  if (samePhase && permille == bar.lastPermille && left == bar.lastLeft) return;
  // A few redraws a second are enough; a new phase or the end always shows.
  if (samePhase && permille < 1000 && now - bar.lastDraw < std::chrono::milliseconds(80)) return;
  bar.lastPermille = permille;
  bar.lastPhase = phase;
  bar.lastLeft = left;
  bar.lastDraw = now;
  Draw(phase, permille, left);
}

}  // namespace

void BeginProgress(const std::string& label, bool show) {
  EndProgress();
  bar.show = show && isatty(STDERR_FILENO);
  bar.label = label;
  bar.effectFirst = 0.0;
  bar.effectShare = 1.0;
  bar.started = std::chrono::steady_clock::now();
  for (std::atomic<int>& part : bar.partPermille) part.store(0);
  bar.otherPhase = nullptr;
  bar.otherPermille.store(0);
}

void ShowProgress(const char* phase, double fraction) {
  if (!bar.show) return;
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const int permille = static_cast<int>(fraction * 1000.0);
  bool known = false;
  for (int i = 0; i < kPartCount; ++i) {
    if (std::strcmp(kParts[i].phase, phase) != 0) continue;
    // Each part only moves forward, whichever thread reports.
    int seen = bar.partPermille[i].load();
    while (permille > seen && !bar.partPermille[i].compare_exchange_weak(seen, permille)) {
    }
    known = true;
  }
  // A report that finds another thread drawing leaves the redraw to it: the
  // drawer looks again once it is done, so that the last figure always shows.
  redrawWanted.store(true);
  while (redrawWanted.load() && !drawing.test_and_set()) {
    redrawWanted.store(false);
    if (!known) {
      bar.otherPhase = phase;
      bar.otherPermille.store(permille);
    }
    Redraw();
    drawing.clear();
  }
}

void EndProgress() {
  // The decoder's and the effect's threads may be drawing: wait for them
  // (a redraw is short) rather than clear the line under them.
  while (drawing.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  if (bar.drawn) WriteAll("\r\x1b[K", 4);
  bar.drawn = false;
  bar.lastPermille = -1;
  bar.lastPhase = nullptr;
  bar.lastLeft.clear();
  drawing.clear(std::memory_order_release);
}

void SetEffectProgressShare(double first, double share) {
  bar.effectFirst = first;
  bar.effectShare = share;
}

int EffectProgress(int value, int total, int flag) {
  (void)flag;
  NoteEffectProgress(value);
  if (total > 0) {
    ShowProgress("cracking", bar.effectFirst + bar.effectShare * static_cast<double>(value) / total);
  }
  return CancelRequested() ? 1 : 0;
}

void FinishEffectProgress() { ShowProgress("cracking", bar.effectFirst + bar.effectShare); }
