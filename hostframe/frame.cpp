// Host frames: one block of pixels, row after row, and the C interface that
// hosts and tests use to make and inspect them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hostframe/hostframe.h"

namespace {

const int32_t kFrameMagic = 0x454d5246;  // "FRME"
// Larger frames are refused rather than allocated: rows and offsets stay
// inside 32 bits on every target.
const uint64_t kMaxFrameBytes = 0x7fffffffu;

bool IsLiveFrame(const CFrame* frame) { return frame && frame->magic == kFrameMagic; }

// True when the `count` pixels from (x, y) all lie inside the frame.
bool SpanInside(const CFrame* frame, int x, int y, int count) {
  if (y < 0 || y >= frame->height || x < 0 || count < 1) return false;
  return static_cast<int64_t>(x) + count <= frame->width;
}

}  // namespace

unsigned char* CFrame::BuildLine(int x, int y, unsigned long flags, int* count) {
  // In one block of memory reading and changing in place are alike.
  (void)flags;
  int wanted = count ? *count : 1;
  if (!IsLiveFrame(this) || !SpanInside(this, x, y, wanted)) return nullptr;
  if (refusedOperations[y] & kRefuseBuildLine) return nullptr;
  return pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytesPerPixel;
}

int CFrame::Write(int x, int y, int count, void* source, int count2, unsigned long flags) {
  (void)flags;
  if (!IsLiveFrame(this) || !source || count != count2 || !SpanInside(this, x, y, count)) return 0;
  if (refusedOperations[y] & kRefuseWrite) return 0;
  std::memcpy(pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytesPerPixel,
              source, static_cast<size_t>(count) * bytesPerPixel);
  return 1;
}

namespace {

// The frame object with its refusals and its pixels.
CFrame* NewFrame(int width, int height, int bytesPerPixel) {
  if (width < 1 || height < 1 || bytesPerPixel < 1 || bytesPerPixel > 16) return nullptr;
  uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
  if (bytes > kMaxFrameBytes) return nullptr;
  CFrame* frame = new (std::nothrow) CFrame();
  if (!frame) return nullptr;
  frame->pixels = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(bytes), 1));
  frame->refusedOperations = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(height), 1));
  if (!frame->pixels || !frame->refusedOperations) {
    std::free(frame->pixels);
    std::free(frame->refusedOperations);
    delete frame;
    return nullptr;
  }
  frame->magic = kFrameMagic;
  frame->height = height;
  frame->width = width;
  frame->rowBytes = width * bytesPerPixel;
  frame->reserved = 0;
  frame->bytesPerPixel = bytesPerPixel;
  return frame;
}

}  // namespace

extern "C" {

CFrame* CreateHostFrame(int width, int height, int bytesPerPixel) {
  return NewFrame(width, height, bytesPerPixel);
}

void DestroyHostFrame(CFrame* frame) {
  if (!IsLiveFrame(frame)) return;
  frame->magic = 0;
  std::free(frame->pixels);
  std::free(frame->refusedOperations);
  delete frame;
}

unsigned char* HostFramePixel(CFrame* frame, int x, int y) {
  if (!IsLiveFrame(frame) || !frame->pixels || !SpanInside(frame, x, y, 1)) return nullptr;
  return frame->pixels + static_cast<size_t>(y) * frame->rowBytes +
         static_cast<size_t>(x) * frame->bytesPerPixel;
}

void RefuseHostFrameRow(CFrame* frame, int row, int operations) {
  if (!IsLiveFrame(frame) || row < 0 || row >= frame->height) return;
  frame->refusedOperations[row] = static_cast<unsigned char>(operations & (kRefuseBuildLine | kRefuseWrite));
}

}  // extern "C"
