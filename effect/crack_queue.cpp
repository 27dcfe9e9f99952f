// The crack queue of the crack map: deferred codes applied in row order by
// the stamp rule (effect_internal.h). Stamps enter it whole, five entries
// each; a queue of whole stamps is flushed by sorting the stamps, any other
// by sorting its entries, with the same result.
//
// Sorted by row, row r holds, in stamp order, the codes that the stamps on
// rows r - 1, r and r + 1 give it. Sorting the stamps instead of their
// entries gives the same rows in the same order with a fifth of the work.
#include <cstdint>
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

inline RowWriter CurrentRowWriter(const CrackMap* map) {
  return {map->lineBuffer, map->left, static_cast<uint32_t>(map->right - map->left), map->bytesPerPixel, false};
}

// One code of a stamp onto the current row, by the stamp rule; a column
// outside the rectangle is left alone.
inline void LandCode(RowWriter& row, int32_t x, uint8_t code) {
  const uint64_t column = static_cast<uint64_t>(static_cast<int64_t>(x) - row.left);
  if (column > row.lastColumn) return;
  uint8_t& at = row.buffer[static_cast<size_t>(column) * row.bytesPerPixel];
  const bool lands = StampCodeLands(code == kCodeCrack, at);
  at = lands ? code : at;
  row.changed |= lands;
}

// The codes of a stamp that lie `dy` rows from its own, in stamp order.
inline void LandStampCodesOnRow(RowWriter& row, const SortedStamp& stamp, int dy) {
  for (int i = 0; i < kStampCodes; ++i)
    if (kStampShape[i].dy == dy) LandCode(row, stamp.x + kStampShape[i].dx, StampCode(stamp.sides, i));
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
  if (map->queueCount > kCrackQueueCapacity - kStampCodes) FlushCrackQueue(map);
  WriteStampEntries(map->queue + map->queueCount, sides, x, y);
  map->queueCount += kStampCodes;
  // Beyond these bounds a coordinate saturates and the entries lose the
  // stamp's shape: the flush takes them one by one then.
  const bool exact = x > INT32_MIN + kStampReach && x < INT32_MAX - kStampReach && y > INT32_MIN + kStampReach &&
                     y < INT32_MAX - kStampReach;
  if (!exact) map->onlyStamps = 0;
}

namespace {

// The queued stamps by row, stable: sorted[start[j] .. start[j + 1]) are the
// stamps on row lowest + j in queued order. `start` holds rows + 1 entries.
void SortStampsByRow(const CrackQueueEntry* queue, int stamps, int32_t lowest, int32_t rows, int32_t* start,
                     SortedStamp* sorted) {
  for (int32_t j = 0; j <= rows; ++j) start[j] = 0;
  for (int k = 0; k < stamps; ++k) ++start[queue[kStampCodes * k + kStampCentre].y - lowest + 1];
  for (int32_t j = 1; j <= rows; ++j) start[j] += start[j - 1];
  for (int k = 0; k < stamps; ++k) {
    const CrackQueueEntry* e = queue + kStampCodes * k;
    const SideCodes sides = {e[kStampLeft].code, e[kStampRight].code, e[kStampBelow].code, e[kStampAbove].code};
    sorted[start[e[kStampCentre].y - lowest]++] = {k, e[kStampCentre].x, sides};
  }
  // The scatter moved every start to the next row's; shift them back.
  for (int32_t j = rows; j > 0; --j) start[j] = start[j - 1];
  start[0] = 0;
}

// Row `row`'s codes in stamp order: the stamps that reach it lie on the
// rows beside it and on it, each run in queued order; merged by their place
// in the queue, each gives the codes it has on this row.
template <class Bucket>
void LandRow(RowWriter& writer, int64_t row, const SortedStamp* sorted, Bucket bucket) {
  enum { kRows = 2 * kStampReach + 1 };
  int32_t next[kRows], end[kRows];  // by dy + kStampReach, dy the codes' rows from their stamp's
  for (int d = 0; d < kRows; ++d) bucket(row - (d - kStampReach), next[d], end[d]);
  for (;;) {
    int pick = -1;
    int32_t least = INT32_MAX;
    for (int d = 0; d < kRows; ++d) {
      if (next[d] == end[d] || sorted[next[d]].index > least) continue;
      least = sorted[next[d]].index;
      pick = d;
    }
    if (pick < 0) return;
    LandStampCodesOnRow(writer, sorted[next[pick]++], pick - kStampReach);
  }
}

}  // namespace

int FlushStampQueue(CrackMap* map) {
  const int stamps = map->queueCount / kStampCodes;
  if (stamps == 0) return 1;
  const CrackQueueEntry* queue = map->queue;
  int32_t lowest = queue[kStampCentre].y, highest = lowest;
  for (int k = 1; k < stamps; ++k) {
    const int32_t y = queue[kStampCodes * k + kStampCentre].y;
    lowest = y < lowest ? y : lowest;
    highest = y > highest ? y : highest;
  }
  const int64_t span = static_cast<int64_t>(highest) - lowest + 1;
  if (span > kCountingSortRows) return 0;
  int32_t* start = map->rowCounts;
  SortStampsByRow(queue, stamps, lowest, static_cast<int32_t>(span), start, map->sortedStamps);
  auto bucket = [&](int64_t row, int32_t& begin, int32_t& end) {
    const bool in = row >= lowest && row <= highest;
    begin = in ? start[row - lowest] : 0;
    end = in ? start[row - lowest + 1] : 0;
  };
  auto reached = [&](int64_t row) {  // by a code of any stamp
    for (int64_t r = row - kStampReach; r <= row + kStampReach; ++r)
      if (r >= lowest && r <= highest && start[r - lowest] < start[r - lowest + 1]) return true;
    return false;
  };
  for (int64_t row = static_cast<int64_t>(lowest) - kStampReach; row <= static_cast<int64_t>(highest) + kStampReach;
       ++row) {
    if (!reached(row)) continue;
    if (row < map->top || row > map->bottom) continue;  // no frame access
    if (!SelectCrackRow(map, map->left, static_cast<int>(row))) continue;
    RowWriter writer = CurrentRowWriter(map);
    LandRow(writer, row, map->sortedStamps, bucket);
    if (writer.changed) map->rowChanged = 1;
  }
  return 1;
}

void FlushCrackQueue(CrackMap* map) {
  if (map->onlyStamps && map->queueCount % kStampCodes == 0 && FlushStampQueue(map)) {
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
      RowWriter writer = CurrentRowWriter(map);
      for (; entry < rowEnd; ++entry) LandCode(writer, entry->x, entry->code);
      if (writer.changed) map->rowChanged = 1;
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
