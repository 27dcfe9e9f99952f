// The crack walks themselves, shared by the path that queues stamps into the
// host's rows and the one that writes them straight into the crack map in
// memory. A sink takes the stamps; a reporter answers the progress
// reports. Private to effect/.
#pragma once

#include <cstdint>

#include "effect/effect_internal.h"
#include "effect/walk_geometry.h"

namespace crack_walks {

// The three draws of one step (step_rule.h), in order. Draws are only ever
// used by their hundredth's flags and as r mod 1000: tables of those for
// every draw save the divisions.
struct StepDraws {
  uint8_t sideways;  // DrawFlagsOfHundredth(r mod 100)
  uint8_t forward;
  uint32_t stamp;    // r mod 1000
};

inline StepDraws DrawStep(CrackRandom& random, const CrackDrawTables& t) {
  const StepStates s = AdvanceStep(random.state);
  return {t.hundredths[DrawOf(s.sideways)], t.hundredths[DrawOf(s.forward)], t.thousandths[DrawOf(s.stamp)]};
}

// A step records its position whether or not it stamps and only counts it
// when it does, so no branch waits on the draw. When the count passes the
// sink's room, the sink takes the recorded stamps (Overflow) and the walk
// goes on from its new count and room. `count` and `room` are the walk's
// own copies of the sink's, kept apart so that the records written through
// `points` can't be taken for them.
template <class Sink, typename Position>
inline void MaybeStamp(Sink& sink, int32_t& count, int32_t& room, Position x, Position y, bool stamp) {
  sink.points[count] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  count += stamp;
  if (count > room) {
    sink.Overflow(count, x, y);
    count = sink.count;
    room = sink.room;
  }
}

// Positions are 64 bits near the 32-bit limits, 32 bits elsewhere (cheaper
// on a 32-bit build).
template <typename Position, class Sink>
void WalkHorizontalCrack(Sink& sink, const CrackPlacement& p, int64_t startRow, int32_t chance) {
  const CrackDrawTables& tables = *p.draws;
  CrackRandom random = *p.random;
  const Position right = p.rect.right;
  const uint32_t stampChance = chance > 0 ? static_cast<uint32_t>(chance) : 0;
  const Position start = static_cast<Position>(startRow);
  Position x = p.rect.left, y = start, maxX = p.rect.left;
  int32_t side = kCrackSway;  // y - (startRow - kCrackSway)
  int32_t count = sink.count, room = sink.room;
  while (x <= right) {
    const StepDraws r = DrawStep(random, tables);
    side = kSideMoves.to[side][r.sideways];
    y = start - kCrackSway + side;
    x += ForwardMove(StepsBack(r.forward & kDrawLow, x >= maxX));
    maxX = x > maxX ? x : maxX;
    MaybeStamp(sink, count, room, x, y, stampChance > r.stamp);
  }
  sink.count = count;
  *p.random = random;
}

// A batch of vertical cracks, line by line: every crack of the batch moves
// down to a line before any goes on to the next.
template <typename Position, class Sink>
void WalkVerticalBatch(Sink& sink, const CrackPlacement& p, int n, int64_t top, int64_t bottom) {
  const CrackDrawTables& tables = *p.draws;
  CrackRandom random = *p.random;
  int32_t count = sink.count, room = sink.room;
  // On the top line every crack already is where it starts. Below it, each
  // crack enters a line one row above it (the walk left the line before on
  // reaching it), so its first step is always taken.
  for (int64_t line64 = top + 1; line64 <= bottom; ++line64) {
    const Position line = static_cast<Position>(line64);
    for (int i = 0; i < n; ++i) {
      VerticalCrack& crack = p.verticals[i];
      const uint32_t stampChance = crack.chance > 0 ? static_cast<uint32_t>(crack.chance) : 0;
      Position x = static_cast<Position>(crack.x), y = static_cast<Position>(crack.y);
      Position maxY = static_cast<Position>(crack.maxY);
      const Position baseX = static_cast<Position>(crack.baseX);
      int32_t side = static_cast<int32_t>(x - (baseX - kCrackSway));
      do {
        const StepDraws r = DrawStep(random, tables);
        side = kSideMoves.to[side][r.sideways];
        x = baseX - kCrackSway + side;
        y += ForwardMove(StepsBack(r.forward & kDrawLow, y >= maxY));
        maxY = y > maxY ? y : maxY;
        MaybeStamp(sink, count, room, x, y, stampChance > r.stamp);
      } while (y < line);
      crack.x = x;
      crack.y = y;
      crack.maxY = maxY;
    }
  }
  sink.count = count;
  *p.random = random;
}

// Every stamp lies within one pixel of the walks' reach (columns left - 1
// .. right + s, rows top - 1 .. bottom + s); far enough from the 32-bit
// limits, no coordinate of a stamp needs saturating.
inline bool RoomyRectangle(const HostRect& rect) {
  const int64_t kMargin = 2 * kChanceTableEntries;
  return rect.left > INT32_MIN + kMargin && rect.right < INT32_MAX - kMargin && rect.top > INT32_MIN + kMargin &&
         rect.bottom < INT32_MAX - kMargin;
}

// Every crack of the run: horizontal bands from the top, then vertical
// batches from the left, a report before each. The sink is opened before a
// band's or batch's walks and closed after them. 0 when the reporter says
// stop. From unit `firstUnit` on (bands, then batches), `p.random` at its
// start, the units before neither walked nor reported.
template <class Sink, class Reporter>
int WalkAllCracks(Reporter& reporter, Sink& sink, const CrackPlacement& p, int64_t& done, int64_t total,
                  int64_t firstUnit = 0) {
  const int32_t s = p.crackSpacing;
  const int32_t q = OffsetStep(s);
  const bool fits32 = RoomyRectangle(p.rect);  // every position fits 32 bits
  const int64_t left = p.rect.left, top = p.rect.top, right = p.rect.right, bottom = p.rect.bottom;

  int64_t unit = 0;
  for (int64_t y0 = top; y0 <= bottom; y0 += s) {
    if (unit++ < firstUnit) {
      done += s;
      continue;
    }
    if (reporter.Stop(Wrap32(done), Wrap32(total))) return 0;
    done += s;
    if (left > right) continue;
    sink.Open();
    for (int32_t k = 0; k < s; k += q) {
      if (fits32)
        WalkHorizontalCrack<int32_t>(sink, p, y0 + k, p.chance[k]);
      else
        WalkHorizontalCrack<int64_t>(sink, p, y0 + k, p.chance[k]);
    }
    sink.Close();
  }

  int64_t x0 = left;
  while (x0 <= right) {
    const bool skipped = unit++ < firstUnit;
    if (!skipped && reporter.Stop(Wrap32(done), Wrap32(total))) return 0;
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
    if (skipped) continue;
    sink.Open();
    if (fits32)
      WalkVerticalBatch<int32_t>(sink, p, n, top, bottom);
    else
      WalkVerticalBatch<int64_t>(sink, p, n, top, bottom);
    sink.Close();
  }
  return 1;
}

// The host's progress function answers.
struct HostReporter {
  FXEffectContext* context;
  int32_t reports;
  int Stop(int done, int total) {
    ++reports;
    return ReportProgress(context, done, total, 1);
  }
};

}  // namespace crack_walks
