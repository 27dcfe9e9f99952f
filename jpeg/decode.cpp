// The decoder's course through a file: markers up to each scan, the scans
// into component planes, then the rows out. A file of a kind it does not
// take is refused at the marker that says so.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "jpeg/jpeg_parts.h"

namespace {

// libjpeg's guess of a three-component file's colour space: YCbCr unless an
// Adobe block says RGB or, with neither JFIF nor Adobe block, the
// components are named R, G, B.
bool IsRgb(const Markers& markers) {
  const Frame& frame = markers.frame;
  if (frame.componentCount == 1 || markers.sawJfif) return false;
  if (markers.sawAdobe) return markers.adobeTransform == 0;
  return frame.components[0].id == 'R' && frame.components[1].id == 'G' && frame.components[2].id == 'B';
}

// Before the first scan: the colour space, whether the frame can be whole,
// and its planes. Every block needs at least two bits of the data left, so
// a frame larger than the rest of the file could code is refused before it
// is allocated.
JpegStatus PrepareFrame(Frame* frame, const Markers& markers, size_t dataBytes) {
  frame->rgb = IsRgb(markers);
  if (static_cast<uint64_t>(frame->width) * frame->height > kJpegMaxPixels) return kJpegTooLarge;
  uint64_t blocks = 0;
  for (int i = 0; i < frame->componentCount; ++i) {
    const Component& c = frame->components[i];
    blocks += static_cast<uint64_t>((c.width + 7) / 8) * ((c.height + 7) / 8);
  }
  if (blocks > 4 * static_cast<uint64_t>(dataBytes)) return kJpegDamaged;
  for (int i = 0; i < frame->componentCount; ++i) {
    Component& c = frame->components[i];
    c.plane.resize(static_cast<size_t>(c.blocksWide) * c.blocksHigh * 64);
  }
  return kJpegDecoded;
}

// The markers and scans up to the end of the image.
JpegStatus ReadImage(const uint8_t* bytes, size_t size, Markers* markers, const volatile long* stop) {
  if (size < 2 || bytes[0] != 0xff || bytes[1] != 0xd8) return kJpegDamaged;
  size_t at = 2;
  bool prepared = false;
  for (;;) {
    const int marker = NextMarker(bytes, size, &at);
    if (marker < 0 || marker == 0xd9) break;  // a file cut after its last scan still has every block
    if (marker == 0xd8) return kJpegDamaged;
    Scan scan;
    JpegStatus status = ReadSegment(marker, bytes, size, &at, markers, &scan);
    if (status != kJpegDecoded) return status;
    if (marker != 0xda) continue;
    if (!prepared) {
      status = PrepareFrame(&markers->frame, *markers, size - at);
      if (status != kJpegDecoded) return status;
      prepared = true;
    }
    status = DecodeScan(bytes, size, &at, *markers, scan, &markers->frame, stop);
    if (status != kJpegDecoded) return status;
  }
  const Frame& frame = markers->frame;
  if (!frame.present) return kJpegDamaged;
  for (int i = 0; i < frame.componentCount; ++i) {
    if (!frame.components[i].decoded) return kJpegDamaged;
  }
  return kJpegDecoded;
}

JpegStatus WriteRows(const Frame& frame, JpegPicture* picture, const volatile long* stop) {
  picture->channels = frame.componentCount == 1 ? 1 : 3;
  const size_t rowBytes = static_cast<size_t>(frame.width) * picture->channels;
  picture->pixels.resize(rowBytes * frame.height);
  std::vector<uint8_t> scratch;
  for (int y = 0; y < frame.height; ++y) {
    if (y % 64 == 0 && stop && *stop) return kJpegStopped;
    OutputRow(frame, y, &scratch, picture->pixels.data() + rowBytes * y);
  }
  picture->width = frame.width;
  picture->height = frame.height;
  return kJpegDecoded;
}

JpegStatus Decode(const uint8_t* bytes, size_t size, JpegPicture* picture, const volatile long* stop) {
  Markers markers;
  JpegStatus status = ReadImage(bytes, size, &markers, stop);
  if (status == kJpegDecoded) status = WriteRows(markers.frame, picture, stop);
  return status;
}

}  // namespace

JpegStatus DecodeJpeg(const uint8_t* bytes, size_t size, JpegPicture* picture, const volatile long* stop) {
  *picture = JpegPicture();
  JpegStatus status;
  try {
    status = Decode(bytes, size, picture, stop);
  } catch (const std::bad_alloc&) {
    status = kJpegNoMemory;
  }
  if (status != kJpegDecoded) *picture = JpegPicture();
  return status;
}

const char* JpegStatusText(JpegStatus status) {
  switch (status) {
    case kJpegDecoded: return "decoded";
    case kJpegNotTaken: return "not taken";
    case kJpegDamaged: return "damaged";
    case kJpegTooLarge: return "too large";
    case kJpegNoMemory: return "not enough memory";
    case kJpegStopped: return "stopped";
  }
  return "unknown";
}
