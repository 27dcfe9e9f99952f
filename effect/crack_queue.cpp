// The crack queue of the crack map: deferred codes applied in row order,
// 64 always, any other code only on 127. Stamps enter it whole, five
// entries each; a queue of whole stamps is flushed by sorting the stamps,
// any other by sorting its entries, with the same result.
//
// A stamp at (x, y) queues (x - 1, y), (x + 1, y), (x, y) = 64, (x, y + 1),
// (x, y - 1); sorted by row, row r then holds, in stamp order, the left and
// right codes and the crack of the stamps on row r, the below codes of the
// stamps on row r - 1 and the above codes of those on r + 1. Sorting the
// stamps instead of their entries gives the same rows in the same order with
// a fifth of the work.
#include <cstring>

#include "effect/effect_internal.h"

namespace {

// The current row as the flush writes it.
struct RowWriter {
  uint8_t* buffer;
  int32_t left;
  uint32_t lastColumn;  // right - left
  int32_t bytesPerPixel;
  bool changed;
};

// A side code lands only on 127.
inline void ApplySideCode(RowWriter& row, int32_t x, uint8_t side) {
  const uint32_t column = static_cast<uint32_t>(x - row.left);
  if (column > row.lastColumn) return;
  uint8_t& code = row.buffer[static_cast<size_t>(column) * row.bytesPerPixel];
  const bool lands = code == kCodeNoCrack;
  code = lands ? side : code;
  row.changed |= lands;
}

inline void ApplyCrack(RowWriter& row, int32_t x) {
  const uint32_t column = static_cast<uint32_t>(x - row.left);
  if (column > row.lastColumn) return;
  row.buffer[static_cast<size_t>(column) * row.bytesPerPixel] = kCodeCrack;
  row.changed = true;
}

// Stable sort of the entries by row. A queue usually spans a few rows, so
// counting sort does it in two passes; a queue spanning more rows than the
// count table is merged bottom-up instead. Both keep the queued order within
// a row.
void CountingSort(CrackQueueEntry* entries, int count, CrackQueueEntry* scratch, int32_t* rowCounts,
                  int32_t lowest, int32_t rows) {
  std::memset(rowCounts, 0, sizeof(int32_t) * (static_cast<size_t>(rows) + 1));
  for (int i = 0; i < count; ++i) ++rowCounts[entries[i].y - lowest + 1];
  for (int32_t r = 1; r <= rows; ++r) rowCounts[r] += rowCounts[r - 1];
  for (int i = 0; i < count; ++i) scratch[rowCounts[entries[i].y - lowest]++] = entries[i];
  std::memcpy(entries, scratch, sizeof(CrackQueueEntry) * static_cast<size_t>(count));
}

void MergeSort(CrackQueueEntry* entries, int count, CrackQueueEntry* scratch) {
  CrackQueueEntry* from = entries;
  CrackQueueEntry* to = scratch;
  for (int run = 1; run < count; run *= 2) {
    for (int start = 0; start < count; start += 2 * run) {
      const int middle = start + run < count ? start + run : count;
      const int end = start + 2 * run < count ? start + 2 * run : count;
      int a = start, b = middle, out = start;
      // Ties take the left run first: stable.
      while (a < middle && b < end) to[out++] = from[b].y < from[a].y ? from[b++] : from[a++];
      while (a < middle) to[out++] = from[a++];
      while (b < end) to[out++] = from[b++];
    }
    CrackQueueEntry* swap = from;
    from = to;
    to = swap;
  }
  if (from != entries) std::memcpy(entries, from, sizeof(CrackQueueEntry) * static_cast<size_t>(count));
}

}  // namespace

void ResetCrackQueue(CrackMap* map) {
  map->queueCount = 0;
  map->onlyStamps = 1;
}

void StampCrack(CrackMap* map, const SideCodes& sides, int64_t x, int64_t y) {
  if (map->queueCount > kCrackQueueCapacity - 5) FlushCrackQueue(map);
  WriteStampEntries(map->queue + map->queueCount, sides, x, y);
  map->queueCount += 5;
  // Beyond these bounds a coordinate saturates and the entries lose the
  // stamp's shape: the flush takes them one by one then.
  const bool exact = x > INT32_MIN + 1 && x < INT32_MAX - 1 && y > INT32_MIN + 1 && y < INT32_MAX - 1;
  if (!exact) map->onlyStamps = 0;
}

int FlushStampQueue(CrackMap* map) {
  const int stamps = map->queueCount / 5;
  if (stamps == 0) return 1;
  const CrackQueueEntry* queue = map->queue;
  int32_t lowest = queue[2].y, highest = queue[2].y;
  for (int k = 1; k < stamps; ++k) {
    const int32_t y = queue[5 * k + 2].y;
    lowest = y < lowest ? y : lowest;
    highest = y > highest ? y : highest;
  }
  const int64_t span = static_cast<int64_t>(highest) - lowest + 1;
  if (span > kCountingSortRows) return 0;
  const int32_t rows = static_cast<int32_t>(span);

  // Stamps by row, stable: sortedStamps[start[j] .. start[j + 1]) are the
  // stamps on row lowest + j in queued order.
  int32_t* start = map->rowCounts;
  for (int32_t j = 0; j <= rows; ++j) start[j] = 0;
  for (int k = 0; k < stamps; ++k) ++start[queue[5 * k + 2].y - lowest + 1];
  for (int32_t j = 1; j <= rows; ++j) start[j] += start[j - 1];
  SortedStamp* sorted = map->sortedStamps;
  for (int k = 0; k < stamps; ++k) {
    const CrackQueueEntry* e = queue + 5 * k;
    sorted[start[e[2].y - lowest]++] = {k, e[2].x, e[0].code, e[1].code, e[3].code, e[4].code};
  }
  // The scatter moved every start to the next row's; shift them back.
  for (int32_t j = rows; j > 0; --j) start[j] = start[j - 1];
  start[0] = 0;

  auto bucketBegin = [&](int64_t row) { return row < lowest || row > highest ? 0 : start[row - lowest]; };
  auto bucketEnd = [&](int64_t row) { return row < lowest || row > highest ? 0 : start[row - lowest + 1]; };

  const int32_t kNone = INT32_MAX;
  for (int64_t row = static_cast<int64_t>(lowest) - 1; row <= static_cast<int64_t>(highest) + 1; ++row) {
    int32_t on = bucketBegin(row), onEnd = bucketEnd(row);  // left, right, crack
    int32_t fromAbove = bucketBegin(row - 1), fromAboveEnd = bucketEnd(row - 1);  // their below codes
    int32_t fromBelow = bucketBegin(row + 1), fromBelowEnd = bucketEnd(row + 1);  // their above codes
    if (on == onEnd && fromAbove == fromAboveEnd && fromBelow == fromBelowEnd) continue;
    if (row < map->top || row > map->bottom) continue;  // no frame access
    if (!SelectCrackRow(map, map->left, static_cast<int>(row))) continue;
    RowWriter writer = {map->lineBuffer, map->left, static_cast<uint32_t>(map->right - map->left),
                        map->bytesPerPixel, false};
    // Side codes in stamp order (the first to reach a 127 stays), then the
    // cracks, which win whatever came before or after.
    const int32_t onFirst = on;
    for (;;) {
      const int32_t a = on < onEnd ? sorted[on].index : kNone;
      const int32_t b = fromAbove < fromAboveEnd ? sorted[fromAbove].index : kNone;
      const int32_t c = fromBelow < fromBelowEnd ? sorted[fromBelow].index : kNone;
      if (a < b && a < c) {
        ApplySideCode(writer, sorted[on].x - 1, sorted[on].leftCode);
        ApplySideCode(writer, sorted[on].x + 1, sorted[on].rightCode);
        ++on;
      } else if (b < c) {
        ApplySideCode(writer, sorted[fromAbove].x, sorted[fromAbove].belowCode);
        ++fromAbove;
      } else if (c != kNone) {
        ApplySideCode(writer, sorted[fromBelow].x, sorted[fromBelow].aboveCode);
        ++fromBelow;
      } else {
        break;
      }
    }
    for (int32_t i = onFirst; i < onEnd; ++i) ApplyCrack(writer, sorted[i].x);
    if (writer.changed) map->rowChanged = 1;
  }
  return 1;
}

void FlushCrackQueue(CrackMap* map) {
  if (map->onlyStamps && map->queueCount % 5 == 0 && FlushStampQueue(map)) {
    map->queueCount = 0;
    return;
  }
  map->onlyStamps = 1;  // the queue is empty after this flush
  SortCrackQueue(map->queue, map->queueCount, map->sorted, map->rowCounts);
  // One row at a time: the entries of a row are applied with the row made
  // current once, exactly as entry by entry through a read and a write of
  // each code (a row outside is never touched; a row that can't be read
  // fails for all its entries).
  const CrackQueueEntry* entry = map->queue;
  const CrackQueueEntry* end = map->queue + map->queueCount;
  while (entry < end) {
    const int32_t y = entry->y;
    const CrackQueueEntry* rowEnd = entry;
    while (rowEnd < end && rowEnd->y == y) ++rowEnd;
    if (y >= map->top && y <= map->bottom && SelectCrackRow(map, map->left, y)) {
      for (; entry < rowEnd; ++entry) {
        if (entry->x < map->left || entry->x > map->right) continue;
        uint8_t& code = map->lineBuffer[static_cast<size_t>(entry->x - map->left) * map->bytesPerPixel];
        if (entry->code == kCodeCrack || code == kCodeNoCrack) {
          code = entry->code;
          map->rowChanged = 1;
        }
      }
    }
    entry = rowEnd;
  }
  map->queueCount = 0;
}

void SortCrackQueue(CrackQueueEntry* entries, int count, CrackQueueEntry* scratch, int32_t* rowCounts) {
  if (count < 2) return;
  int32_t lowest = entries[0].y, highest = entries[0].y;
  for (int i = 1; i < count; ++i) {
    if (entries[i].y < lowest) lowest = entries[i].y;
    if (entries[i].y > highest) highest = entries[i].y;
  }
  const int64_t rows = static_cast<int64_t>(highest) - lowest + 1;
  if (rows <= kCountingSortRows)
    CountingSort(entries, count, scratch, rowCounts, lowest, static_cast<int32_t>(rows));
  else
    MergeSort(entries, count, scratch);
}
