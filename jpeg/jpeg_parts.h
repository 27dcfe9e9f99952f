// The records the decoder's steps share (inside jpeg/ only): the file's
// tables and frame as the markers give them, the entropy-coded bits, and
// each component's plane of samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg.h"

// A Huffman table as decoding uses it. `fast` looks up the first kFastBits
// bits: length << 8 | symbol, or 0 for a longer code.
enum { kFastBits = 9 };
struct HuffmanTable {
  bool defined = false;
  uint16_t fast[1 << kFastBits] = {};
  int32_t maxCode[17] = {};  // the largest code of each length, -1 when none
  int32_t offset[17] = {};   // symbol index of a code of that length, less the code
  uint8_t symbols[256] = {};
};

struct QuantTable {
  bool defined = false;
  uint16_t values[64] = {};  // natural (row by row) order
};

// One colour component: its factors, tables, and samples once decoded. The
// plane covers whole MCUs; the real samples are `width` x `height`.
struct Component {
  int id = 0;
  int h = 1, v = 1;        // sampling factors
  int quantIndex = 0;
  int width = 0, height = 0;
  int blocksWide = 0, blocksHigh = 0;
  bool quantLatched = false;  // the table is taken at the component's first scan
  QuantTable quant;
  bool decoded = false;       // a scan has given its blocks
  std::vector<uint8_t> plane;  // blocksWide * 8 samples a row
};

enum { kMaxComponents = 3 };

struct Frame {
  bool present = false;
  int width = 0, height = 0;
  int componentCount = 0;
  int hMax = 1, vMax = 1;
  int mcusWide = 0, mcusHigh = 0;
  bool rgb = false;  // three components stored as R, G, B: no colour conversion
  Component components[kMaxComponents];
};

// Everything the markers before and between scans say.
struct Markers {
  QuantTable quant[4];
  HuffmanTable dc[4], ac[4];
  int restartInterval = 0;
  bool sawJfif = false;
  bool sawAdobe = false;
  int adobeTransform = 0;
  Frame frame;
};

// One scan's header: its components (indexes into the frame) and tables.
struct Scan {
  int count = 0;
  int component[kMaxComponents] = {};
  int dcTable[kMaxComponents] = {};
  int acTable[kMaxComponents] = {};
};

// The entropy-coded bits of a scan, with byte stuffing removed. Past the
// data (a marker or the end of the file) zero bits are read, as libjpeg
// does for peeking; a decode that uses any of them has run out of data.
struct BitReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;         // the next byte to take
  uint64_t buffer = 0;   // the low `count` bits are unread
  int count = 0;
  int padding = 0;       // zero bits at the bottom of `buffer` that are not data
  bool atMarker = false;
};

// Markers (markers.cpp). Each reads from `*at` and moves it on.
// The next marker's code, skipping bytes that are not one; -1 at the end.
int NextMarker(const uint8_t* bytes, size_t size, size_t* at);
// Reads one segment whose marker code has been taken; `scan` is filled for
// a start of scan. kJpegDecoded when it was understood.
JpegStatus ReadSegment(int marker, const uint8_t* bytes, size_t size, size_t* at, Markers* markers, Scan* scan);

// Huffman tables and bits (huffman.cpp).
// The natural (row by row) position of each coefficient in the order the
// file stores them; 16 more entries catch a run past the last one, as
// libjpeg's table does.
extern const uint8_t kNaturalOrder[64 + 16];
// Builds `table` from the 16 counts and the symbols; false when they do not
// make a table.
bool BuildHuffmanTable(const uint8_t counts[16], const uint8_t* symbols, int symbolCount, HuffmanTable* table);
void StartBits(BitReader* bits, const uint8_t* data, size_t size, size_t at);
// Decodes one block's coefficients in natural order; `prediction` is the
// component's DC value so far. False on a bad code or when out of data.
bool DecodeBlock(BitReader* bits, const HuffmanTable& dc, const HuffmanTable& ac, int* prediction, int16_t block[64]);
// At a restart marker: drops the bits left, takes marker RST`number`.
bool TakeRestart(BitReader* bits, int number);

// The inverse DCT of one block into 8 x 8 samples at `out` (idct.cpp).
void InverseDct(const int16_t block[64], const uint16_t quant[64], uint8_t* out, size_t stride);

// One scan's blocks into the components' planes (scan.cpp). Returns the
// position after its data in `*at`.
JpegStatus DecodeScan(const uint8_t* bytes, size_t size, size_t* at, const Markers& markers, const Scan& scan,
                      Frame* frame, const volatile long* stop);

// Output rows (output.cpp): the upsampled components of image row `y`,
// colour-converted into `row` (width x channels bytes).
void OutputRow(const Frame& frame, int y, std::vector<uint8_t>* scratch, uint8_t* row);
// Whether libjpeg's upsampling takes these factors.
bool SamplingTaken(const Frame& frame);
