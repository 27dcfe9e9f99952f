// The one-line progress bar on a terminal, redrawn in place and fed by the
// effect's own progress reports (and by the reading and writing of rows).
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"

namespace {

struct ProgressBar {
  bool show;
  bool drawn;
  std::string label;
  int lastPermille;
  const char* lastPhase;
  std::chrono::steady_clock::time_point lastDraw;
  double effectFirst;
  double effectShare;
};

ProgressBar bar = {false, false, "", -1, nullptr, {}, 0.0, 1.0};
// The effect and the encoder may report from different threads at once:
// whoever comes second skips that redraw.
std::atomic_flag drawing = ATOMIC_FLAG_INIT;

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

// "crazel: LABEL [####----]  42% cracking"
void Draw(const char* phase, int permille) {
  const int columns = TerminalColumns();
  std::string label = bar.label;
  const int fixed = 8 + 2 + 2 + 5 + 9;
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
  const int length = std::snprintf(line, sizeof line, "\rcrazel: %s [%s] %3d%% %-8s\x1b[K", label.c_str(), cells,
                                   permille / 10, phase);
  if (length > 0) WriteAll(line, static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
  bar.drawn = true;
}

void Redraw(const char* phase, double fraction) {
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const int permille = static_cast<int>(fraction * 1000.0);
  const auto now = std::chrono::steady_clock::now();
  const bool samePhase = bar.lastPhase && std::strcmp(bar.lastPhase, phase) == 0;
  if (samePhase && permille == bar.lastPermille) return;
  // A few redraws a second are enough; a new phase or the end always shows.
  if (samePhase && permille < 1000 && now - bar.lastDraw < std::chrono::milliseconds(80)) return;
  bar.lastPermille = permille;
  bar.lastPhase = phase;
  bar.lastDraw = now;
  Draw(phase, permille);
}

}  // namespace

void BeginProgress(const std::string& label, bool show) {
  EndProgress();
  bar.show = show && isatty(STDERR_FILENO);
  bar.label = label;
  bar.effectFirst = 0.0;
  bar.effectShare = 1.0;
}

void ShowProgress(const char* phase, double fraction) {
  if (!bar.show) return;
  if (drawing.test_and_set(std::memory_order_acquire)) return;
  Redraw(phase, fraction);
  drawing.clear(std::memory_order_release);
}

void EndProgress() {
  if (bar.drawn) WriteAll("\r\x1b[K", 4);
  bar.drawn = false;
  bar.lastPermille = -1;
  bar.lastPhase = nullptr;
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
