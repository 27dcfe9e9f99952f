// The crack map: the destination rectangle's first pixel bytes as crack
// codes, reached one row at a time through the host's line buffer. Its
// queue of deferred codes is crack_queue.cpp.
#include <cstdint>
#include <cstring>

#include "effect/effect_internal.h"
#include "platform/platform.h"

bool FrameHoldsColumns(const CFrame* frame, const HostRect& rect, int bytesPerPixel) {
  if (!frame || FrameWord(frame, kFramePixelSizeWord) != bytesPerPixel) return false;
  return rect.left >= 0 && static_cast<int64_t>(rect.right) < FrameWord(frame, kFrameWidthWord);
}

namespace {

int WriteRow(CrackMap* map, int y) {
  return map->frame->Write(map->left, y, map->width, map->lineBuffer, map->width, 0);
}

}  // namespace

CrackMap* CreateCrackMap(FXEffectContext* context) {
  auto* map = static_cast<CrackMap*>(AllocBlock(sizeof(CrackMap)));
  if (!map) return nullptr;
  const HostRect rect = context->rect;
  // The line buffer holds width * bytesPerPixel bytes, so the destination
  // must have that pixel size and hold the rectangle's columns.
  if (rect.right < rect.left || rect.bottom < rect.top || !context->lineBuffer ||
      !FrameHoldsColumns(context->dstFrame, rect, context->bytesPerPixel) || context->bytesPerPixel < 1) {
    FreeBlock(map);
    return nullptr;
  }
  map->left = rect.left;
  map->top = rect.top;
  map->right = rect.right;
  map->bottom = rect.bottom;
  map->width = rect.right - rect.left + 1;  // fits: the frame holds these columns
  map->lineBuffer = context->lineBuffer;
  map->bytesPerPixel = context->bytesPerPixel;
  map->frame = context->dstFrame;
  map->queueCount = 0;  // the driver resets it too; never left undefined
  map->onlyStamps = 1;

  for (int32_t i = 0; i < map->width; ++i) map->lineBuffer[static_cast<size_t>(i) * map->bytesPerPixel] = kCodeNoCrack;
  for (int64_t y = map->top; y <= map->bottom; ++y) {
    if (!WriteRow(map, static_cast<int>(y))) {
      FreeBlock(map);
      return nullptr;
    }
  }

  // The buffer now equals every row.
  map->currentRow = map->bottom;
  map->rowChanged = 0;
  SelectCrackRow(map, map->left, map->top);
  return map;
}

int DestroyCrackMap(CrackMap* map) {
  FreeBlock(map);
  return 0;
}

int ReadFrameLine(CFrame* frame, int x, int y, uint8_t* buffer, int count) {
  int wanted = count;
  const uint8_t* line = frame->BuildLine(x, y, kLineRead, &wanted);
  if (!line) return 0;
  std::memcpy(buffer, line, static_cast<size_t>(count) * FrameWord(frame, kFramePixelSizeWord));
  return 1;
}

int SelectCrackRow(CrackMap* map, int x, int y) {
  if (y != map->currentRow) {
    if (y < map->top || y > map->bottom) return 0;
    if (map->rowChanged) {
      WriteRow(map, map->currentRow);  // not examined
      map->rowChanged = 0;
    }
    if (!ReadFrameLine(map->frame, map->left, y, map->lineBuffer, map->width)) return 0;
    map->currentRow = y;
  }
  return x >= map->left && x <= map->right;
}

void WriteCrackRow(CrackMap* map) { WriteRow(map, map->currentRow); }

CrackMap* CreateCrackMapShowingWait(FXEffectContext* context) {
  void* keptCursor = ShowWaitCursor();
  CrackMap* map = CreateCrackMap(context);
  RestoreCursor(keptCursor);
  return map;
}
