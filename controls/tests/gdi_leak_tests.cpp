// No GDI object is left behind: by paints, by the paint cache and by loading
// and unloading the module. Counted as free GDI slots (see CountFreeGdiSlots).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "controls/button_painting.h"
#include "controls/tests/control_test_support.h"
#include "controls/tests/fixture_ids.h"

namespace {

// Checks that painting buttons, building the paint cache and loading the module all give back the
// GDI slots they take. Each test first calls CountFreeGdiSlots once and drops the answer, then
// takes a baseline, does its work and compares a second count with that baseline. The paint test
// drives a table of LeakCase rows through both the direct paint call and the window's own
// painting. The other two tests also look at the count in the middle, while the cache exists.
struct LeakCase {
  DWORD style;
  int id;
  WORD checkState;
  bool focus;
  LRESULT colourAnswer;  // 0 keeps the parent's brush
};

TEST(GdiLeaks, PaintsLeaveNothingBehind) {
  ClearTestParent();
  HWND parent = TestParent();
  HBRUSH parentBrush = CreateSolidBrush(RGB(12, 34, 56));
  ControlLibrarySettings saved = controlLibrarySettings;
  // The settings are global, so the whole struct is saved above and put back at the end. Until
  // then bitmap ids are looked up in the test executable.
  controlLibrarySettings.resourceModule = GetModuleHandleA(nullptr);
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Tahoma");
  controlLibrarySettings.libraryFont = font;
  parentScript.colourAnswer = ColourAnswer::Value;

  const LRESULT kColourIndex = COLOR_HIGHLIGHT + 1;  // the temporary-brush path
  const LRESULT kBrush = reinterpret_cast<LRESULT>(parentBrush);
  const LeakCase cases[] = {
      {IBS_BITMAP, FIXTURE_ODD_BITMAP, 0, false, kBrush},
      {IBS_BITMAP | WS_TABSTOP, FIXTURE_ODD_BITMAP, 1, true, kBrush},
      {IBS_BITMAP | IBS_FLAT, FIXTURE_MONO_BITMAP, 1, false, kBrush},
      {IBS_BITMAP | IBS_NOFACE, FIXTURE_ODD_BITMAP, 0, false, kColourIndex},
      {IBS_BITMAP | IBS_NOFACE, FIXTURE_ODD_BITMAP, 0, false, 0},
      {IBS_BITMAP | WS_DISABLED, FIXTURE_EVEN_BITMAP, 0, false, kBrush},
      {IBS_BITMAP, FIXTURE_MISSING_BITMAP, 0, false, kBrush},
      {0, 500, 0, false, kBrush},
      {WS_DISABLED, 500, 1, false, kBrush},
      {IBS_TEXT | IBS_BITMAP, FIXTURE_ODD_BITMAP, 0, false, kBrush},
      {IBS_TEXT | WS_DISABLED, 500, 0, false, kBrush},
  };
  HWND buttons[sizeof cases / sizeof cases[0]];
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    buttons[i] = CreateButton(parent, cases[i].style, cases[i].id, 10, 10, 48, 40, "text");
  Canvas canvas = CreateCanvas(48, 40);
  RECT client = {0, 0, 48, 40};

  // Paints every case twice: directly into the canvas, then through the button's own window. The
  // parent's colour answer is set first because it is shared by all cases, and the focus goes back
  // to the parent before the window paints itself.
  auto paintAll = [&](bool chiseled) {
    controlLibrarySettings.chiseledFrame = chiseled;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
      parentScript.colourValue = cases[i].colourAnswer;
      if (cases[i].focus) SetFocus(buttons[i]);
      PaintDirectionButton(canvas.dc, buttons[i], &client, cases[i].checkState, cases[i].focus);
      if (cases[i].focus) SetFocus(parent);
      // The window's own paint and erase too.
      InvalidateRect(buttons[i], nullptr, TRUE);
      UpdateWindow(buttons[i]);
    }
  };
  paintAll(false);  // warm-up: shared icons, fonts and the like load once
  paintAll(true);
  CountFreeGdiSlots();
  int before = CountFreeGdiSlots();
  ASSERT_GT(before, 1000);
  // Odd rounds use the chiseled frame, so each case gets 100 rounds with either setting. One
  // object lost per round in a single case and setting would lower the count by 100.
  for (int round = 0; round < 200; ++round) paintAll(round % 2 == 1);
  int after = CountFreeGdiSlots();
  EXPECT_EQ(after, before) << "paints left GDI objects behind";

  // GDI does not delete a font that is still selected into a device context, so the canvas lets go
  // of it first.
  SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
  DeleteCanvas(&canvas);
  ClearTestParent();
  DeleteObject(font);
  DeleteObject(parentBrush);
  controlLibrarySettings = saved;
}

TEST(GdiLeaks, CacheHoldsEightObjectsAndTheStartUpCacheExists) {
  ButtonPaintCache& live = buttonPaintCache;
  EXPECT_NE(live.faceBrush, nullptr);
  EXPECT_NE(live.shadowBrush, nullptr);
  EXPECT_NE(live.highlightBrush, nullptr);
  EXPECT_NE(live.halftoneBrush, nullptr);
  EXPECT_NE(live.facePen, nullptr);
  EXPECT_NE(live.shadowPen, nullptr);
  EXPECT_NE(live.highlightPen, nullptr);
  EXPECT_NE(live.framePen, nullptr);
  // GetObjectType gives 0 for a handle that is no longer valid, which the null checks above would
  // not notice.
  EXPECT_EQ(GetObjectType(live.halftoneBrush), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetObjectType(live.framePen), static_cast<DWORD>(OBJ_PEN));

  // A cache of its own: exactly eight objects (the pattern bitmap is gone
  // once the brush exists), all of them deleted again.
  CountFreeGdiSlots();
  int before = CountFreeGdiSlots();
  ButtonPaintCache cache = {};
  BuildButtonPaintCache(&cache);
  int built = CountFreeGdiSlots();
  DeleteButtonPaintCache(&cache);
  int deleted = CountFreeGdiSlots();
  // Four brushes and four pens make eight. A pattern bitmap left alive would make it nine.
  EXPECT_EQ(before - built, 8);
  EXPECT_EQ(deleted, before);
  EXPECT_EQ(cache.faceBrush, nullptr);
}

TEST(GdiLeaks, ModuleBuildsItsCacheAtLoadAndDeletesItAtUnload) {
  // What the module needs besides its cache stays loaded, so that only the
  // module itself comes and goes.
  HMODULE hostFrame = LoadLibraryA("hostframe.dll");
  HMODULE commonControls = LoadLibraryA("comctl32.dll");
  // If the module were already loaded, LoadLibrary would only raise its reference count, and
  // neither start-up nor unloading would run.
  ASSERT_EQ(GetModuleHandleA("crazel.dll"), nullptr);
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    CountFreeGdiSlots();
    int before = CountFreeGdiSlots();
    HMODULE module = LoadLibraryA("crazel.dll");
    ASSERT_NE(module, nullptr) << "crazel.dll must be built next to the test";
    int loaded = CountFreeGdiSlots();
    // At least eight, not exactly eight, as loading may take slots for more than the cache.
    EXPECT_GE(before - loaded, 8) << "the cache exists from start-up";
    ASSERT_TRUE(FreeLibrary(module));
    // FreeLibrary also succeeds when it merely lowers the reference count, so this proves that the
    // module has really gone before the slots are compared.
    EXPECT_EQ(GetModuleHandleA("crazel.dll"), nullptr);
    int unloaded = CountFreeGdiSlots();
    EXPECT_EQ(unloaded, before) << "unloading deletes the cache";
  }
  if (commonControls) FreeLibrary(commonControls);
  if (hostFrame) FreeLibrary(hostFrame);
}

}  // namespace
