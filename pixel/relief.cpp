// The directional relief operators: clamped differences of the outer rows
// and columns of a neighbourhood, taken away from and toward the light. One
// rule, in a per-pixel and a per-row form, made for each direction from its
// senses.
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "parms/parms.h"
#include "pixel/pixel.h"

namespace {

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

struct Rises {
  int32_t down, up, right, left;
};

inline Rises RisesOf(const Neighbourhood& n) {
  const int32_t* v = n.value;
  const int32_t top = v[0] + v[1] + v[2];
  const int32_t bottom = v[6] + v[7] + v[8];
  const int32_t left = v[0] + v[3] + v[6];
  const int32_t right = v[2] + v[5] + v[8];
  return {Clamp255(bottom - top), Clamp255(top - bottom), Clamp255(right - left), Clamp255(left - right)};
}

// The rule, by the light's senses (the direction table's): on each axis the
// light has, the rise pointing away from it and the one pointing toward it;
// the larger of each kind is the result.
template <int Vertical, int Horizontal>
ReliefResult Relief(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  const int32_t awayV = Vertical > 0 ? r.down : (Vertical < 0 ? r.up : 0);
  const int32_t towardV = Vertical > 0 ? r.up : (Vertical < 0 ? r.down : 0);
  const int32_t awayH = Horizontal > 0 ? r.right : (Horizontal < 0 ? r.left : 0);
  const int32_t towardH = Horizontal > 0 ? r.left : (Horizontal < 0 ? r.right : 0);
  return {Max(awayV, awayH), Max(towardV, towardH)};
}

// Sums of three luminances (at most 765) and their differences fit 16 bits,
// so the loop works in 16-bit lanes: twice as many per vector instruction.
inline int16_t Clamp255Short(int16_t v) {
  return static_cast<int16_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int16_t MaxShort(int16_t a, int16_t b) { return a > b ? a : b; }

// The same rule on a whole row: plain arithmetic, which the compiler turns
// into vector code.
template <int Vertical, int Horizontal>
void ReliefRow(const uint8_t* first, const uint8_t* second, const uint8_t* third, int count, uint8_t* away,
               uint8_t* toward) {
  for (int i = 1; i < count - 1; ++i) {
    const int16_t top = static_cast<int16_t>(first[i - 1] + first[i] + first[i + 1]);
    const int16_t bottom = static_cast<int16_t>(third[i - 1] + third[i] + third[i + 1]);
    const int16_t left = static_cast<int16_t>(first[i - 1] + second[i - 1] + third[i - 1]);
    const int16_t right = static_cast<int16_t>(first[i + 1] + second[i + 1] + third[i + 1]);
    const int16_t down = Clamp255Short(static_cast<int16_t>(bottom - top));
    const int16_t up = Clamp255Short(static_cast<int16_t>(top - bottom));
    const int16_t rightward = Clamp255Short(static_cast<int16_t>(right - left));
    const int16_t leftward = Clamp255Short(static_cast<int16_t>(left - right));
    const int16_t awayV = Vertical > 0 ? down : (Vertical < 0 ? up : 0);
    const int16_t towardV = Vertical > 0 ? up : (Vertical < 0 ? down : 0);
    const int16_t awayH = Horizontal > 0 ? rightward : (Horizontal < 0 ? leftward : 0);
    const int16_t towardH = Horizontal > 0 ? leftward : (Horizontal < 0 ? rightward : 0);
    away[i] = static_cast<uint8_t>(MaxShort(awayV, awayH));
    toward[i] = static_cast<uint8_t>(MaxShort(towardV, towardH));
  }
}

// Both forms for every row of the direction table, in its order.
template <size_t... Index>
constexpr std::array<ReliefOperator, kDirectionCount> PixelOperators(std::index_sequence<Index...>) {
  return {{&Relief<kDirections[Index].vertical, kDirections[Index].horizontal>...}};
}
template <size_t... Index>
constexpr std::array<ReliefRowOperator, kDirectionCount> RowOperators(std::index_sequence<Index...>) {
  return {{&ReliefRow<kDirections[Index].vertical, kDirections[Index].horizontal>...}};
}
constexpr std::array<ReliefOperator, kDirectionCount> kPixelOperators =
    PixelOperators(std::make_index_sequence<kDirectionCount>());
constexpr std::array<ReliefRowOperator, kDirectionCount> kRowOperators =
    RowOperators(std::make_index_sequence<kDirectionCount>());

size_t OperatorIndex(int direction) { return static_cast<size_t>(&DirectionOrLast(direction) - kDirections); }

}  // namespace

ReliefOperator SelectReliefOperator(int direction) { return kPixelOperators[OperatorIndex(direction)]; }

ReliefRowOperator SelectReliefRowOperator(int direction) { return kRowOperators[OperatorIndex(direction)]; }
