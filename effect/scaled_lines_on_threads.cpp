// A scaled run's lines on several threads. The caller's thread alone talks
// to the host: it copies the source rows in (and asks the host for every
// CMYK luminance), makes every line's report and hands the drawn rows over
// in order. The workers, and the caller when it has nothing to hand over,
// take items of rows as they open: the luminance of an item (grey and RGB)
// once its rows are in, its drawing in place once the luminance of the
// items beside it is there too (an item is at least N rows).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "effect/crack_scale_run.h"
#include "platform/platform.h"

namespace {

enum { kRowsPerItem = 16 };

enum ItemState { kItemWaiting, kItemLuminance, kItemDrawn };

struct LinesOnThreads {
  ScaledRun* run;
  uint8_t* pixels;     // the source rows, drawn in place
  uint8_t* luminance;  // of every row, when the run has relief
  uint8_t* grooveRows;  // a GrooveRow's memory per thread
  GrooveRowSize grooveRowSize;
  uint64_t grooveRowBytes;
  int64_t rowsPerItem, items;
  bool luminanceOnThreads;
  std::atomic<int64_t> rowsCopied, nextLuminance, nextDrawing;
  std::atomic<int32_t>* state;  // per item: ItemState
  std::atomic<int64_t> changes;  // counts every item that opens or ends
  std::atomic<int32_t> stopping, nextGrooveRow, waiting;
  RunSignal* signal;
};

size_t RowBytes(const LinesOnThreads& t) { return static_cast<size_t>(t.run->width) * t.run->drawing.bytesPerPixel; }
uint8_t* PixelRow(const LinesOnThreads& t, int64_t y) { return t.pixels + static_cast<size_t>(y) * RowBytes(t); }
uint8_t* LuminanceRow(const LinesOnThreads& t, int64_t y) {
  return t.luminance + static_cast<size_t>(y) * static_cast<size_t>(t.run->width);
}
int64_t ItemEnd(const LinesOnThreads& t, int64_t item) {
  const int64_t end = (item + 1) * t.rowsPerItem;
  return end < t.run->lines ? end : t.run->lines;
}

// Something opened or ended: the threads that wait look again.
void NoteChange(LinesOnThreads& t) {
  t.changes.fetch_add(1);
  if (!t.waiting.load()) return;
  LockRunSignal(t.signal);
  WakeRunSignal(t.signal);
  UnlockRunSignal(t.signal);
}

// Until a change after `seen` (or a stop).
void WaitForChange(LinesOnThreads& t, int64_t seen) {
  LockRunSignal(t.signal);
  t.waiting.fetch_add(1);
  while (!t.stopping.load() && t.changes.load() == seen) WaitRunSignal(t.signal);
  t.waiting.fetch_sub(1);
  UnlockRunSignal(t.signal);
}

bool HasLuminance(const LinesOnThreads& t, int64_t item) {
  return item < 0 || item >= t.items || t.state[item].load() >= kItemLuminance;
}

void LuminanceOfItem(LinesOnThreads& t, int64_t item) {
  const int n = static_cast<int>(t.run->width);
  for (int64_t y = item * t.rowsPerItem; y < ItemEnd(t, item); ++y) {
    if (t.run->drawing.bytesPerPixel == 1) LuminanceRowGrey(PixelRow(t, y), n, LuminanceRow(t, y));
    if (t.run->drawing.bytesPerPixel == 3) LuminanceRowRGB(PixelRow(t, y), n, LuminanceRow(t, y));
  }
}

void DrawItem(LinesOnThreads& t, GrooveRow& row, int64_t item) {
  const ScaledDrawing& d = t.run->drawing;
  for (int64_t y = item * t.rowsPerItem; y < ItemEnd(t, item); ++y) {
    const bool relief = ScaledLineHasRelief(d, y);
    DrawScaledLine(d, row, y, relief ? LuminanceRow(t, y - d.scale) : nullptr, relief ? LuminanceRow(t, y) : nullptr,
                   relief ? LuminanceRow(t, y + d.scale) : nullptr, PixelRow(t, y), PixelRow(t, y));
  }
}

// Claims item `next` of a kind once `open` says it may start.
template <typename Open>
bool Claim(std::atomic<int64_t>& next, int64_t items, Open open, int64_t& item) {
  item = next.load();
  return item < items && open(item) && next.compare_exchange_strong(item, item + 1);
}

// One item of work if one is open: false when none is (yet).
bool TakeItem(LinesOnThreads& t, GrooveRow& row) {
  int64_t item;
  if (t.luminanceOnThreads &&
      Claim(t.nextLuminance, t.items, [&](int64_t k) { return t.rowsCopied.load() >= ItemEnd(t, k); }, item)) {
    LuminanceOfItem(t, item);
    t.state[item].store(kItemLuminance);
    NoteChange(t);
    return true;
  }
  auto drawable = [&](int64_t k) { return HasLuminance(t, k - 1) && HasLuminance(t, k) && HasLuminance(t, k + 1); };
  if (!Claim(t.nextDrawing, t.items, drawable, item)) return false;
  DrawItem(t, row, item);
  t.state[item].store(kItemDrawn);
  NoteChange(t);
  return true;
}

void ClaimGrooveRow(LinesOnThreads& t, GrooveRow& row) {
  const int32_t slot = t.nextGrooveRow.fetch_add(1);
  PlaceGrooveRow(row, t.grooveRows + slot * t.grooveRowBytes, *t.run->drawing.cells, t.grooveRowSize);
}

void WorkerBody(void* argument) {
  LinesOnThreads& t = *static_cast<LinesOnThreads*>(argument);
  GrooveRow row;
  ClaimGrooveRow(t, row);
  while (!t.stopping.load() && t.nextDrawing.load() < t.items) {
    const int64_t seen = t.changes.load();
    if (!TakeItem(t, row)) WaitForChange(t, seen);
  }
}

// The source rows into the copy, with the CMYK luminance, opening the items
// as their rows come in; false when the host refuses one.
bool CopySource(LinesOnThreads& t) {
  ScaledRun& run = *t.run;
  for (int64_t y = 0; y < run.lines; ++y) {
    int count = static_cast<int>(run.width);
    const unsigned char* line =
        run.context->srcFrame->BuildLine(run.rect.left, static_cast<int>(run.rect.top + y), kLineRead, &count);
    if (!line) return false;
    std::memcpy(PixelRow(t, y), line, RowBytes(t));
    if (run.drawing.bytesPerPixel == 4 && t.luminance)
      for (int64_t i = 0; i < run.width; ++i)
        LuminanceRow(t, y)[i] = CMYKtoL(reinterpret_cast<_cmyk*>(PixelRow(t, y) + 4 * i));
    const int64_t item = y / t.rowsPerItem;
    if (y + 1 == ItemEnd(t, item)) {
      if (!t.luminanceOnThreads) t.state[item].store(kItemLuminance);
      t.rowsCopied.store(y + 1);
      NoteChange(t);
    }
  }
  return true;
}

// Every line's report, then its row to the host, as the items are drawn:
// 1, or 0 when the host stopped the run.
int HandLinesToHost(LinesOnThreads& t, GrooveRow& row) {
  ScaledRun& run = *t.run;
  for (int64_t y = 0; y < run.lines; ++y) {
    const int64_t item = y / t.rowsPerItem;
    for (;;) {
      const int64_t seen = t.changes.load();
      if (t.state[item].load() == kItemDrawn) break;
      if (!TakeItem(t, row)) WaitForChange(t, seen);
    }
    if (ReportProgress(run.context, Wrap32(run.firstLineReport + y), Wrap32(run.total), 1)) return 0;
    // Written whole, so that a host that makes rows on demand need not make
    // it from its source first; a row the host refuses is skipped.
    const int count = static_cast<int>(run.width);
    run.context->dstFrame->Write(run.rect.left, static_cast<int>(run.rect.top + y), count, PixelRow(t, y), count, 0);
  }
  return 1;
}

void StopWorkers(LinesOnThreads& t, WorkerThread* workers, int started) {
  t.stopping.store(1);
  LockRunSignal(t.signal);
  WakeRunSignal(t.signal);
  UnlockRunSignal(t.signal);
  for (int i = 0; i < started; ++i) JoinWorkerThread(&workers[i]);
}

// The workers start first, so that they take the items as the copy opens
// them.
int RunOnThreads(LinesOnThreads& t, int threads) {
  WorkerThread workers[kMaxEffectThreads];
  int started = 0;
  while (started < threads - 1 && StartWorkerThread(&workers[started], WorkerBody, &t)) ++started;
  GrooveRow row;
  ClaimGrooveRow(t, row);
  const int finished = CopySource(t) && HandLinesToHost(t, row);
  StopWorkers(t, workers, started);
  return finished;
}

uint32_t BlockBytes(uint64_t bytes) { return bytes == 0 || bytes > 0xfffffff0u ? 0 : static_cast<uint32_t>(bytes); }

}  // namespace

int DrawScaledLinesOnThreads(ScaledRun& run, int threads) {
  if (threads > kMaxEffectThreads) threads = kMaxEffectThreads;
  LinesOnThreads* t = static_cast<LinesOnThreads*>(AllocBlock(sizeof(LinesOnThreads)));
  if (!t) return -1;
  new (t) LinesOnThreads();
  t->run = &run;
  t->rowsPerItem = run.drawing.scale * ((kRowsPerItem + run.drawing.scale - 1) / run.drawing.scale);
  t->items = (run.lines + t->rowsPerItem - 1) / t->rowsPerItem;
  t->grooveRowSize = GrooveRowSizeFor(*run.drawing.cells, run.drawing.profile);
  t->grooveRowBytes = (t->grooveRowSize.bytes + 15) / 16 * 16;
  const bool relief = run.drawing.hasRelief;
  const uint64_t pixels = static_cast<uint64_t>(run.width) * run.lines * run.drawing.bytesPerPixel;
  t->pixels = static_cast<uint8_t*>(AllocBlock(BlockBytes(pixels)));
  t->luminance = relief ? static_cast<uint8_t*>(AllocBlock(BlockBytes(static_cast<uint64_t>(run.width) * run.lines)))
                        : nullptr;
  t->grooveRows = static_cast<uint8_t*>(AllocBlock(BlockBytes(t->grooveRowBytes * threads)));
  void* states = AllocBlock(BlockBytes(sizeof(std::atomic<int32_t>) * static_cast<uint64_t>(t->items)));
  t->signal = CreateRunSignal();
  int result = -1;
  if (t->pixels && (t->luminance || !relief) && t->grooveRows && states && t->signal) {
    t->state = static_cast<std::atomic<int32_t>*>(states);
    for (int64_t i = 0; i < t->items; ++i) new (&t->state[i]) std::atomic<int32_t>(kItemWaiting);
    t->luminanceOnThreads = relief && run.drawing.bytesPerPixel != 4;
    result = RunOnThreads(*t, threads);
  }
  DestroyRunSignal(t->signal);
  FreeBlock(states);
  FreeBlock(t->grooveRows);
  FreeBlock(t->luminance);
  FreeBlock(t->pixels);
  t->~LinesOnThreads();
  FreeBlock(t);
  return result;
}
