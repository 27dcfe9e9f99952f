// The host frame library: frames addressed by lines, window objects onto three
// lines of a frame, CMYK luminance and real-number text conversion. On win32
// this is hostframe.dll, which the module imports; natively a plain library.
//
// The module relies on a few fixed words of these objects (a contract with
// the host, checked at compile time below):
//   - a frame keeps its width in its third 32-bit word and its pixel size in
//     bytes in its sixth;
//   - a window keeps its line-address function at byte offset 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#if defined(HOSTFRAME_BUILD)
#define HOSTFRAME_API __declspec(dllexport)
#else
#define HOSTFRAME_API __declspec(dllimport)
#endif
#else
#define HOSTFRAME_API __attribute__((visibility("default")))
#endif

// An inclusive rectangle: left, top, right, bottom.
struct HostRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

enum OFF_FRAME_MODE { OFF_FRAME_NONE = 0 };
class CSnapshot_object;
struct _cmyk {
  unsigned char c, m, y, k;
};

// BuildLine flags.
enum : unsigned long { kLineRead = 0, kLineChange = 1 };

class HOSTFRAME_API CFrame {
 public:
  // Address of pixel (x, y) followed by the rest of that line, or none when
  // the `*count` pixels from x are not all inside the frame or the row is
  // refused. Bytes changed through the address are the frame's content.
  unsigned char* BuildLine(int x, int y, unsigned long flags, int* count);
  // Row y from column x becomes the `count` pixels at `pixels`; 0 when they
  // would not all lie inside the frame or the row is refused.
  int Write(int x, int y, int count, void* pixels, int count2, unsigned long flags);

  int32_t magic;          // word 0: kFrameMagic while the frame lives
  int32_t height;         // word 1
  int32_t width;          // word 2: read by the module
  int32_t rowBytes;       // word 3
  int32_t reserved;       // word 4
  int32_t bytesPerPixel;  // word 5: read by the module
  unsigned char* pixels;  // height rows of rowBytes, without padding
  unsigned char* refusedOperations;  // per row: kRefuseBuildLine | kRefuseWrite
};

class CFrameWindow;
// Stores the address of window pixel (column, row), or none.
typedef void (*FrameWindowLineAddress)(CFrameWindow* window, void** out, int column, int row);

class HOSTFRAME_API CFrameWindow {
 public:
  CFrameWindow();
  ~CFrameWindow();
  // Makes the rows rect->top .. rect->bottom of `frame` reachable from column
  // rect->left on through `lineAddress`.
  int Create(CFrame* frame, const HostRect* rect, bool, bool, OFF_FRAME_MODE, bool, int, bool,
             bool, CSnapshot_object*);

  int32_t magic;                       // word 0
  int32_t created;                     // word 1
  FrameWindowLineAddress lineAddress;  // byte offset 8: read by the module
  CFrame* frame;
  HostRect rect;
};

HOSTFRAME_API unsigned char CMYKtoL(_cmyk* pixel);
// The longest prefix [+|-]digits[.digits][(e|E)[+|-]digits] as the nearest
// double (C locale); 0.0 when there is none, +-infinity on overflow.
HOSTFRAME_API double AsciiFixed(char* text);
// `value` with `places` decimals, exactly rounded (ties to even), at most 19
// characters and a terminator in the 20-byte buffer. Returns buffer.
HOSTFRAME_API char* FixedAscii(double value, char* buffer, int places);

// Words of a frame object as the module reads them.
enum { kFrameWidthWord = 2, kFramePixelSizeWord = 5 };
inline int32_t FrameWord(const CFrame* frame, int index) {
  int32_t word;
  std::memcpy(&word, reinterpret_cast<const unsigned char*>(frame) + 4 * index, sizeof word);
  return word;
}

static_assert(offsetof(CFrame, width) == 4 * kFrameWidthWord, "frame width word");
static_assert(offsetof(CFrame, bytesPerPixel) == 4 * kFramePixelSizeWord, "frame pixel size word");
static_assert(offsetof(CFrameWindow, lineAddress) == 8, "window line-address function");

// The C interface for hosts and tests (undecorated, cdecl).
enum { kRefuseBuildLine = 1, kRefuseWrite = 2 };
extern "C" {
// A zero-filled frame, or none for a size that is not positive or too large.
HOSTFRAME_API CFrame* CreateHostFrame(int width, int height, int bytesPerPixel);
HOSTFRAME_API void DestroyHostFrame(CFrame* frame);
// Address of pixel (x, y), or none outside the frame.
HOSTFRAME_API unsigned char* HostFramePixel(CFrame* frame, int x, int y);
// From now on BuildLine (kRefuseBuildLine) and/or Write (kRefuseWrite) fail
// for `row`; operations 0 lifts the refusal.
HOSTFRAME_API void RefuseHostFrameRow(CFrame* frame, int row, int operations);
// Called with the pixel address on every CMYKtoL, for tests that watch the
// calls; none turns it off.
typedef void (*CMYKtoLObserver)(const _cmyk* pixel);
HOSTFRAME_API void SetCMYKtoLObserver(CMYKtoLObserver observer);
}
