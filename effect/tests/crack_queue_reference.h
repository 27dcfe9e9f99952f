// The crack map entry by entry, as the queue's rule is stated: the forms the
// tests hold the flushes to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/effect_internal.h"

namespace effect_test {

// 1, or 0 when (x, y) is outside the rectangle or its row can't be read.
inline int GetCrackCode(CrackMap* map, int x, int y, uint8_t* code) {
  if (!SelectCrackRow(map, x, y)) return 0;
  *code = map->lineBuffer[static_cast<size_t>(x - map->left) * map->bytesPerPixel];
  return 1;
}

inline int SetCrackCode(CrackMap* map, int x, int y, uint8_t code) {
  if (!SelectCrackRow(map, x, y)) return 0;
  map->lineBuffer[static_cast<size_t>(x - map->left) * map->bytesPerPixel] = code;
  map->rowChanged = 1;
  return 1;
}

// One entry, not a whole stamp: the flush then takes the queue entry by
// entry. Flushes first when the queue is full.
inline void QueueCrackCode(CrackMap* map, int x, int y, uint8_t code) {
  if (map->queueCount >= kCrackQueueCapacity) FlushCrackQueue(map);
  map->queue[map->queueCount] = {x, y, code};
  ++map->queueCount;
  map->onlyStamps = 0;
}

}  // namespace effect_test
