// The rows of one streaming run: decoded rows come in from the decoder's
// thread, the effect reads them through a source frame and hands its rows
// over through a destination frame (both frames of rows made on demand, on
// the effect's thread), and the encoder takes the finished rows in order.
// Every row is given back as soon as nobody needs it any more, so that the
// run holds little beside the effect's own working memory.
//
// The destination starts as a copy of the source, as a host sets it up; a
// row the effect has not changed is the source row, and the rows the crack
// map's fill writes alike share one copy of the fill. The effect's changed
// rows wait for the encoder when they run too far ahead of it, and the
// decoder for the effect likewise. Once a
// cancel is asked for, the destination refuses its rows: nothing is written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/row_gate.h"
#include "hostframe/hostframe.h"

struct StreamRows {
  int width = 0, height = 0;
  int colourBands = 0;
  bool hasAlpha = false;
  HostRect rect = {0, 0, -1, -1};  // the effect's rectangle
  int crackScale = 1;              // of the run, set before it starts
  RowGate* gate = nullptr;         // which destination rows are final

  std::mutex lock;  // everything below
  std::condition_variable changed;
  int decodedRows = 0;  // rows 0 .. decodedRows - 1 have come in
  bool decodeEnded = false;  // every row came in, or the decoder stopped
  std::vector<unsigned char*> source;  // colour bytes of each row while needed
  std::vector<unsigned char*> alpha;
  std::vector<unsigned char*> changedRows;  // the destination's own copy of a row
  std::vector<unsigned char> filled;        // rows the fill wrote, sharing `fill`
  std::vector<int> pixelsServed;            // to the encoder, per row
  std::vector<unsigned char> fill;          // the fill's pixels, from column fillLeft
  int fillLeft = 0;
  int encodedRows = 0;     // rows 0 .. encodedRows - 1 were all taken by the encoder
  bool encoderEnded = false;
  bool inTurn = false;     // no side waits for another: they run one after the other
  int effectRow = -1;      // the last source row the effect asked for
  bool effectEnded = false;
  int sourceKept = 0;      // rows above this one are given back (for the effect)
  bool lostRow = false;    // a row was asked for after it was given back

  HostFrameRows sourceRows = {};
  HostFrameRows destinationRows = {};
  CFrame* sourceFrame = nullptr;
  CFrame* destinationFrame = nullptr;

  StreamRows() = default;
  StreamRows(const StreamRows&) = delete;
  StreamRows& operator=(const StreamRows&) = delete;
  ~StreamRows();
};

// The frames of a width x height image with `colourBands` bytes a pixel
// (plus an alpha plane kept beside them) for an effect run over `rect`;
// false without memory.
bool OpenStreamRows(StreamRows* rows, int width, int height, int colourBands, bool hasAlpha, const HostRect& rect,
                    RowGate* gate);

// The decoder's side: a row's colour bytes (and alpha) to fill, then every
// row up to `end` published; DecodeEnded when no more will come. A new row
// waits while the decoder is far ahead of the effect's reading.
unsigned char* NewSourceRow(StreamRows* rows, int y);
unsigned char* NewAlphaRow(StreamRows* rows, int y);
void PublishDecodedRows(StreamRows* rows, int end);
void DecodeEnded(StreamRows* rows);

// A copy of rows 0 .. count - 1, one after the other, once they came in;
// false when they never will.
bool CopyFirstRows(StreamRows* rows, int count, std::vector<unsigned char>* out);
// The effect's run is over: the source rows it kept may go.
void EffectEnded(StreamRows* rows);
// Whether the effect asked for a row that had been given back (the run's
// result can't be trusted then).
bool RowWasLost(StreamRows* rows);

// The encoder's side: the final pixels of rows `top` .. `top + count - 1`
// from column `left` on, `width` pixels, into `out` (colour bands then
// alpha, `outStride` bytes a row); each row is given back once all its
// pixels were taken. False when the rows can't be had (the run failed or
// was stopped).
bool TakeFinishedRows(StreamRows* rows, int left, int top, int width, int count, unsigned char* out,
                      size_t outStride);
// The encoder takes no more rows: the effect no longer waits for it.
void EncoderEnded(StreamRows* rows);
// Without threads the decoder, the effect and the encoder run one after the
// other: none of them waits for room any more.
void RunInTurn(StreamRows* rows);

// What a streaming run holds beside the effect: the alpha plane and, when
// the rectangle leaves columns out, the source rows until they are encoded.
uint64_t StreamRowsMemory(int width, int height, int colourBands, bool hasAlpha, const HostRect& rect);
