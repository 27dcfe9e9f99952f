// The row work's vector arithmetic, written once over a small set of
// lane-by-lane byte operations that the including file defines for its
// instruction set (V, Load, Store, Splat8, Splat16, And, AndNot, Or, Xor,
// Swizzle, MaxU8, MinU8, AddSatU8, EqU8, WidenLow, WidenHigh, NarrowU16,
// MulLo16, MulHiU16, ShrU16<n>), with kGroupPixels (16 for each lane of 16
// bytes), LoadTable (16 bytes into every such lane) and LoadPixels and
// StorePixels (vector j of a group's N-byte pixels, its lane l holding bytes
// 16 j to 16 j + 15 of the lane's 16 pixels). Pixels are dealt into one
// vector per channel, worked on lane by lane and dealt back; shuffles,
// widening and narrowing stay within a lane of 16 bytes. Include it inside
// an anonymous namespace, after those operations.

// Byte shuffles between N-byte pixels and channel planes: a lane of 0x80
// takes nothing.
template <int N>
struct PlaneShuffles {
  uint8_t deal[N][N][16];    // plane k from pixel vector j
  uint8_t gather[N][N][16];  // pixel vector j from plane k
};

template <int N>
constexpr PlaneShuffles<N> MakePlaneShuffles() {
  PlaneShuffles<N> s{};
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < 16; ++i) {
        const int from = N * i + k - 16 * j;
        s.deal[k][j][i] = static_cast<uint8_t>(from >= 0 && from < 16 ? from : 0x80);
        const int byte = 16 * j + i;
        s.gather[j][k][i] = static_cast<uint8_t>(byte % N == k ? byte / N : 0x80);
      }
  return s;
}

template <int N>
struct Shuffles {
  static constexpr PlaneShuffles<N> kTables = MakePlaneShuffles<N>();
};
template <int N>
constexpr PlaneShuffles<N> Shuffles<N>::kTables;

// Light values: CMYK's inks complemented.
template <int N>
inline void LoadPlanes(const uint8_t* pixels, V* planes) {
  const V ones = Splat8(0xff);
  if (N == 1) {
    planes[0] = Load(pixels);
    return;
  }
  V in[N];
  for (int j = 0; j < N; ++j) in[j] = LoadPixels(pixels, N, j);
  for (int k = 0; k < N; ++k) {
    V plane = Swizzle(in[0], LoadTable(Shuffles<N>::kTables.deal[k][0]));
    for (int j = 1; j < N; ++j) plane = Or(plane, Swizzle(in[j], LoadTable(Shuffles<N>::kTables.deal[k][j])));
    planes[k] = N == 4 ? Xor(plane, ones) : plane;
  }
}

template <int N>
inline void StorePlanes(uint8_t* pixels, const V* planes) {
  const V ones = Splat8(0xff);
  if (N == 1) {
    Store(pixels, planes[0]);
    return;
  }
  V light[N];
  for (int k = 0; k < N; ++k) light[k] = N == 4 ? Xor(planes[k], ones) : planes[k];
  for (int j = 0; j < N; ++j) {
    V out = Swizzle(light[0], LoadTable(Shuffles<N>::kTables.gather[j][0]));
    for (int k = 1; k < N; ++k) out = Or(out, Swizzle(light[k], LoadTable(Shuffles<N>::kTables.gather[j][k])));
    StorePixels(pixels, N, j, out);
  }
}

inline V Select(V mask, V yes, V no) { return Or(And(mask, yes), AndNot(mask, no)); }
inline V AtLeast(V v, int limit) { return EqU8(MaxU8(v, Splat8(limit)), v); }
inline V AtMost(V v, int limit) { return EqU8(MinU8(v, Splat8(limit)), v); }

// a * b per lane, both widened to 16 bits (the product must fit), then
// (product * multiplier) >> (16 + shift), narrowed back.
template <int Shift>
inline V ScaledProduct(V a, V b, V multiplier) {
  const V low = ShrU16<Shift>(MulHiU16(MulLo16(WidenLow(a), WidenLow(b)), multiplier));
  const V high = ShrU16<Shift>(MulHiU16(MulLo16(WidenHigh(a), WidenHigh(b)), multiplier));
  return NarrowU16(low, high);
}

template <int N>
inline V Largest(const V* planes) {
  V m = planes[0];
  for (int k = 1; k < N; ++k) m = MaxU8(m, planes[k]);
  return m;
}
template <int N>
inline V Smallest(const V* planes) {
  V m = planes[0];
  for (int k = 1; k < N; ++k) m = MinU8(m, planes[k]);
  return m;
}

// The shading's arithmetic form (ShadeTables).
struct ShadeConstants {
  V percentageHigh[4];
  V percentageLow;
  V crackMultiplier;  // ten times the tables'
};

inline V PercentageOf(const ShadeConstants& k, V m) {
  const V lowNibble = And(m, Splat8(0x0f)), highNibble = And(m, Splat8(0xf0));
  V t = And(AtMost(m, 191), k.percentageLow);
  for (int q = 0; q < 4; ++q)
    t = Or(t, And(Swizzle(k.percentageHigh[q], lowNibble), EqU8(highNibble, Splat8(0xc0 + 16 * q))));
  return t;
}

template <int N>
inline void ShadeGroup(const ShadeConstants& k, V code, V* planes) {
  const V ones = Splat8(0xff), hundredths = Splat16(kShadeHundredthsMultiplier);
  const V away = PercentageOf(k, Largest<N>(planes));
  const V toward = PercentageOf(k, Xor(Smallest<N>(planes), ones));
  const V noCrack = EqU8(code, Splat8(kCodeNoCrack)), crack = EqU8(code, Splat8(kCodeCrack));
  const V awaySide = EqU8(code, Splat8(kCodeAwayFromLight)), towardSide = EqU8(code, Splat8(kCodeTowardLight));
  for (int c = 0; c < N; ++c) {
    const V v = planes[c];
    V out = Select(noCrack, AddSatU8(v, Splat8(6)), v);
    out = Select(crack, NarrowU16(MulHiU16(WidenLow(v), k.crackMultiplier), MulHiU16(WidenHigh(v), k.crackMultiplier)),
                 out);
    out = Select(awaySide, ScaledProduct<5>(v, away, hundredths), out);
    out = Select(towardSide, Xor(ScaledProduct<5>(Xor(v, ones), toward, hundredths), ones), out);
    planes[c] = out;
  }
}

template <int N>
int64_t ShadeRowOf(const ShadeTables& shades, const uint8_t* codes, uint8_t* pixels, int64_t count) {
  if (!shades.arithmeticExact) return 0;
  ShadeConstants k;
  for (int q = 0; q < 4; ++q) k.percentageHigh[q] = LoadTable(shades.percentageHigh + 16 * q);
  k.percentageLow = Splat8(shades.percentageLow);
  // 10 * multiplier still fits 16 bits (ShadeTables).
  k.crackMultiplier = Splat16(10 * shades.crackMultiplier);
  const int64_t groups = count / kGroupPixels;
  for (int64_t g = 0; g < groups; ++g) {
    V planes[N];
    uint8_t* at = pixels + g * kGroupPixels * N;
    LoadPlanes<N>(at, planes);
    ShadeGroup<N>(k, Load(codes + kGroupPixels * g), planes);
    StorePlanes<N>(at, planes);
  }
  return groups * kGroupPixels;
}

// The relief's lift: (255 - largest) * away / 255 where away > 90 (x / 255
// is (x * 0x8081) >> 23 for every 16-bit x), all channels 0 where toward >
// 200.
template <int N>
int64_t LiftRowOf(const uint8_t* away, const uint8_t* toward, uint8_t* pixels, int64_t count) {
  const V ones = Splat8(0xff), by255 = Splat16(0x8081);
  const int64_t groups = count / kGroupPixels;
  for (int64_t g = 0; g < groups; ++g) {
    V planes[N];
    uint8_t* at = pixels + g * kGroupPixels * N;
    LoadPlanes<N>(at, planes);
    const V a = Load(away + kGroupPixels * g), t = Load(toward + kGroupPixels * g);
    const V lift = And(ScaledProduct<7>(Xor(Largest<N>(planes), ones), a, by255), AtLeast(a, 91));
    const V black = AtLeast(t, 201);
    for (int c = 0; c < N; ++c) planes[c] = AndNot(black, AddSatU8(planes[c], lift));
    StorePlanes<N>(at, planes);
  }
  return groups * kGroupPixels;
}

// (largest + smallest) / 2 without a carry out of the byte.
inline int64_t LuminanceRowOf(const uint8_t* pixels, uint8_t* out, int64_t count) {
  const int64_t groups = count / kGroupPixels;
  for (int64_t g = 0; g < groups; ++g) {
    V planes[3];
    LoadPlanes<3>(pixels + g * kGroupPixels * 3, planes);
    const V high = Largest<3>(planes), low = Smallest<3>(planes);
    Store(out + kGroupPixels * g, AddSatU8(And(high, low), And(ShrU16<1>(Xor(high, low)), Splat8(0x7f))));
  }
  return groups * kGroupPixels;
}

inline int64_t ShadeRowAnyFormat(int bytesPerPixel, const ShadeTables& shades, const uint8_t* codes,
                                 uint8_t* pixels, int64_t count) {
  switch (bytesPerPixel) {
    case 1: return ShadeRowOf<1>(shades, codes, pixels, count);
    case 3: return ShadeRowOf<3>(shades, codes, pixels, count);
    case 4: return ShadeRowOf<4>(shades, codes, pixels, count);
    default: return 0;
  }
}

inline int64_t LiftRowAnyFormat(int bytesPerPixel, const uint8_t* away, const uint8_t* toward, uint8_t* pixels,
                                int64_t count) {
  switch (bytesPerPixel) {
    case 1: return LiftRowOf<1>(away, toward, pixels, count);
    case 3: return LiftRowOf<3>(away, toward, pixels, count);
    case 4: return LiftRowOf<4>(away, toward, pixels, count);
    default: return 0;
  }
}
