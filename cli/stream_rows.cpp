// The rows of a streaming run, each held only while someone still needs it:
// a source row until the bands that read it have copied it in and (when the
// result shows it) the encoder has taken it, a band's result until the
// encoder has taken all of its rows.
#include "cli/stream_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/cancel.h"
#include "parms/parms.h"

namespace {

// Bands a worker may start beyond the one the encoder takes rows of, besides
// one a worker: the encoder takes rows in order while the bands are done a
// little out of it. And the band's size the workers aim at.
const int kBandsDoneAhead = 2;
const int kBandMinRows = 16;
const int kBandsShareOfPicture = 8;
const int kBandMaxRows = 128;
const uint64_t kBandAimBytes = 4u << 20;

size_t RowBytes(const StreamRows* rows) { return static_cast<size_t>(rows->width) * rows->colourBands; }
int RectColumns(const HostRect& rect) { return rect.right - rect.left + 1; }
int RectLines(const HostRect& rect) { return rect.bottom - rect.top + 1; }
size_t BandRowBytes(const StreamRows* rows) { return static_cast<size_t>(RectColumns(rows->rect)) * rows->colourBands; }

bool FullWidth(const StreamRows* rows) { return rows->rect.left == 0 && rows->rect.right == rows->width - 1; }
bool InRectRows(const StreamRows* rows, int y) { return y >= rows->rect.top && y <= rows->rect.bottom; }

// The result's row y shows (some of) the source row: outside the
// rectangle's rows, or beside its columns.
bool ResultShowsSource(const StreamRows* rows, int y) { return !InRectRows(rows, y) || !FullWidth(rows); }

bool EncoderDone(const StreamRows* rows, int y) { return rows->pixelsServed[y] >= rows->width; }

// Lock held: `*block` into `spares` (room for every one was reserved) for
// the next of its kind.
void GiveBack(std::vector<unsigned char*>& spares, unsigned char** block) {
  if (!*block) return;
  if (spares.size() < spares.capacity()) {
    spares.push_back(*block);
  } else {
    std::free(*block);
  }
  *block = nullptr;
}

// Lock held: a spare block of `spares`' kind, or none.
unsigned char* TakeSpare(std::vector<unsigned char*>& spares) {
  if (spares.empty()) return nullptr;
  unsigned char* block = spares.back();
  spares.pop_back();
  return block;
}

// A block of `bytes` from `spares`, else a new one; none without memory.
// Takes and gives back the lock around the allocation.
unsigned char* SpareOrNew(std::unique_lock<std::mutex>& hold, std::vector<unsigned char*>& spares, size_t bytes) {
  if (unsigned char* block = TakeSpare(spares)) return block;
  hold.unlock();
  unsigned char* block = static_cast<unsigned char*>(std::malloc(std::max<size_t>(bytes, 1)));
  hold.lock();
  return block;
}

// Lock held: the first picture row a band still to copy reads.
int KeptRow(const StreamRows* rows) {
  if (rows->effectEnded) return rows->rect.bottom + 1;
  if (!rows->bandsKnown) return rows->rect.top;  // before the bands: all of them
  return rows->bands.keepFrom[rows->firstUncopied];
}

// Lock held: gives the source row back once neither side needs it. A row
// not yet published is the decoder's: it writes it outside the lock.
void FreeSourceWhenDone(StreamRows* rows, int y) {
  if (!rows->source[y] || y >= rows->decodedRows) return;
  const bool effectPast = !InRectRows(rows, y) || y < KeptRow(rows);
  if (effectPast && (!ResultShowsSource(rows, y) || EncoderDone(rows, y))) GiveBack(rows->spareRows, &rows->source[y]);
}

// Lock held: rows from `from` up to the kept row may have gone.
void FreeSourceFrom(StreamRows* rows, int from) {
  const int end = std::min(KeptRow(rows), rows->rect.bottom + 1);
  for (int y = std::max(from, rows->rect.top); y < end; ++y) FreeSourceWhenDone(rows, y);
}

// Lock held: waits until row y came in; false when it never will.
bool WaitForDecodedRow(StreamRows* rows, std::unique_lock<std::mutex>& hold, int y) {
  rows->changed.wait(hold, [&] { return rows->decodedRows > y || rows->decodeEnded; });
  return rows->decodedRows > y;
}

// Lock held: the band the encoder takes rows of next.
int EncoderBand(const StreamRows* rows) {
  if (rows->bands.bandRows <= 0 || rows->encodedRows <= rows->rect.top) return 0;
  return std::min(rows->bands.count, (rows->encodedRows - rows->rect.top) / rows->bands.bandRows);
}

// Lock held: whether a worker should wait before its next band: the bands
// run far ahead of the encoder. Not when the encoder waits for a band not
// yet started (it may ask for more rows at once than the bands ahead hold).
bool WaitForEncoder(const StreamRows* rows) {
  if (rows->encoderEnded || rows->inTurn) return false;
  const int wanted = rows->encoderWants - 1 - rows->rect.top;
  if (wanted >= 0 && rows->encoderWants > rows->readyRows && rows->nextBand <= wanted / rows->bands.bandRows) {
    return false;
  }
  return rows->nextBand >= EncoderBand(rows) + rows->bands.bandsAhead;
}

// Lock held: the result's row y, `width` pixels from column `left`, colour
// then alpha; false when a row it needs is gone.
bool CopyResultRow(StreamRows* rows, int y, int left, int width, unsigned char* out) {
  const int bands = rows->colourBands;
  const bool inRect = InRectRows(rows, y);
  const unsigned char* band = nullptr;
  if (inRect) {
    const int line = y - rows->rect.top;
    band = rows->bandPixels[line / rows->bands.bandRows];
    if (!band) return false;
    band += static_cast<size_t>(line % rows->bands.bandRows) * BandRowBytes(rows);
  }
  const unsigned char* source = rows->source[y];
  const int right = left + width;  // past the last column
  // The columns before the rectangle's, its own, and after it.
  const int cuts[4] = {left, inRect ? std::clamp(rows->rect.left, left, right) : right,
                       inRect ? std::clamp(rows->rect.right + 1, left, right) : right, right};
  if ((cuts[0] < cuts[1] || cuts[2] < cuts[3]) && !source) return false;
  if (rows->hasAlpha && !rows->alpha[y]) return false;
  const int step = bands + (rows->hasAlpha ? 1 : 0);
  for (int part = 0; part < 3; ++part) {
    const int from = cuts[part], to = cuts[part + 1];
    if (from >= to) continue;
    const unsigned char* colour = part == 1 ? band + static_cast<size_t>(from - rows->rect.left) * bands
                                            : source + static_cast<size_t>(from) * bands;
    unsigned char* at = out + static_cast<size_t>(from - left) * step;
    if (!rows->hasAlpha) {
      std::memcpy(at, colour, static_cast<size_t>(to - from) * bands);
      continue;
    }
    const unsigned char* alpha = rows->alpha[y] + from;
    for (int x = from; x < to; ++x) {
      for (int c = 0; c < bands; ++c) *at++ = *colour++;
      *at++ = *alpha++;
    }
  }
  return true;
}

// Lock held: row y's pixels were taken; once all of them are, it goes, and
// its band once all the band's rows are gone.
void NoteServed(StreamRows* rows, int y, int width) {
  rows->pixelsServed[y] += width;
  if (!EncoderDone(rows, y)) return;
  GiveBack(rows->spareAlpha, &rows->alpha[y]);
  FreeSourceWhenDone(rows, y);
  if (InRectRows(rows, y)) {
    const int band = (y - rows->rect.top) / rows->bands.bandRows;
    const int bandTop = band * rows->bands.bandRows;
    const int bandRows = std::min(rows->bands.bandRows, RectLines(rows->rect) - bandTop);
    if (++rows->bandRowsServed[band] == bandRows) GiveBack(rows->spareBands, &rows->bandPixels[band]);
  }
  while (rows->encodedRows < rows->height && EncoderDone(rows, rows->encodedRows)) ++rows->encodedRows;
}

// Lock held: bands done in order make their rows final.
void AdvanceReadyRows(StreamRows* rows) {
  while (rows->readyBands < rows->bands.count && rows->bandDone[rows->readyBands]) ++rows->readyBands;
  rows->readyRows = rows->readyBands == rows->bands.count
                        ? rows->height
                        : rows->rect.top + rows->readyBands * rows->bands.bandRows;
}

}  // namespace

StreamRows::~StreamRows() {
  for (unsigned char* row : source) std::free(row);
  for (unsigned char* row : alpha) std::free(row);
  for (unsigned char* band : bandPixels) std::free(band);
  for (const std::vector<unsigned char*>* spares : {&spareRows, &spareAlpha, &spareBands}) {
    for (unsigned char* block : *spares) std::free(block);
  }
}

bool OpenStreamRows(StreamRows* rows, int width, int height, int colourBands, bool hasAlpha, const HostRect& rect) {
  rows->width = width;
  rows->height = height;
  rows->colourBands = colourBands;
  rows->hasAlpha = hasAlpha;
  rows->rect = rect;
  rows->readyRows = rect.top;  // rows above the rectangle never change
  try {
    const size_t count = static_cast<size_t>(height);
    rows->source.assign(count, nullptr);
    rows->alpha.assign(count, nullptr);
    rows->pixelsServed.assign(count, 0);
    rows->spareRows.reserve(count);
    rows->spareAlpha.reserve(hasAlpha ? count : 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

unsigned char* NewSourceRow(StreamRows* rows, int y) {
  std::unique_lock<std::mutex> hold(rows->lock);
  // Rows of the rectangle wait until the bands' reading comes within the
  // window of them; the others are the encoder's alone.
  rows->changed.wait(hold, [&] {
    // Until the bands are known: the rows the picture's seed is made of.
    const int window = rows->bandsKnown ? rows->bands.windowRows : kPictureSeedRows;
    return !InRectRows(rows, y) || rows->effectEnded || rows->inTurn || y < KeptRow(rows) + window;
  });
  if (rows->abandoned) return nullptr;
  unsigned char* row = SpareOrNew(hold, rows->spareRows, RowBytes(rows));
  GiveBack(rows->spareRows, &rows->source[y]);
  rows->source[y] = row;
  return row;
}

unsigned char* NewAlphaRow(StreamRows* rows, int y) {
  std::unique_lock<std::mutex> hold(rows->lock);
  if (rows->abandoned) return nullptr;
  unsigned char* row = SpareOrNew(hold, rows->spareAlpha, static_cast<size_t>(rows->width));
  GiveBack(rows->spareAlpha, &rows->alpha[y]);
  rows->alpha[y] = row;
  return row;
}

void PublishDecodedRows(StreamRows* rows, int end) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    const int first = rows->decodedRows;
    rows->decodedRows = std::max(rows->decodedRows, end);
    // Rows that come in after the bands read them may go at once.
    for (int y = first; y < rows->decodedRows; ++y) {
      if (!ResultShowsSource(rows, y) && y < KeptRow(rows)) FreeSourceWhenDone(rows, y);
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

bool LayOutStreamBands(const CrazelRegionPlan* plan, const HostRect& rect, int colourBands, int workers,
                       StreamBands* bands) {
  const int lines = RectLines(rect), columns = RectColumns(rect);
  const uint64_t bandRowBytes = static_cast<uint64_t>(columns) * colourBands;
  bands->workers = std::max(workers, 1);
  bands->bandsAhead = bands->workers + kBandsDoneAhead;
  // The bands on their way to the encoder and the workers' sources come to
  // about 1 / kBandsShareOfPicture of the rectangle (a small band's walk of
  // the cracks that reach it costs more a pixel, so not below
  // kBandMinRows), and no band is larger than kBandAimBytes.
  const int64_t held = static_cast<int64_t>(bands->bandsAhead + bands->workers) * kBandsShareOfPicture;
  int64_t rows = (lines + held - 1) / held;
  rows = std::max<int64_t>(rows, kBandMinRows);
  rows = std::min<int64_t>(rows, std::max<uint64_t>(kBandMinRows, kBandAimBytes / std::max<uint64_t>(bandRowBytes, 1)));
  rows = std::min<int64_t>(std::min<int64_t>(rows, kBandMaxRows), lines);
  bands->bandRows = static_cast<int>(std::max<int64_t>(rows, 1));
  const int bandRows = bands->bandRows;
  bands->count = (lines + bandRows - 1) / bandRows;
  const int count = bands->count;
  try {
    bands->sources.resize(count);
    bands->keepFrom.resize(count + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int b = 0; b < count; ++b) {
    const RegionRect region = {0, static_cast<int64_t>(b) * bandRows, columns,
                               std::min<int64_t>(bandRows, lines - static_cast<int64_t>(b) * bandRows)};
    bands->sources[b] = CrazelRegionSource(plan, region);
  }
  // The first row the bands from b on read, and the decoder's lead that lets
  // the `workers` bands from the first uncopied one have all their rows.
  bands->keepFrom[count] = rect.bottom + 1;
  bands->largestSourceBytes = 0;
  for (int b = count - 1; b >= 0; --b) {
    const RegionRect& source = bands->sources[b];
    const int top = source.height > 0 ? rect.top + static_cast<int>(source.y) : rect.bottom + 1;
    bands->keepFrom[b] = std::min(bands->keepFrom[b + 1], top);
    bands->largestSourceBytes =
        std::max(bands->largestSourceBytes, static_cast<size_t>(source.width * source.height) * colourBands);
  }
  int window = 0;
  for (int b = 0; b < count; ++b) {
    int64_t bottom = 0;
    for (int m = b; m < std::min(count, b + bands->workers); ++m) {
      bottom = std::max(bottom, rect.top + bands->sources[m].y + bands->sources[m].height);
    }
    window = std::max(window, static_cast<int>(bottom - bands->keepFrom[b]));
  }
  // A band's worth beyond, so that the decoder keeps ahead of the workers.
  bands->windowRows = window + bandRows;
  return true;
}

uint64_t StreamRowsMemory(int width, int height, int colourBands, bool hasAlpha, const HostRect& rect,
                          const StreamBands& bands) {
  const uint64_t rowBytes = static_cast<uint64_t>(width) * colourBands;
  const uint64_t alphaRow = hasAlpha ? static_cast<uint64_t>(width) : 0;
  const uint64_t lines = static_cast<uint64_t>(RectLines(rect));
  const uint64_t bandRowBytes = static_cast<uint64_t>(RectColumns(rect)) * colourBands;
  const bool fullWidth = rect.left == 0 && rect.right == width - 1;
  // Rows the result shows from the source wait for the encoder; the others
  // are held from the window's start to the decoder's, their alpha until
  // the encoder takes them, past the bands on their way to it.
  const uint64_t waiting = (height - lines) + (fullWidth ? 0 : lines);
  const uint64_t window = std::min<uint64_t>(lines, static_cast<uint64_t>(bands.windowRows));
  const uint64_t ahead = std::min<uint64_t>(lines, static_cast<uint64_t>(bands.bandsAhead) * bands.bandRows);
  const uint64_t copies = static_cast<uint64_t>(bands.workers) * bands.largestSourceBytes;
  return waiting * (rowBytes + alphaRow) + window * rowBytes + std::min(lines, window + ahead) * alphaRow +
         ahead * bandRowBytes + copies;
}

void UseStreamBands(StreamRows* rows, const CrazelRegionPlan* plan, StreamBands* bands) {
  const size_t count = static_cast<size_t>(bands->count);
  std::lock_guard<std::mutex> hold(rows->lock);
  rows->spareBands.reserve(count);
  rows->copied.assign(count, 0);
  rows->bandDone.assign(count, 0);
  rows->bandPixels.assign(count, nullptr);
  rows->bandRowsServed.assign(count, 0);
  rows->plan = plan;
  rows->bands = std::move(*bands);
  rows->bandsKnown = true;
  rows->changed.notify_all();
}

bool StartBand(StreamRows* rows, StreamBandWork* work) {
  std::unique_lock<std::mutex> hold(rows->lock);
  rows->changed.wait(hold, [&] {
    return rows->effectFailed || CancelRequested() || rows->nextBand >= rows->bands.count || !WaitForEncoder(rows);
  });
  if (rows->effectFailed || CancelRequested() || rows->nextBand >= rows->bands.count) return false;
  const int band = rows->nextBand++;
  const RegionRect& source = rows->bands.sources[band];
  const int lines = RectLines(rows->rect);
  work->band = band;
  work->region = {0, static_cast<int64_t>(band) * rows->bands.bandRows, RectColumns(rows->rect),
                  std::min<int64_t>(rows->bands.bandRows, lines - static_cast<int64_t>(band) * rows->bands.bandRows)};
  const int top = rows->rect.top + static_cast<int>(source.y);
  const int end = top + static_cast<int>(source.height);
  bool ready = source.height <= 0 || WaitForDecodedRow(rows, hold, end - 1);
  // The rows' addresses under the lock; their bytes stay while this band
  // is not copied.
  std::vector<const unsigned char*> from;
  if (ready) {
    try {
      from.resize(static_cast<size_t>(end - top));
    } catch (const std::bad_alloc&) {
      ready = false;
      rows->outOfMemory = true;
    }
    for (int y = top; ready && y < end; ++y) {
      from[y - top] = rows->source[y];
      ready = rows->source[y] != nullptr;
    }
  }
  if (!ready) {
    rows->effectFailed = true;
    hold.unlock();
    rows->changed.notify_all();
    return false;
  }
  hold.unlock();
  const size_t copyRow = static_cast<size_t>(source.width) * rows->colourBands;
  const size_t skip = static_cast<size_t>(rows->rect.left + source.x) * rows->colourBands;
  for (size_t i = 0; i < from.size(); ++i) std::memcpy(work->sourceCopy + i * copyRow, from[i] + skip, copyRow);
  work->sourceStride = static_cast<ptrdiff_t>(copyRow);
  work->outStride = static_cast<ptrdiff_t>(BandRowBytes(rows));
  hold.lock();
  // Every band's memory holds a whole band, so that any spare fits.
  work->out = SpareOrNew(hold, rows->spareBands, static_cast<size_t>(rows->bands.bandRows) * BandRowBytes(rows));
  rows->copied[band] = 1;
  const int keptBefore = KeptRow(rows);
  while (rows->firstUncopied < rows->bands.count && rows->copied[rows->firstUncopied]) ++rows->firstUncopied;
  FreeSourceFrom(rows, keptBefore);
  if (!work->out) {
    rows->effectFailed = true;
    rows->outOfMemory = true;
  }
  const bool going = work->out != nullptr;
  hold.unlock();
  rows->changed.notify_all();
  return going;
}

void FinishBand(StreamRows* rows, StreamBandWork* work, bool made) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    if (made) {
      rows->bandPixels[work->band] = work->out;
      rows->bandDone[work->band] = 1;
      AdvanceReadyRows(rows);
    } else {
      GiveBack(rows->spareBands, &work->out);
      rows->effectFailed = true;
      rows->outOfMemory = true;
    }
  }
  work->out = nullptr;
  rows->changed.notify_all();
}

void EffectEnded(StreamRows* rows, bool completed) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->effectEnded = true;
    if (!completed) rows->effectFailed = true;
    if (completed) rows->readyRows = rows->height;
    for (int y = 0; y < rows->height; ++y) FreeSourceWhenDone(rows, y);
  }
  rows->changed.notify_all();
}

int BandsDone(StreamRows* rows) {
  std::lock_guard<std::mutex> hold(rows->lock);
  return rows->readyBands;
}

bool TakeFinishedRows(StreamRows* rows, int left, int top, int width, int count, unsigned char* out,
                      size_t outStride) {
  std::unique_lock<std::mutex> hold(rows->lock);
  if (rows->readyRows < top + count) {
    rows->encoderWants = std::max(rows->encoderWants, top + count);
    rows->changed.notify_all();  // a worker waiting for the encoder may go on
    rows->changed.wait(hold, [&] { return rows->readyRows >= top + count || rows->effectFailed; });
  }
  if (rows->readyRows < top + count || !WaitForDecodedRow(rows, hold, top + count - 1)) return false;
  for (int y = top; y < top + count; ++y) {
    if (EncoderDone(rows, y) || !CopyResultRow(rows, y, left, width, out + static_cast<size_t>(y - top) * outStride)) {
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

void AbandonStreamRows(StreamRows* rows) {
  {
    std::lock_guard<std::mutex> hold(rows->lock);
    rows->abandoned = true;
    rows->effectEnded = true;
    rows->effectFailed = true;
    rows->encoderEnded = true;
  }
  rows->changed.notify_all();
}
