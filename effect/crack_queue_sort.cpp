// Stable sort of the crack queue by row. A queue usually spans a few rows,
// so counting sort does it in two passes; a queue spanning more rows than
// the count table is merged bottom-up instead. Both keep the queued order
// within a row, so the result is the same either way.
#include <cstring>

#include "effect/effect.h"

namespace {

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
