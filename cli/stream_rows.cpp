// The rows of a streaming run, each held only while someone still needs it:
// a source row until the effect is past it and (when the result shows it)
// the encoder has taken it, a destination row from the effect's change
// until the encoder has taken it.
#include "cli/stream_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/cancel.h"

namespace {

// Rows the effect may still read once it asked for a later one: the three
// rows of a window (a run at crack scale N reads N rows ahead of the line it
// shades).
const int kRowsBehind = 2;
// How far the effect's changed rows may run ahead of the rows the encoder
// has taken (well beyond a release of the row gate and the encoder's strips,
// so that the effect never waits on an encoder that waits on it), and the
// decoder ahead of the rows the effect has read.
const int kRowsAhead = 8 * kRowsPerRelease;

size_t RowBytes(const StreamRows* rows) { return static_cast<size_t>(rows->width) * rows->colourBands; }

bool FullWidth(const StreamRows* rows) { return rows->rect.left == 0 && rows->rect.right == rows->width - 1; }

// The result's row y shows (some of) the source row: outside the
// rectangle's rows, or beside its columns.
bool ResultShowsSource(const StreamRows* rows, int y) {
  return y < rows->rect.top || y > rows->rect.bottom || !FullWidth(rows);
}

bool EncoderDone(const StreamRows* rows, int y) { return rows->pixelsServed[y] >= rows->width; }

void GiveBack(unsigned char** row) {
  std::free(*row);
  *row = nullptr;
}

// Lock held: gives the source row back once neither side needs it. A row
// not yet published is the decoder's: it writes it outside the lock.
void FreeSourceWhenDone(StreamRows* rows, int y) {
  if (!rows->source[y] || y >= rows->decodedRows) return;
  const bool effectPast = rows->effectEnded || y < rows->sourceKept;
  if (effectPast && (!ResultShowsSource(rows, y) || EncoderDone(rows, y))) GiveBack(&rows->source[y]);
}

// Lock held: waits until row y came in; false when it never will.
bool WaitForDecodedRow(StreamRows* rows, std::unique_lock<std::mutex>& hold, int y) {
  rows->changed.wait(hold, [&] { return rows->decodedRows > y || rows->decodeEnded; });
  return rows->decodedRows > y;
}

// Lock held: whether a new changed row y is so far ahead of the encoder
// that the effect should wait for it. Not when the encoder itself waits for
// the effect (it has taken every row the gate released: the crack map's
// stamps of a run on the host's frames come before any row is final).
bool EncoderToWaitFor(StreamRows* rows, int y) {
  if (y < rows->encodedRows + kRowsAhead || rows->encoderEnded || rows->inTurn) return false;
  return ReadyRows(rows->gate) > rows->encodedRows;
}

// Lock held: the destination's row y as a copy of its own, made from the
// source row and the fill (or from nothing when the caller overwrites all
// of it); none when the source row is gone.
unsigned char* ChangeableRow(StreamRows* rows, std::unique_lock<std::mutex>& hold, int y, bool overwritten = false) {
  if (rows->changedRows[y]) return rows->changedRows[y];
  rows->changed.wait(hold, [&] { return !EncoderToWaitFor(rows, y); });
  const size_t rowBytes = RowBytes(rows);
  const bool fromSource = !overwritten && !(rows->filled[y] && rows->fill.size() == rowBytes);
  if (fromSource && (!WaitForDecodedRow(rows, hold, y) || !rows->source[y])) return nullptr;
  unsigned char* row = static_cast<unsigned char*>(std::malloc(rowBytes));
  if (!row) return nullptr;
  if (fromSource) std::memcpy(row, rows->source[y], rowBytes);
  if (rows->filled[y]) {
    std::memcpy(row + static_cast<size_t>(rows->fillLeft) * rows->colourBands, rows->fill.data(), rows->fill.size());
  }
  rows->filled[y] = 0;
  rows->changedRows[y] = row;
  return row;
}

unsigned char* SourceLine(void* owner, int y, unsigned long) {
  StreamRows* rows = static_cast<StreamRows*>(owner);
  std::unique_lock<std::mutex> hold(rows->lock);
  if (!WaitForDecodedRow(rows, hold, y)) return nullptr;
  if (!rows->source[y]) {
    rows->lostRow = true;
    return nullptr;
  }
  if (y > rows->effectRow) {
    rows->effectRow = y;
    rows->changed.notify_all();  // the decoder may wait for room
  }
  const int kept = std::max(rows->sourceKept, y - std::max(kRowsBehind, rows->crackScale));
  for (int r = rows->sourceKept; r < kept; ++r) {
    rows->sourceKept = r + 1;
    FreeSourceWhenDone(rows, r);
  }
  return rows->source[y];
}

unsigned char* DestinationLine(void* owner, int y, unsigned long flags) {
  StreamRows* rows = static_cast<StreamRows*>(owner);
  if (CancelRequested()) return nullptr;  // nothing will be written: no row is made for it
  std::unique_lock<std::mutex> hold(rows->lock);
  if (EncoderDone(rows, y)) {
    rows->lostRow = true;
    return nullptr;
  }
  if (flags == kLineRead && !rows->changedRows[y]) {
    // A row only looked at needs no copy of its own.
    if (rows->filled[y] && rows->fill.size() == RowBytes(rows)) return rows->fill.data();
    if (!rows->filled[y]) {
      if (WaitForDecodedRow(rows, hold, y) && rows->source[y]) return rows->source[y];
      rows->lostRow = true;
      return nullptr;
    }
  }
  unsigned char* row = ChangeableRow(rows, hold, y);
  if (!row) rows->lostRow = true;
  return row;
}

int DestinationWrite(void* owner, int x, int y, int count, const void* pixels) {
  StreamRows* rows = static_cast<StreamRows*>(owner);
  if (CancelRequested()) return 0;
  std::unique_lock<std::mutex> hold(rows->lock);
  if (EncoderDone(rows, y)) {
    rows->lostRow = true;
    return 0;
  }
  const size_t bytes = static_cast<size_t>(count) * rows->colourBands;
  if (!rows->changedRows[y]) {
    if (rows->fill.empty()) {
      rows->fill.assign(static_cast<const unsigned char*>(pixels), static_cast<const unsigned char*>(pixels) + bytes);
      rows->fillLeft = x;
    }
    if (x == rows->fillLeft && bytes == rows->fill.size() && std::memcmp(pixels, rows->fill.data(), bytes) == 0) {
      rows->filled[y] = 1;
      return 1;
    }
  }
  unsigned char* row = ChangeableRow(rows, hold, y, x == 0 && bytes == RowBytes(rows));
  if (!row) {
    rows->lostRow = true;
    return 0;
  }
  std::memcpy(row + static_cast<size_t>(x) * rows->colourBands, pixels, bytes);
  return 1;
}

// Lock held: `width` pixels of the result's row y from column `left`, colour
// then alpha; false when a row it needs is gone.
bool CopyResultRow(StreamRows* rows, int y, int left, int width, unsigned char* out) {
  const int bands = rows->colourBands;
  std::vector<unsigned char> composed;
  const unsigned char* colour = rows->changedRows[y] ? rows->changedRows[y] : rows->source[y];
  if (!rows->changedRows[y] && rows->filled[y]) {
    const size_t rowBytes = RowBytes(rows);
    composed.assign(rowBytes, 0);
    if (rows->fill.size() != rowBytes && !colour) return false;
    if (colour) std::memcpy(composed.data(), colour, rowBytes);
    std::memcpy(composed.data() + static_cast<size_t>(rows->fillLeft) * bands, rows->fill.data(), rows->fill.size());
    colour = composed.data();
  }
  if (!colour || (rows->hasAlpha && !rows->alpha[y])) return false;
  colour += static_cast<size_t>(left) * bands;
  if (!rows->hasAlpha) {
    std::memcpy(out, colour, static_cast<size_t>(width) * bands);
    return true;
  }
  const unsigned char* alpha = rows->alpha[y] + left;
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < bands; ++c) *out++ = *colour++;
    *out++ = alpha[x];
  }
  return true;
}

// Lock held: row y's pixels were taken; once all of them are, it goes.
void NoteServed(StreamRows* rows, int y, int width) {
  rows->pixelsServed[y] += width;
  if (!EncoderDone(rows, y)) return;
  GiveBack(&rows->changedRows[y]);
  GiveBack(&rows->alpha[y]);
  rows->filled[y] = 0;
  FreeSourceWhenDone(rows, y);
  while (rows->encodedRows < rows->height && EncoderDone(rows, rows->encodedRows)) ++rows->encodedRows;
}

}  // namespace

StreamRows::~StreamRows() {
  DestroyHostFrame(sourceFrame);
  DestroyHostFrame(destinationFrame);
  for (unsigned char* row : source) std::free(row);
  for (unsigned char* row : alpha) std::free(row);
  for (unsigned char* row : changedRows) std::free(row);
}

bool OpenStreamRows(StreamRows* rows, int width, int height, int colourBands, bool hasAlpha, const HostRect& rect,
                    RowGate* gate) {
  rows->width = width;
  rows->height = height;
  rows->colourBands = colourBands;
  rows->hasAlpha = hasAlpha;
  rows->rect = rect;
  rows->gate = gate;
  try {
    const size_t count = static_cast<size_t>(height);
    rows->source.assign(count, nullptr);
    rows->alpha.assign(count, nullptr);
    rows->changedRows.assign(count, nullptr);
    rows->filled.assign(count, 0);
    rows->pixelsServed.assign(count, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  rows->sourceRows = {rows, SourceLine, [](void*, int, int, int, const void*) { return 0; }};
  rows->destinationRows = {rows, DestinationLine, DestinationWrite};
  rows->sourceFrame = CreateHostFrameOfRows(width, height, colourBands, &rows->sourceRows);
  rows->destinationFrame = CreateHostFrameOfRows(width, height, colourBands, &rows->destinationRows);
  return rows->sourceFrame && rows->destinationFrame;
}

unsigned char* NewSourceRow(StreamRows* rows, int y) {
  std::unique_lock<std::mutex> hold(rows->lock);
  // Rows the effect will read wait for it no further ahead than this (the
  // module allocates its memory first, and would find the whole image here).
  rows->changed.wait(hold, [&] {
    return y < rows->rect.top || y > rows->rect.bottom || rows->effectEnded || rows->inTurn ||
           y <= std::max(rows->effectRow, rows->rect.top - 1) + kRowsAhead;
  });
  hold.unlock();
  unsigned char* row = static_cast<unsigned char*>(std::malloc(RowBytes(rows)));
  hold.lock();
  std::free(rows->source[y]);
  rows->source[y] = row;
  return row;
}

unsigned char* NewAlphaRow(StreamRows* rows, int y) {
  unsigned char* row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(rows->width)));
  std::lock_guard<std::mutex> hold(rows->lock);
  std::free(rows->alpha[y]);
  rows->alpha[y] = row;
  return row;
}

void PublishDecodedRows(StreamRows* rows, int end) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    const int first = rows->decodedRows;
    rows->decodedRows = std::max(rows->decodedRows, end);
    // Rows that come in after the effect ended may go at once.
    if (rows->effectEnded) {
      for (int y = first; y < rows->decodedRows; ++y) FreeSourceWhenDone(rows, y);
    }
  }
  rows->changed.notify_all();
}

void DecodeEnded(StreamRows* rows) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->decodeEnded = true;
  }
  rows->changed.notify_all();
}

bool CopyFirstRows(StreamRows* rows, int count, std::vector<unsigned char>* out) {
  std::unique_lock<std::mutex> hold(rows->lock);
  if (count < 1 || !WaitForDecodedRow(rows, hold, count - 1)) return false;
  const size_t rowBytes = RowBytes(rows);
  out->resize(static_cast<size_t>(count) * rowBytes);
  for (int y = 0; y < count; ++y) {
    if (!rows->source[y]) return false;
    std::memcpy(out->data() + y * rowBytes, rows->source[y], rowBytes);
  }
  return true;
}

void EffectEnded(StreamRows* rows) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->effectEnded = true;
    for (int y = 0; y < rows->height; ++y) FreeSourceWhenDone(rows, y);
  }
  rows->changed.notify_all();
}

bool RowWasLost(StreamRows* rows) {
  std::lock_guard<std::mutex> hold(rows->lock);
  return rows->lostRow;
}

bool TakeFinishedRows(StreamRows* rows, int left, int top, int width, int count, unsigned char* out,
                      size_t outStride) {
  if (!WaitForRows(rows->gate, top + count)) return false;
  std::unique_lock<std::mutex> hold(rows->lock);
  if (!WaitForDecodedRow(rows, hold, top + count - 1)) return false;
  for (int y = top; y < top + count; ++y) {
    if (EncoderDone(rows, y) || !CopyResultRow(rows, y, left, width, out + static_cast<size_t>(y - top) * outStride)) {
      rows->lostRow = true;
      return false;
    }
    NoteServed(rows, y, width);
  }
  hold.unlock();
  rows->changed.notify_all();
  return true;
}

void RunInTurn(StreamRows* rows) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->inTurn = true;
  }
  rows->changed.notify_all();
}

void EncoderEnded(StreamRows* rows) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->encoderEnded = true;
  }
  rows->changed.notify_all();
}

uint64_t StreamRowsMemory(int width, int height, int colourBands, bool hasAlpha, const HostRect& rect) {
  const uint64_t rowBytes = static_cast<uint64_t>(width) * colourBands;
  const uint64_t lines = static_cast<uint64_t>(rect.bottom) - rect.top + 1;
  const bool fullWidth = rect.left == 0 && rect.right == width - 1;
  // Rows the result shows from the source wait for the encoder; the decoder
  // and the effect may each run kRowsAhead rows ahead of the next side.
  const uint64_t waiting = (height - lines) + (fullWidth ? 0 : lines);
  const uint64_t keptRows = std::min<uint64_t>(height, waiting + 2 * kRowsAhead + kRowsPerRelease);
  return keptRows * rowBytes + (hasAlpha ? static_cast<uint64_t>(width) * height : 0);
}
