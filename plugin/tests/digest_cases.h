// Fixed runs and the FNV-1a 64 digests of their destination frames. Every
// build, native and win32 (core and crazel.dll), must make exactly these.
#pragma once

#include <cstdint>

#include "hostframe/hostframe.h"

namespace effect_test {

// Holds the fixed effect runs and the digest each must produce, shared by the tests of the core,
// of the module and of the scaled run at scale 1. A case describes a run completely: the frame,
// the rectangle to treat, the parameter string and the seed of the source pattern. The tests build
// the run from these, apply the effect and compare the destination's digest, so a change to any
// input field needs a new digest too.
struct DigestCase {
  const char* name;
  int width, height, bytesPerPixel;
  // Edges are inclusive: {0, 0, 63, 47} is the whole 64 x 48 frame, and {3, 20, 60, 20} a single
  // line.
  HostRect rect;
  const char* parameters;  // a parameter string, read at resolution 1
  uint32_t pattern;        // seed of the source pattern
  uint64_t digest;
};

// Position matters for the second entry: the crack scale tests pick it as kDigestCases[1].
const DigestCase kDigestCases[] = {
    {"grey nw, spacing 4, deepest", 64, 48, 1, {0, 0, 63, 47}, "0 4 10 0 1", 11, 0x91702de45423cd87ull},
    {"grey w, inner rectangle", 64, 48, 1, {5, 3, 50, 40}, "3 15 6 9 2", 12, 0x2ed68b55e6ec0650ull},
    {"grey s, spacing 100", 64, 48, 1, {0, 0, 63, 47}, "6 100 8 4 3", 13, 0x7c6018b3b09f96d5ull},
    {"grey bounds: brightness 15, depth 20", 64, 48, 1, {1, 1, 62, 46}, "1 9 20 15 4", 14, 0x1dc85e9e68a02afaull},
    {"grey many flushes", 200, 150, 1, {0, 0, 199, 149}, "5 4 10 7 5", 15, 0x4a19547c07e45b30ull},
    {"rgb n, spacing 5", 64, 48, 3, {0, 0, 63, 47}, "1 5 6 9 6", 21, 0x88afd4f39ea7729dull},
    {"rgb defaults", 64, 48, 3, {0, 0, 63, 47}, "2 15 6 9 9", 22, 0xf34f5ce485912962ull},
    {"rgb e, spacing 7, inner", 64, 48, 3, {7, 5, 60, 44}, "4 7 7 3 7", 23, 0xdbd78bd332af77ecull},
    {"rgb se, one line", 64, 48, 3, {3, 20, 60, 20}, "7 9 10 5 8", 24, 0x1f1785c97d22bdc5ull},
    {"rgb sw, two columns", 64, 48, 3, {30, 2, 31, 45}, "5 4 10 2 9", 25, 0x926380bdf03256eeull},
    {"rgb direction 219 acts as se (217)", 64, 48, 3, {0, 0, 63, 47}, "9 8 5 5 10", 26, 0x5eab838bd021d4c7ull},
    {"rgb missing tokens", 64, 48, 3, {0, 0, 63, 47}, "3 10", 27, 0xbe9f478ef8a38993ull},
    {"rgb batches, spacing 5", 300, 200, 3, {0, 0, 299, 199}, "0 5 9 6 11", 28, 0xbc24a6cf61bcb55full},
    {"cmyk nw, spacing 6", 64, 48, 4, {0, 0, 63, 47}, "0 6 6 6 12", 31, 0x810f1a53d86b8890ull},
    {"cmyk w, spacing 12, inner", 64, 48, 4, {4, 4, 59, 43}, "3 12 8 8 13", 32, 0x6cb3e3d1eeb05a8dull},
    {"cmyk s, spacing 4, deepest", 64, 48, 4, {0, 0, 63, 47}, "6 4 10 10 14", 33, 0xb061c38d12367427ull},
    {"cmyk defaults, corner", 64, 48, 4, {0, 0, 30, 20}, "2 15 6 9 15", 34, 0x0c442cff11fc2b0full},
    {"cmyk two lines", 64, 48, 4, {2, 10, 61, 11}, "7 5 10 1 16", 35, 0xf1e2ee510d7c1866ull},
};

}  // namespace effect_test
