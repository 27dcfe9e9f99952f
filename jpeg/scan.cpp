// One sequential scan: its MCUs in order, restart markers between
// intervals, and each block decoded and transformed into its component's
// plane at once (a sequential scan gives a block's coefficients whole).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jpeg/jpeg_parts.h"

namespace {

// What the MCU loop walks: an interleaved scan's MCUs hold h x v blocks of
// each component; a scan of one component has one block an MCU and covers
// only the blocks with real samples.
struct ScanLayout {
  int mcusWide, mcusHigh;
  bool interleaved;
};

ScanLayout LayoutOf(const Frame& frame, const Scan& scan) {
  if (scan.count > 1) return {frame.mcusWide, frame.mcusHigh, true};
  const Component& c = frame.components[scan.component[0]];
  return {(c.width + 7) / 8, (c.height + 7) / 8, false};
}

struct ScanState {
  BitReader bits;
  int prediction[kMaxComponents] = {};
};

bool DecodeInto(ScanState* state, const Markers& markers, const Scan& scan, int i, Component* c, int blockX,
                int blockY) {
  int16_t block[64];
  if (!DecodeBlock(&state->bits, markers.dc[scan.dcTable[i]], markers.ac[scan.acTable[i]], &state->prediction[i],
                   block)) {
    return false;
  }
  const size_t stride = static_cast<size_t>(c->blocksWide) * 8;
  InverseDct(block, c->quant.values, c->plane.data() + stride * 8 * blockY + 8 * static_cast<size_t>(blockX), stride);
  return true;
}

bool DecodeMcu(ScanState* state, const Markers& markers, const Scan& scan, const ScanLayout& layout, Frame* frame,
               int mcuX, int mcuY) {
  for (int i = 0; i < scan.count; ++i) {
    Component* c = &frame->components[scan.component[i]];
    if (!layout.interleaved) {
      if (!DecodeInto(state, markers, scan, i, c, mcuX, mcuY)) return false;
      continue;
    }
    for (int by = 0; by < c->v; ++by) {
      for (int bx = 0; bx < c->h; ++bx) {
        if (!DecodeInto(state, markers, scan, i, c, mcuX * c->h + bx, mcuY * c->v + by)) return false;
      }
    }
  }
  return true;
}

}  // namespace

JpegStatus DecodeScan(const uint8_t* bytes, size_t size, size_t* at, const Markers& markers, const Scan& scan,
                      Frame* frame, const volatile long* stop) {
  // Each component keeps the quantisation table it had at its first scan.
  for (int i = 0; i < scan.count; ++i) {
    Component& c = frame->components[scan.component[i]];
    if (!c.quantLatched) {
      if (!markers.quant[c.quantIndex].defined) return kJpegDamaged;
      c.quant = markers.quant[c.quantIndex];
      c.quantLatched = true;
    }
  }
  const ScanLayout layout = LayoutOf(*frame, scan);
  ScanState state;
  StartBits(&state.bits, bytes, size, *at);
  int untilRestart = markers.restartInterval, restarts = 0;
  for (int mcuY = 0; mcuY < layout.mcusHigh; ++mcuY) {
    if (stop && *stop) return kJpegStopped;
    for (int mcuX = 0; mcuX < layout.mcusWide; ++mcuX) {
      if (markers.restartInterval && untilRestart == 0) {
        if (!TakeRestart(&state.bits, restarts & 7)) return kJpegDamaged;
        ++restarts;
        untilRestart = markers.restartInterval;
        for (int& p : state.prediction) p = 0;
      }
      if (!DecodeMcu(&state, markers, scan, layout, frame, mcuX, mcuY)) return kJpegDamaged;
      --untilRestart;
    }
  }
  for (int i = 0; i < scan.count; ++i) frame->components[scan.component[i]].decoded = true;
  *at = state.bits.at;
  return kJpegDecoded;
}
