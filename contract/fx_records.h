// The records the host passes to the entry points, and the module's own
// parameter record. The host records are a contract read at fixed byte
// offsets; on the 32-bit target every offset is checked at compile time. On
// a 64-bit build the same fields exist with natural pointer widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostframe/hostframe.h"

// The five effect parameters, 20 bytes.
struct FXParms {
  int32_t direction;     // 210..217, the light direction
  int32_t crackSpacing;  // pixels, 4..100 when read from text
  int32_t crackDepth;    // 0..10
  int32_t brightness;    // 0..10
  int32_t seed;          // seed of the crack placement
};

// The host's progress function: (value, total, flag) -> non-zero asks to stop.
typedef int (*FXProgressProc)(int value, int total, int flag);

struct FXProgressRange {
  int32_t first;
  int32_t last;
  int32_t fullScale;
};

// Host window and font handles (HWND and HFONT on win32).
typedef void* FXWindowHandle;
typedef void* FXFontHandle;

struct FXEffectContext {
  int32_t hostReserved00;
  FXProgressProc progressProc;     // 0x04
  FXProgressRange* progressRange;  // 0x08, or none
  uint8_t hostReserved0c[0x20 - 0x0c];
  uint8_t fillColor[44];           // 0x20: grey at 4, 3 bytes at 8, 4 bytes at 14
  uint8_t hostReserved4c[0x78 - 0x4c];
  CFrame* srcFrame;                // 0x78
  CFrame* dstFrame;                // 0x7c
  uint8_t hostReserved80[0x88 - 0x80];
  int32_t resolution;              // 0x88
  int32_t bytesPerPixel;           // 0x8c
  uint8_t hostReserved90[0xa0 - 0x90];
  uint8_t* lineBuffer;             // 0xa0
  uint8_t hostReservedA4[0xa8 - 0xa4];
  HostRect rect;                  // 0xa8, inclusive
  FXParms* parms;                  // 0xb8, written by FXBeginEffect and FXEndEffect only
  uint8_t hostReservedBc[0x100 - 0xbc];
};

struct FXParmsContext {
  int32_t hostReserved00;
  FXWindowHandle parentWindow;     // 0x04
  uint8_t hostReserved08[0x68 - 0x08];
  int32_t resolution;              // 0x68
  uint8_t hostReserved6c[0x74 - 0x6c];
  FXParms* parms;                  // 0x74
  FXFontHandle font;               // 0x78
  char fontFace[32];               // 0x7c, ANSI, NUL-terminated
  uint16_t fontPointSize;          // 0x9c
  uint8_t hostReserved9e[0x100 - 0x9e];
};

struct FXQueryBlock {
  int32_t resolution;       // 0x00
  const char* paramString;  // 0x04, or none
};

// A context for a run over `rect` from `source` into `destination`, as our
// own hosts (the tool, the editor, tests, benchmarks, fuzzers) make one:
// the fields the module reads set, everything else zero (no progress range,
// a zero fill colour, no parameter record yet).
inline FXEffectContext EffectContextFor(CFrame* source, CFrame* destination, const HostRect& rect, int bytesPerPixel,
                                        uint8_t* lineBuffer, int resolution, FXProgressProc progress) {
  FXEffectContext context;
  std::memset(&context, 0, sizeof context);
  context.progressProc = progress;
  context.srcFrame = source;
  context.dstFrame = destination;
  context.resolution = resolution;
  context.bytesPerPixel = bytesPerPixel;
  context.lineBuffer = lineBuffer;
  context.rect = rect;
  return context;
}

static_assert(sizeof(FXParms) == 20, "FXParms is five 32-bit integers");
static_assert(offsetof(FXParms, seed) == 16, "FXParms field order");

#if UINTPTR_MAX == 0xffffffffu
static_assert(offsetof(FXEffectContext, progressProc) == 0x04, "progressProc");
static_assert(offsetof(FXEffectContext, progressRange) == 0x08, "progressRange");
static_assert(offsetof(FXEffectContext, fillColor) == 0x20, "fillColor");
static_assert(offsetof(FXEffectContext, srcFrame) == 0x78, "srcFrame");
static_assert(offsetof(FXEffectContext, dstFrame) == 0x7c, "dstFrame");
static_assert(offsetof(FXEffectContext, resolution) == 0x88, "resolution");
static_assert(offsetof(FXEffectContext, bytesPerPixel) == 0x8c, "bytesPerPixel");
static_assert(offsetof(FXEffectContext, lineBuffer) == 0xa0, "lineBuffer");
static_assert(offsetof(FXEffectContext, rect) == 0xa8, "rect");
static_assert(offsetof(FXEffectContext, parms) == 0xb8, "effect parms");
static_assert(offsetof(FXParmsContext, parentWindow) == 0x04, "parentWindow");
static_assert(offsetof(FXParmsContext, resolution) == 0x68, "parms resolution");
static_assert(offsetof(FXParmsContext, parms) == 0x74, "session parms");
static_assert(offsetof(FXParmsContext, font) == 0x78, "font");
static_assert(offsetof(FXParmsContext, fontFace) == 0x7c, "fontFace");
static_assert(offsetof(FXParmsContext, fontPointSize) == 0x9c, "fontPointSize");
static_assert(offsetof(FXQueryBlock, resolution) == 0x00, "query resolution");
static_assert(offsetof(FXQueryBlock, paramString) == 0x04, "paramString");
static_assert(sizeof(HostRect) == 16, "rect is four integers");
#endif
