// The same image everywhere: fixed runs through the entry points, natively
// and on win32 both in the core and through the module crazel.dll, compared
// with one table of digests.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "plugin/tests/digest_cases.h"
#include "effect/tests/effect_test_support.h"
#include "plugin/plugin.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

using effect_test::DigestCase;
using effect_test::kDigestCases;

// Plain pointers with the entry points' signatures, so that one routine can drive functions linked
// in and functions looked up in a module.
struct EntryPoints {
  int (*begin)(FXEffectContext*, const char*);
  int (*apply)(FXEffectContext*);
  int (*end)(FXEffectContext*);
};

uint64_t DigestOfRun(const DigestCase& c, const EntryPoints& fx) {
  effect_test::EffectRun run(c.width, c.height, c.bytesPerPixel, c.rect, c.pattern);
  run.context.resolution = 1;
  EXPECT_EQ(fx.begin(&run.context, c.parameters), 1);
  // Parameters exist on the context only between begin and end, and apply depends on them; the
  // check after end makes sure they are gone.
  EXPECT_NE(run.context.parms, nullptr);
  EXPECT_EQ(fx.apply(&run.context), 1) << c.name;
  EXPECT_EQ(fx.end(&run.context), 1);
  EXPECT_EQ(run.context.parms, nullptr);
  return effect_test::FrameDigest(run.destination);
}

void ExpectTheTable(const EntryPoints& fx, const char* where) {
  for (const DigestCase& c : kDigestCases) {
    const uint64_t digest = DigestOfRun(c, fx);
    char text[32];
    // Printed in the form the table's literals have, so a mismatch shows the value in full. It
    // takes 21 characters and the terminator.
    std::snprintf(text, sizeof text, "0x%016" PRIx64 "ull", digest);
    EXPECT_EQ(digest, c.digest) << where << ": \"" << c.name << "\" made " << text;
  }
}

TEST(SameImageEverywhere, TheCore) { ExpectTheTable({FXBeginEffect, FXApplyEffect, FXEndEffect}, "core"); }

#if defined(_WIN32)
TEST(SameImageEverywhere, TheModule) {
  HMODULE module = LoadLibraryA("crazel.dll");
  ASSERT_NE(module, nullptr) << "crazel.dll next to the test";
  EntryPoints fx;
  fx.begin = reinterpret_cast<int (*)(FXEffectContext*, const char*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FXBeginEffect")));
  fx.apply = reinterpret_cast<int (*)(FXEffectContext*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FXApplyEffect")));
  fx.end = reinterpret_cast<int (*)(FXEffectContext*)>(
      reinterpret_cast<void*>(GetProcAddress(module, "FXEndEffect")));
  // A missing export gives a null pointer, which must stop the test before anything is called
  // through it.
  ASSERT_NE(fx.begin, nullptr);
  ASSERT_NE(fx.apply, nullptr);
  ASSERT_NE(fx.end, nullptr);
  ExpectTheTable(fx, "crazel.dll");
  // Comes last, as the pointers in fx are no longer valid once the module is unloaded.
  FreeLibrary(module);
}
#endif

}  // namespace
