// The eight directional relief operators: clamped differences of the outer
// rows and columns of a neighbourhood, taken away from and toward the light.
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

}  // namespace

ReliefResult ReliefUpperLeft(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {Max(r.down, r.right), Max(r.up, r.left)};
}

ReliefResult ReliefUp(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {r.down, r.up};
}

ReliefResult ReliefUpperRight(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {Max(r.down, r.left), Max(r.up, r.right)};
}

ReliefResult ReliefLeft(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {r.right, r.left};
}

ReliefResult ReliefRight(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {r.left, r.right};
}

ReliefResult ReliefLowerLeft(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {Max(r.up, r.right), Max(r.down, r.left)};
}

ReliefResult ReliefDown(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {r.up, r.down};
}

ReliefResult ReliefLowerRight(const Neighbourhood& n) {
  const Rises r = RisesOf(n);
  return {Max(r.up, r.left), Max(r.down, r.right)};
}

namespace {

// Sums of three luminances (at most 765) and their differences fit 16 bits,
// so the loop works in 16-bit lanes: twice as many per vector instruction.
inline int16_t Clamp255Short(int16_t v) {
  return static_cast<int16_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int16_t MaxShort(int16_t a, int16_t b) { return a > b ? a : b; }

// The rule behind the table: vertical is +1 for light from above, -1 from
// below, 0 for none; horizontal +1 from the left, -1 from the right. Plain
// arithmetic on a whole row, which the compiler turns into vector code.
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

}  // namespace

ReliefRowOperator SelectReliefRowOperator(int direction) {
  switch (direction) {
    case 210: return ReliefRow<1, 1>;
    case 211: return ReliefRow<1, 0>;
    case 212: return ReliefRow<1, -1>;
    case 213: return ReliefRow<0, 1>;
    case 214: return ReliefRow<0, -1>;
    case 215: return ReliefRow<-1, 1>;
    case 216: return ReliefRow<-1, 0>;
    default: return ReliefRow<-1, -1>;
  }
}

ReliefOperator SelectReliefOperator(int direction) {
  switch (direction) {
    case 210: return ReliefUpperLeft;
    case 211: return ReliefUp;
    case 212: return ReliefUpperRight;
    case 213: return ReliefLeft;
    case 214: return ReliefRight;
    case 215: return ReliefLowerLeft;
    case 216: return ReliefDown;
    default: return ReliefLowerRight;
  }
}
