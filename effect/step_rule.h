// The crack walk's step rule, the one form every walk takes it from: the
// plain walk through its draw tables, the parallel walk's stamping and its
// pre-pass through multiplications. Private to effect/.
#pragma once

#include <cstdint>

// ---- The generator several draws ahead ----
// The classic runtime congruential generator, the same on every build.
enum : uint32_t { kCrackRandomMultiplier = 214013u, kCrackRandomIncrement = 2531011u };
// The state `draws` draws ahead of s is s * factor + term.
struct RandomJump {
  uint32_t factor, term;
};
constexpr RandomJump RandomJumpOf(int draws) {
  RandomJump jump = {1u, 0u};
  for (int i = 0; i < draws; ++i)
    jump = {jump.factor * kCrackRandomMultiplier, jump.term * kCrackRandomMultiplier + kCrackRandomIncrement};
  return jump;
}
// A step takes three draws: the states after each of them come straight
// from the state before the step, so a step waits for one multiplication,
// not three.
constexpr RandomJump kOneDraw = RandomJumpOf(1), kTwoDraws = RandomJumpOf(2), kThreeDraws = RandomJumpOf(3);
struct StepStates {
  uint32_t sideways, forward, stamp;  // the last is the state after the step
};
inline StepStates AdvanceStep(uint32_t& state) {
  const uint32_t s = state;
  state = s * kThreeDraws.factor + kThreeDraws.term;
  return {s * kOneDraw.factor + kOneDraw.term, s * kTwoDraws.factor + kTwoDraws.term, state};
}
// A state's draw, 0..32767.
inline uint32_t DrawOf(uint32_t state) { return (state >> 16) & 0x7fffu; }

// ---- What a step's draws decide ----
// The sideways and forward draws count by their hundredth (r mod 100): low
// below kLowHundredths, high above kHighHundredth; never both.
enum : uint32_t { kLowHundredths = 10, kHighHundredth = 90 };
enum : uint8_t { kDrawLow = 1, kDrawHigh = 2 };  // bits 0 and 1, as the rule below takes them
constexpr uint8_t DrawFlagsOfHundredth(uint32_t hundredth) {
  return static_cast<uint8_t>((hundredth < kLowHundredths ? kDrawLow : 0) |
                              (hundredth > kHighHundredth ? kDrawHigh : 0));
}

// A crack strays at most kCrackSway lines to either side of the line it
// starts on: its sideways position runs 0 .. kTopSide, kCrackSway where it
// starts. A low sideways draw moves it down unless it is at 0, a high one
// up unless it is at the top.
enum { kCrackSway = 1 };
constexpr int32_t kTopSide = 2 * kCrackSway;
// `low` and `high` are the sideways draw's. (In bit operations, not && or
// ?:, so that no branch waits on a draw.)
constexpr int32_t SideAfter(int32_t side, bool low, bool high) {
  return side - static_cast<int32_t>(low & (side > 0)) + static_cast<int32_t>(high & (side < kTopSide));
}
// SideAfter for every position and draw flags, for the walks that look a
// step's move up.
struct SideMoves {
  int8_t to[kTopSide + 1][4];
};
constexpr SideMoves SideMovesOfRule() {
  SideMoves moves = {};
  for (int32_t side = 0; side <= kTopSide; ++side)
    for (uint32_t flags = 0; flags < 4; ++flags)
      moves.to[side][flags] = static_cast<int8_t>(SideAfter(side, (flags & kDrawLow) != 0, (flags & kDrawHigh) != 0));
  return moves;
}
constexpr SideMoves kSideMoves = SideMovesOfRule();
// A low forward draw (`low`) steps the crack back kCrackStepBack, but only
// from its front (the farthest it reached): 1 when it does. Any other step
// goes one forward.
enum { kCrackStepBack = 1 };
constexpr uint32_t StepsBack(bool low, bool atFront) { return static_cast<uint32_t>(low & atFront); }
constexpr int32_t ForwardMove(uint32_t back) { return 1 - (1 + kCrackStepBack) * static_cast<int32_t>(back); }
