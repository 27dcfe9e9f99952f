// Crack stamps into the queue, and the flush of a queue made only of whole
// stamps. A stamp at (x, y) queues (x - 1, y), (x + 1, y), (x, y) = 64,
// (x, y + 1), (x, y - 1); sorted by row, row r then holds, in stamp order,
// the left and right codes and the crack of the stamps on row r, the below
// codes of the stamps on row r - 1 and the above codes of those on r + 1.
// Sorting the stamps instead of their entries gives the same rows in the
// same order with a fifth of the work.
#include "effect/effect.h"

namespace {

inline int Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
}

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

}  // namespace

void StampCrack(CrackMap* map, const SideCodes& sides, int64_t x, int64_t y) {
  // Within these bounds no coordinate of the stamp saturates, so its five
  // entries keep their shape.
  const bool exact = x > INT32_MIN + 1 && x < INT32_MAX - 1 && y > INT32_MIN + 1 && y < INT32_MAX - 1;
  if (exact && map->onlyStamps && map->queueCount == kCrackQueueCapacity) FlushCrackQueue(map);
  if (exact && map->queueCount <= kCrackQueueCapacity - 5) {
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    CrackQueueEntry* e = map->queue + map->queueCount;
    e[0] = {cx - 1, cy, sides.leftCode};
    e[1] = {cx + 1, cy, sides.rightCode};
    e[2] = {cx, cy, kCodeCrack};
    e[3] = {cx, cy + 1, sides.belowCode};
    e[4] = {cx, cy - 1, sides.aboveCode};
    map->queueCount += 5;
    return;
  }
  QueueCrackCode(map, Saturate32(x - 1), Saturate32(y), sides.leftCode);
  QueueCrackCode(map, Saturate32(x + 1), Saturate32(y), sides.rightCode);
  QueueCrackCode(map, Saturate32(x), Saturate32(y), kCodeCrack);
  QueueCrackCode(map, Saturate32(x), Saturate32(y + 1), sides.belowCode);
  QueueCrackCode(map, Saturate32(x), Saturate32(y - 1), sides.aboveCode);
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
