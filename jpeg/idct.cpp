// The accurate integer inverse DCT: libjpeg's "islow" arithmetic (the
// Loeffler-Ligtenberg-Moschytz factorisation in 13-bit fixed point, two
// more bits kept between the passes), so that every sample is the one it
// gives. 64-bit sums keep even damaged coefficients free of overflow.
#include <cstddef>
#include <cstdint>

#include "jpeg/jpeg_parts.h"

namespace {

const int kConstBits = 13;
const int kPass1Bits = 2;

// The cosines of the factorisation as 13-bit fixed point, rounded as libjpeg has them.
const int64_t k0_298631336 = 2446;
const int64_t k0_390180644 = 3196;
const int64_t k0_541196100 = 4433;
const int64_t k0_765366865 = 6270;
const int64_t k0_899976223 = 7373;
const int64_t k1_175875602 = 9633;
const int64_t k1_501321110 = 12299;
const int64_t k1_847759065 = 15137;
const int64_t k1_961570560 = 16069;
const int64_t k2_053119869 = 16819;
const int64_t k2_562915447 = 20995;
const int64_t k3_072711026 = 25172;

int64_t Descale(int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; }

// One 1-D pass over eight values `in[0], in[step], ...`, giving the eight
// outputs still scaled by 2^kConstBits.
void Transform(const int64_t in[8], int64_t out[8]) {
  // Even part.
  int64_t z1 = (in[2] + in[6]) * k0_541196100;
  const int64_t tmp2 = z1 - in[6] * k1_847759065;
  const int64_t tmp3 = z1 + in[2] * k0_765366865;
  const int64_t tmp0 = (in[0] + in[4]) * (int64_t{1} << kConstBits);
  const int64_t tmp1 = (in[0] - in[4]) * (int64_t{1} << kConstBits);
  const int64_t tmp10 = tmp0 + tmp3, tmp13 = tmp0 - tmp3;
  const int64_t tmp11 = tmp1 + tmp2, tmp12 = tmp1 - tmp2;
  // Odd part.
  int64_t o0 = in[7], o1 = in[5], o2 = in[3], o3 = in[1];
  z1 = o0 + o3;
  int64_t z2 = o1 + o2, z3 = o0 + o2, z4 = o1 + o3;
  const int64_t z5 = (z3 + z4) * k1_175875602;
  o0 *= k0_298631336;
  o1 *= k2_053119869;
  o2 *= k3_072711026;
  o3 *= k1_501321110;
  z1 *= -k0_899976223;
  z2 *= -k2_562915447;
  z3 = z3 * -k1_961570560 + z5;
  z4 = z4 * -k0_390180644 + z5;
  o0 += z1 + z3;
  o1 += z2 + z4;
  o2 += z2 + z3;
  o3 += z1 + z4;
  out[0] = tmp10 + o3;
  out[7] = tmp10 - o3;
  out[1] = tmp11 + o2;
  out[6] = tmp11 - o2;
  out[2] = tmp12 + o1;
  out[5] = tmp12 - o1;
  out[3] = tmp13 + o0;
  out[4] = tmp13 - o0;
}

uint8_t ToSample(int64_t value) {
  const int64_t centred = value + 128;
  return static_cast<uint8_t>(centred < 0 ? 0 : centred > 255 ? 255 : centred);
}

bool OnlyFirst(const int64_t in[8]) { return (in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0; }

}  // namespace

void InverseDct(const int16_t block[64], const uint16_t quant[64], uint8_t* out, size_t stride) {
  int64_t work[64];
  int64_t in[8], result[8];
  // Columns first, keeping kPass1Bits of fraction. Most columns of a photo
  // have no AC terms; their outputs are the DC term's, exactly as the full
  // transform gives them.
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) in[y] = static_cast<int64_t>(block[8 * y + x]) * quant[8 * y + x];
    if (OnlyFirst(in)) {
      for (int y = 0; y < 8; ++y) work[8 * y + x] = in[0] * (1 << kPass1Bits);
      continue;
    }
    Transform(in, result);
    for (int y = 0; y < 8; ++y) work[8 * y + x] = Descale(result[y], kConstBits - kPass1Bits);
  }
  // Then rows; the last descale also takes the 8 of the 2-D transform's scale.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) in[x] = work[8 * y + x];
    uint8_t* row = out + stride * y;
    if (OnlyFirst(in)) {
      const uint8_t flat = ToSample(Descale(in[0], kPass1Bits + 3));
      for (int x = 0; x < 8; ++x) row[x] = flat;
      continue;
    }
    Transform(in, result);
    for (int x = 0; x < 8; ++x) row[x] = ToSample(Descale(result[x], kConstBits + kPass1Bits + 3));
  }
}
