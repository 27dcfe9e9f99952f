// The rows of one streaming run: decoded rows come in from the decoder's
// thread, the effect's workers make the result band by band (regions of
// whole rows of the rectangle, each from the source rows it needs, in
// order) and the encoder takes the finished rows in order.
//
// Every row is held only while someone needs it: a source row until every
// band that reads it has copied it in and (where the result shows the
// source: outside the rectangle, or beside it) the encoder has taken it; a
// band's result until the encoder has taken its rows. The decoder waits when
// it is a window ahead of the rows the bands still to start need, a worker
// before a new band while the bands run too far ahead of an encoder that is
// busy. Once a cancel is asked for, no band starts: nothing is written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "contract/fx_records.h"
#include "plugin/plugin.h"

// How a run's result is cut into bands and what each band reads: full-width
// regions of the rectangle, `bandRows` rows each, several for each of
// `workers` threads.
struct StreamBands {
  int workers = 1;
  int bandRows = 0;                     // result rows a band (the last one may have fewer)
  int count = 0;
  std::vector<RegionRect> sources;      // what each band reads, in the rectangle's coordinates
  std::vector<int> keepFrom;            // [b]: the first picture row bands b.. read; [count]: past the rectangle
  int windowRows = 0;                   // the decoder's lead over the first row still to be read
  int bandsAhead = 0;                   // bands a worker may start beyond the encoder's
  size_t largestSourceBytes = 0;        // of a band's source, for the workers' copies
};
struct StreamRows {
  int width = 0, height = 0;
  int colourBands = 0;
  bool hasAlpha = false;
  HostRect rect = {0, 0, -1, -1};  // the effect's rectangle

  // The effect's bands, set once before the workers start.
  const CrazelRegionPlan* plan = nullptr;  // the rectangle as a picture of its own
  StreamBands bands;
  bool bandsKnown = false;

  std::mutex lock;  // everything below
  std::condition_variable changed;
  int decodedRows = 0;       // rows 0 .. decodedRows - 1 have come in
  bool decodeEnded = false;  // every row came in, or the decoder stopped
  std::vector<unsigned char*> source;  // colour bytes of each row while needed
  std::vector<unsigned char*> alpha;
  std::vector<int> pixelsServed;  // to the encoder, per row
  // Rows and bands given back, kept for the next of their kind: the same
  // sizes come and go all run long, and the allocator's heaps would keep
  // more of them than the run holds at once.
  std::vector<unsigned char*> spareRows, spareAlpha, spareBands;
  int encodedRows = 0;            // rows 0 .. encodedRows - 1 were all taken by the encoder
  int encoderWants = 0;           // the furthest row end an encoder call waited for
  bool encoderEnded = false;
  bool inTurn = false;  // no side waits for another: they run one after the other
  bool abandoned = false;  // the command ended first: no row is wanted any more

  int nextBand = 0;            // the next band a worker starts
  int firstUncopied = 0;       // bands below it have copied their source
  std::vector<char> copied;    // per band
  std::vector<char> bandDone;  // per band: its result is in bandPixels
  std::vector<unsigned char*> bandPixels;
  std::vector<int> bandRowsServed;
  int readyBands = 0;    // bands 0 .. readyBands - 1 are done
  int readyRows = 0;     // rows 0 .. readyRows - 1 are final
  bool effectEnded = false;
  bool effectFailed = false;
  bool outOfMemory = false;  // a band's memory could not be had

  StreamRows() = default;
  StreamRows(const StreamRows&) = delete;
  StreamRows& operator=(const StreamRows&) = delete;
  ~StreamRows();
};

// The rows of a width x height image with `colourBands` bytes a pixel (plus
// an alpha plane kept beside them) for an effect run over `rect`; false
// without memory.
bool OpenStreamRows(StreamRows* rows, int width, int height, int colourBands, bool hasAlpha, const HostRect& rect);

// The decoder's side: a row's colour bytes (and alpha) to fill, then every
// row up to `end` published; DecodeEnded when no more will come. A new row
// waits while the decoder is a window ahead of the bands' reading; none
// once the rows are abandoned or memory runs out.
unsigned char* NewSourceRow(StreamRows* rows, int y);
unsigned char* NewAlphaRow(StreamRows* rows, int y);
void PublishDecodedRows(StreamRows* rows, int end);
void DecodeEnded(StreamRows* rows);

// A copy of rows 0 .. count - 1, one after the other, once they came in;
// false when they never will.
bool CopyFirstRows(StreamRows* rows, int count, std::vector<unsigned char>* out);

// The bands of `plan` (the effect over `rect`, the rectangle's columns and
// rows a picture of their own) for `workers` threads; false without memory.
bool LayOutStreamBands(const CrazelRegionPlan* plan, const HostRect& rect, int colourBands, int workers,
                       StreamBands* bands);
// What a streaming run holds at most besides the plan and the workers'
// calls: the window of source rows and their alpha, the rows the result
// shows from the source until they are encoded, the bands on their way to
// the encoder and the workers' copies of their sources.
uint64_t StreamRowsMemory(int width, int height, int colourBands, bool hasAlpha, const HostRect& rect,
                          const StreamBands& bands);
// The bands the run makes, before any worker starts.
void UseStreamBands(StreamRows* rows, const CrazelRegionPlan* plan, StreamBands* bands);

// A worker's band: the region of the result to make, its source copied in
// (`sourceStride` bytes a row, into the worker's own `sourceCopy` of
// largestSourceBytes) and the memory its result goes to.
struct StreamBandWork {
  int band = -1;
  RegionRect region = {0, 0, 0, 0};
  unsigned char* sourceCopy = nullptr;
  ptrdiff_t sourceStride = 0;
  unsigned char* out = nullptr;
  ptrdiff_t outStride = 0;
};
// Starts the next band: waits for room and for its source rows, copies them
// in. False when no band is left or the run can't go on (a cancel, a
// failure, rows that never come).
bool StartBand(StreamRows* rows, StreamBandWork* work);
// The band's result is in `work->out` (`made`), or could not be made.
void FinishBand(StreamRows* rows, StreamBandWork* work, bool made);
// The effect's run is over: every row is final (`completed`) or none will
// be; the source rows it kept may go.
void EffectEnded(StreamRows* rows, bool completed);
// Bands 0 .. done - 1 of `count`, for the progress.
int BandsDone(StreamRows* rows);

// The encoder's side: the final pixels of rows `top` .. `top + count - 1`
// from column `left` on, `width` pixels, into `out` (colour bands then
// alpha, `outStride` bytes a row); each row is given back once all its
// pixels were taken. False when the rows can't be had (the run failed or
// was stopped, or they were taken before).
bool TakeFinishedRows(StreamRows* rows, int left, int top, int width, int count, unsigned char* out,
                      size_t outStride);
// The encoder takes no more rows: the workers no longer wait for it.
void EncoderEnded(StreamRows* rows);
// Without threads the decoder, the effect and the encoder run one after the
// other: none of them waits for room any more.
void RunInTurn(StreamRows* rows);
// The command ends before the run does: the decoder gets no more rows (it
// stops with an error nobody reports) and no side waits.
void AbandonStreamRows(StreamRows* rows);
