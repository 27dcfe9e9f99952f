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

void WalkHorizontalCrack(CrackMap* map, const CrackPlacement& p, int64_t startRow, int32_t chance) {
  CrackRandom& random = *p.random;
  const int64_t right = p.rect.right;
  int64_t x = p.rect.left, y = startRow, maxX = p.rect.left;
  while (x <= right) {
    int r = DrawCrackRandom(random) % 100;
    if (r < 10 && y > startRow - 1)
      --y;
    else if (r > 90 && y < startRow + 1)
      ++y;
    r = DrawCrackRandom(random) % 100;
    if (r < 10 && x >= maxX)
      --x;
    else
      ++x;
    if (x > maxX) maxX = x;
    if (chance > DrawCrackRandom(random) % 1000) StampCrack(map, p.sides, x, y);
  }
}

void WalkVerticalCrack(CrackMap* map, const CrackPlacement& p, VerticalCrack& crack, int64_t line) {
  CrackRandom& random = *p.random;
  while (crack.y < line) {
    int r = DrawCrackRandom(random) % 100;
    if (r < 10 && crack.x > crack.baseX - 1)
      --crack.x;
    else if (r > 90 && crack.x < crack.baseX + 1)
      ++crack.x;
    r = DrawCrackRandom(random) % 100;
    if (r < 10 && crack.y >= crack.maxY)
      --crack.y;
    else
      ++crack.y;
    if (crack.y > crack.maxY) crack.maxY = crack.y;
    if (crack.chance > DrawCrackRandom(random) % 1000) StampCrack(map, p.sides, crack.x, crack.y);
  }
}

// Offsets of the cracks inside a band: 0, q, 2q, ... below the spacing.
inline int32_t OffsetStep(int32_t spacing) { return spacing / 4 > 0 ? spacing / 4 : 1; }

}  // namespace

void StampCrack(CrackMap* map, const SideCodes& sides, int64_t x, int64_t y) {
  QueueCrackCode(map, Saturate32(x - 1), Saturate32(y), sides.leftCode);
  QueueCrackCode(map, Saturate32(x + 1), Saturate32(y), sides.rightCode);
  QueueCrackCode(map, Saturate32(x), Saturate32(y), kCodeCrack);
  QueueCrackCode(map, Saturate32(x), Saturate32(y + 1), sides.belowCode);
  QueueCrackCode(map, Saturate32(x), Saturate32(y - 1), sides.aboveCode);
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
