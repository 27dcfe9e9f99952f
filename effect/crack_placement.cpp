// Crack placement: random walks across the rectangle, horizontal cracks band
// by band from the top, then vertical cracks in batches from the left, each
// step maybe leaving a crack stamp in the crack map's queue.
#include <cstdint>

#include "effect/effect.h"

namespace {

// Positions beyond 32 bits lie outside every rectangle; the map drops them.
inline int Saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
}

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The three draws of one step, in order. The generator's states two and
// three steps ahead come straight from the current one (the same numbers as
// three draws in a row), so a step waits for one multiplication, not three.
struct StepDraws {
  uint32_t sideways;  // r mod 100
  uint32_t forward;   // r mod 100
  uint32_t stamp;     // r mod 1000
};

constexpr uint32_t kA = kCrackRandomMultiplier;
constexpr uint32_t kC = kCrackRandomIncrement;
constexpr uint32_t kA2 = kA * kA;
constexpr uint32_t kC2 = kC * kA + kC;
constexpr uint32_t kA3 = kA2 * kA;
constexpr uint32_t kC3 = kC2 * kA + kC;

inline StepDraws DrawStep(CrackRandom& random) {
  const uint32_t s = random.state;
  const uint32_t s1 = s * kA + kC;
  const uint32_t s2 = s * kA2 + kC2;
  const uint32_t s3 = s * kA3 + kC3;
  random.state = s3;
  return {((s1 >> 16) & 0x7fff) % 100u, ((s2 >> 16) & 0x7fff) % 100u, ((s3 >> 16) & 0x7fff) % 1000u};
}

void WalkHorizontalCrack(CrackMap* map, const CrackPlacement& p, int64_t startRow, int32_t chance) {
  CrackRandom& random = *p.random;
  const int64_t right = p.rect.right;
  const uint32_t stampChance = chance > 0 ? static_cast<uint32_t>(chance) : 0;
  int64_t x = p.rect.left, y = startRow, maxX = p.rect.left;
  while (x <= right) {
    const StepDraws r = DrawStep(random);
    const bool up = r.sideways < 10 && y > startRow - 1;
    const bool down = !up && r.sideways > 90 && y < startRow + 1;
    y += static_cast<int64_t>(down) - static_cast<int64_t>(up);
    const bool back = r.forward < 10 && x >= maxX;
    x += back ? -1 : 1;
    maxX = x > maxX ? x : maxX;
    if (stampChance > r.stamp) StampCrack(map, p.sides, x, y);
  }
}

void WalkVerticalCrack(CrackMap* map, const CrackPlacement& p, VerticalCrack& crack, int64_t line) {
  CrackRandom& random = *p.random;
  const uint32_t stampChance = crack.chance > 0 ? static_cast<uint32_t>(crack.chance) : 0;
  int64_t x = crack.x, y = crack.y, maxY = crack.maxY;
  const int64_t baseX = crack.baseX;
  while (y < line) {
    const StepDraws r = DrawStep(random);
    const bool left = r.sideways < 10 && x > baseX - 1;
    const bool right = !left && r.sideways > 90 && x < baseX + 1;
    x += static_cast<int64_t>(right) - static_cast<int64_t>(left);
    const bool back = r.forward < 10 && y >= maxY;
    y += back ? -1 : 1;
    maxY = y > maxY ? y : maxY;
    if (stampChance > r.stamp) StampCrack(map, p.sides, x, y);
  }
  crack.x = x;
  crack.y = y;
  crack.maxY = maxY;
}

// Offsets of the cracks inside a band: 0, q, 2q, ... below the spacing.
inline int32_t OffsetStep(int32_t spacing) { return spacing / 4 > 0 ? spacing / 4 : 1; }

}  // namespace

void StampCrack(CrackMap* map, const SideCodes& sides, int64_t x, int64_t y) {
  const int cx = Saturate32(x), cy = Saturate32(y);
  const int left = Saturate32(x - 1), right = Saturate32(x + 1);
  const int below = Saturate32(y + 1), above = Saturate32(y - 1);
  if (map->queueCount <= kCrackQueueCapacity - 5) {
    // Room for the whole stamp: no flush can fall between its codes.
    CrackQueueEntry* e = map->queue + map->queueCount;
    e[0] = {left, cy, sides.leftCode};
    e[1] = {right, cy, sides.rightCode};
    e[2] = {cx, cy, kCodeCrack};
    e[3] = {cx, below, sides.belowCode};
    e[4] = {cx, above, sides.aboveCode};
    map->queueCount += 5;
    return;
  }
  QueueCrackCode(map, left, cy, sides.leftCode);
  QueueCrackCode(map, right, cy, sides.rightCode);
  QueueCrackCode(map, cx, cy, kCodeCrack);
  QueueCrackCode(map, cx, below, sides.belowCode);
  QueueCrackCode(map, cx, above, sides.aboveCode);
}

int PlaceCracks(FXEffectContext* context, CrackMap* map, const CrackPlacement& p, int64_t& done,
                int64_t total) {
  const int32_t s = p.crackSpacing;
  const int32_t q = OffsetStep(s);
  const int64_t left = p.rect.left, top = p.rect.top, right = p.rect.right, bottom = p.rect.bottom;

  for (int64_t y0 = top; y0 <= bottom; y0 += s) {
    if (ReportProgress(context, Wrap32(done), Wrap32(total), 1)) return 0;
    done += s;
    if (left > right) continue;
    for (int32_t k = 0; k < s; k += q) WalkHorizontalCrack(map, p, y0 + k, p.chance[k]);
  }

  int64_t x0 = left;
  while (x0 <= right) {
    if (ReportProgress(context, Wrap32(done), Wrap32(total), 1)) return 0;
    int n = 0;
    while (x0 <= right) {
      done += s;
      for (int32_t k = 0; k < s; k += q) {
        VerticalCrack& crack = p.verticals[n++];
        crack.baseX = x0 + k;
        crack.x = x0 + k;
        crack.y = top;
        crack.maxY = top;
        crack.chance = p.chance[k];
      }
      x0 += s;
      if (n >= kVerticalBatchFull) break;
    }
    for (int64_t line = top; line <= bottom; ++line)
      for (int i = 0; i < n; ++i) WalkVerticalCrack(map, p, p.verticals[i], line);
  }
  return 1;
}
