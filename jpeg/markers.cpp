// The segments of a JPEG file: tables, frame and scan headers, and the
// application blocks that decide the colour space. Every length is checked
// against the file before a byte of the segment is read.
#include <cstdint>
#include <cstring>

#include "jpeg/jpeg_parts.h"

namespace {

int Big16(const uint8_t* b) { return b[0] << 8 | b[1]; }

// A segment's body, between its length field and the next marker.
struct Body {
  const uint8_t* data;
  size_t size;
};

JpegStatus ReadQuant(Body body, Markers* markers) {
  size_t at = 0;
  while (at < body.size) {
    const int precision = body.data[at] >> 4, index = body.data[at] & 15;
    const size_t bytes = precision ? 128 : 64;
    if (precision > 1 || index > 3 || at + 1 + bytes > body.size) return kJpegDamaged;
    QuantTable& table = markers->quant[index];
    for (int i = 0; i < 64; ++i) {
      const uint8_t* value = body.data + at + 1 + (precision ? 2 * i : i);
      table.values[kNaturalOrder[i]] = static_cast<uint16_t>(precision ? Big16(value) : value[0]);
    }
    table.defined = true;
    at += 1 + bytes;
  }
  return kJpegDecoded;
}

JpegStatus ReadHuffman(Body body, Markers* markers) {
  size_t at = 0;
  while (at < body.size) {
    if (at + 17 > body.size) return kJpegDamaged;
    const int tableClass = body.data[at] >> 4, index = body.data[at] & 15;
    const uint8_t* counts = body.data + at + 1;
    int total = 0;
    for (int i = 0; i < 16; ++i) total += counts[i];
    if (tableClass > 1 || index > 3 || total > 256 || at + 17 + total > body.size) return kJpegDamaged;
    const uint8_t* symbols = body.data + at + 17;
    // A DC symbol is a count of bits, at most 15 for 8-bit samples.
    for (int i = 0; tableClass == 0 && i < total; ++i) {
      if (symbols[i] > 15) return kJpegDamaged;
    }
    HuffmanTable& table = tableClass ? markers->ac[index] : markers->dc[index];
    if (!BuildHuffmanTable(counts, symbols, total, &table)) return kJpegDamaged;
    at += 17 + total;
  }
  return kJpegDecoded;
}

int CeilDiv(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }

// The frame's sizes in MCUs and each component's in samples and blocks.
void LayOutFrame(Frame* frame) {
  frame->mcusWide = CeilDiv(frame->width, 8 * frame->hMax);
  frame->mcusHigh = CeilDiv(frame->height, 8 * frame->vMax);
  for (int i = 0; i < frame->componentCount; ++i) {
    Component& c = frame->components[i];
    c.width = CeilDiv(static_cast<int64_t>(frame->width) * c.h, frame->hMax);
    c.height = CeilDiv(static_cast<int64_t>(frame->height) * c.v, frame->vMax);
    c.blocksWide = frame->mcusWide * c.h;
    c.blocksHigh = frame->mcusHigh * c.v;
  }
}

// A start of frame: baseline or extended sequential with Huffman coding.
JpegStatus ReadFrame(Body body, Markers* markers) {
  Frame& frame = markers->frame;
  if (frame.present || body.size < 6) return kJpegDamaged;
  const int precision = body.data[0], count = body.data[5];
  frame.height = Big16(body.data + 1);
  frame.width = Big16(body.data + 3);
  if (body.size < 6 + 3 * static_cast<size_t>(count) || count == 0 || frame.width == 0) return kJpegDamaged;
  // A height of 0 waits for a DNL marker after the first scan.
  if (precision != 8 || frame.height == 0 || (count != 1 && count != 3)) return kJpegNotTaken;
  frame.componentCount = count;
  for (int i = 0; i < count; ++i) {
    Component& c = frame.components[i];
    const uint8_t* spec = body.data + 6 + 3 * i;
    c.id = spec[0];
    c.h = spec[1] >> 4;
    c.v = spec[1] & 15;
    c.quantIndex = spec[2];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quantIndex > 3) return kJpegDamaged;
    if (c.h > frame.hMax) frame.hMax = c.h;
    if (c.v > frame.vMax) frame.vMax = c.v;
  }
  frame.present = true;
  LayOutFrame(&frame);
  return SamplingTaken(frame) ? kJpegDecoded : kJpegNotTaken;
}

JpegStatus ReadScan(Body body, const Markers& markers, Scan* scan) {
  const Frame& frame = markers.frame;
  if (!frame.present || body.size < 1) return kJpegDamaged;
  const int count = body.data[0];
  if (count < 1 || count > frame.componentCount || body.size != 4 + 2 * static_cast<size_t>(count)) {
    return kJpegDamaged;
  }
  *scan = Scan();
  scan->count = count;
  int blocksInMcu = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t* spec = body.data + 1 + 2 * i;
    int index = 0;
    while (index < frame.componentCount && frame.components[index].id != spec[0]) ++index;
    for (int j = 0; j < i; ++j) {
      if (scan->component[j] == index) return kJpegDamaged;
    }
    if (index == frame.componentCount) return kJpegDamaged;
    scan->component[i] = index;
    scan->dcTable[i] = spec[1] >> 4;
    scan->acTable[i] = spec[1] & 15;
    if (scan->dcTable[i] > 3 || scan->acTable[i] > 3) return kJpegDamaged;
    // Tables left undefined would be the standard ones in libjpeg: rare
    // enough to leave to the other decoder.
    if (!markers.dc[scan->dcTable[i]].defined || !markers.ac[scan->acTable[i]].defined) return kJpegNotTaken;
    blocksInMcu += frame.components[index].h * frame.components[index].v;
  }
  if (count > 1 && blocksInMcu > 10) return kJpegDamaged;
  const uint8_t* tail = body.data + 1 + 2 * count;
  // A sequential scan takes every coefficient at full precision.
  if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0) return kJpegDamaged;
  return kJpegDecoded;
}

void ReadApplication(int marker, Body body, Markers* markers) {
  if (marker == 0xe0 && body.size >= 5 && std::memcmp(body.data, "JFIF\0", 5) == 0) markers->sawJfif = true;
  if (marker == 0xee && body.size >= 12 && std::memcmp(body.data, "Adobe", 5) == 0) {
    markers->sawAdobe = true;
    markers->adobeTransform = body.data[11];
  }
}

}  // namespace

int NextMarker(const uint8_t* bytes, size_t size, size_t* at) {
  size_t i = *at;
  for (;;) {
    while (i < size && bytes[i] != 0xff) ++i;
    while (i < size && bytes[i] == 0xff) ++i;  // fill bytes
    if (i >= size) {
      *at = size;
      return -1;
    }
    if (bytes[i] != 0) break;  // 0xff 0x00 is a stuffed byte of scan data
  }
  *at = i + 1;
  return bytes[i];
}

JpegStatus ReadSegment(int marker, const uint8_t* bytes, size_t size, size_t* at, Markers* markers, Scan* scan) {
  if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) return kJpegDecoded;  // no length
  if (*at + 2 > size) return kJpegDamaged;
  const size_t length = static_cast<size_t>(Big16(bytes + *at));
  if (length < 2 || *at + length > size) return kJpegDamaged;
  const Body body = {bytes + *at + 2, length - 2};
  *at += length;
  if (marker == 0xdb) return ReadQuant(body, markers);
  if (marker == 0xc4) return ReadHuffman(body, markers);
  if (marker == 0xdd) {
    if (body.size != 2) return kJpegDamaged;
    markers->restartInterval = Big16(body.data);
    return kJpegDecoded;
  }
  if (marker == 0xc0 || marker == 0xc1) return ReadFrame(body, markers);
  if (marker >= 0xc2 && marker <= 0xcf && marker != 0xc4) return kJpegNotTaken;  // progressive, lossless, arithmetic
  if (marker == 0xda) return ReadScan(body, *markers, scan);
  if (marker >= 0xe0 && marker <= 0xef) {
    ReadApplication(marker, body, markers);
    return kJpegDecoded;
  }
  if (marker == 0xfe) return kJpegDecoded;  // comment
  return kJpegNotTaken;                     // DNL, hierarchical and reserved markers
}
