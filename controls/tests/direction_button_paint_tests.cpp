// Painting of the direction button, checked pixel by pixel at named points
// against the system colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/button_painting.h"
#include "controls/tests/control_test_support.h"
#include "controls/tests/fixture_ids.h"

namespace {

// Canvases are filled with this before a paint, so a point that still has it was not touched. A
// row expecting Marker therefore checks that the paint left that pixel alone.
const COLORREF kMarker = RGB(250, 0, 250);
// The parent answers with a brush of this colour (see SetUp). It differs from kMarker so that a
// background fetched from the parent can be told from one that was not painted.
const COLORREF kParentColour = RGB(12, 34, 56);

enum class Colour { Face, Highlight, Shadow, Frame, Black, White, Red, Marker, Parent, Centre, Base, IconOne, IconSeven };
// Plain; inverted (a down flat button); the dark squares of the inactive
// overlay (destination OR COLOR_WINDOWFRAME); both, inverted first.
enum class Tone { Plain, Inverted, OverlayDark, InvertedOverlayDark };

// Holds a colour name and tone instead of a finished COLORREF, so the system colours are read when
// the point is checked, not when the list is built.
struct PointCheck {
  int x, y;
  Colour colour;
  Tone tone;
};

PointCheck At(int x, int y, Colour colour, Tone tone = Tone::Plain) { return {x, y, colour, tone}; }

// Reads the system colours on each call, so the result follows a change of scheme. Two names may
// give the same value under some schemes, and a check then cannot tell them apart. CLR_INVALID is
// reached just for a value outside the enum.
COLORREF ColourOf(Colour colour) {
  switch (colour) {
    case Colour::Face: return GetSysColor(COLOR_BTNFACE);
    case Colour::Highlight: return GetSysColor(COLOR_BTNHIGHLIGHT);
    case Colour::Shadow: return GetSysColor(COLOR_BTNSHADOW);
    case Colour::Frame: return GetSysColor(COLOR_WINDOWFRAME);
    case Colour::Black: return RGB(0, 0, 0);
    case Colour::White: return RGB(255, 255, 255);
    case Colour::Red: return RGB(255, 0, 0);
    case Colour::Marker: return kMarker;
    case Colour::Parent: return kParentColour;
    case Colour::Centre: return FIXTURE_CENTRE_COLOUR;
    case Colour::Base: return FIXTURE_BASE_COLOUR;
    case Colour::IconOne: return FIXTURE_ICON_ONE_COLOUR;
    case Colour::IconSeven: return FIXTURE_ICON_SEVEN_COLOUR;
  }
  return CLR_INVALID;
}

// XOR with 0xFFFFFF flips the three colour bytes and leaves the top byte at 0. The order matters
// for the combined tone: with colour C0C0C0 and frame 646464, inverting first gives 3F3F3F and
// then 7F7F7F, while OR first would give E4E4E4 and then 1B1B1B. If the frame colour is black,
// OverlayDark equals the plain colour.
COLORREF Expected(const PointCheck& check) {
  COLORREF colour = ColourOf(check.colour);
  if (check.tone == Tone::Inverted) return colour ^ 0xFFFFFF;
  if (check.tone == Tone::OverlayDark) return colour | GetSysColor(COLOR_WINDOWFRAME);
  if (check.tone == Tone::InvertedOverlayDark) return (colour ^ 0xFFFFFF) | GetSysColor(COLOR_WINDOWFRAME);
  return colour;
}

// Lets a failed comparison print readable hex. A COLORREF holds blue in its high byte, so the
// digits read blue, green, red: RGB(12, 34, 56) prints as 38220C.
std::string Hex(COLORREF colour) {
  char text[16];
  wsprintfA(text, "%06X", static_cast<unsigned>(colour));
  return text;
}

// Uses EXPECT, so one wrong point does not hide the later ones. The message gives only the
// position; the caller's SCOPED_TRACE supplies the case name.
void ExpectPoints(const Canvas& canvas, const std::vector<PointCheck>& checks) {
  for (const PointCheck& check : checks) {
    COLORREF expected = Expected(check);
    COLORREF actual = CanvasPixel(canvas, check.x, check.y);
    EXPECT_EQ(Hex(actual), Hex(expected)) << "at (" << check.x << ", " << check.y << ")";
  }
}

// Takes the first list by value, so it can append to its own copy and the calls can be nested.
// Order and duplicates are kept; a point listed twice is simply checked twice.
std::vector<PointCheck> Join(std::vector<PointCheck> a, const std::vector<PointCheck>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- Named points of a 32 x 32 button (last column and row 31) ----

using K = Colour;
using T = Tone;

// Corners are kept apart from Ring because the frames treat them differently: the classic frame
// leaves them in the face colour, while the flat outline runs through them.
std::vector<PointCheck> Corners(Colour colour) { return {At(0, 0, colour), At(31, 0, colour), At(0, 31, colour), At(31, 31, colour)}; }
// Samples one pixel in the middle of each side of a square frame line lying inset pixels from the
// edge. Ring(2, ...) looks at (2, 16), (16, 2), (29, 16) and (16, 29). Middles avoid the corners,
// where it depends on the drawing order which line wins.
std::vector<PointCheck> Ring(int inset, Colour left, Colour top, Colour right, Colour bottom) {
  return {At(inset, 16, left), At(16, inset, top), At(31 - inset, 16, right), At(16, 31 - inset, bottom)};
}
std::vector<PointCheck> Rim() { return Ring(0, K::Frame, K::Frame, K::Frame, K::Frame); }

// From the outside in: a frame line without its corners, two bevel lines, then the face from pixel
// 3 on. The default picture has one distinct pixel, expected at (16, 16); its neighbours to the
// left and above must be Base, which fixes the position to the pixel.
std::vector<PointCheck> RaisedClassic() {
  return Join(Join(Join(Join(Corners(K::Face), Rim()), Ring(1, K::Highlight, K::Highlight, K::Shadow, K::Shadow)),
                   Ring(2, K::Highlight, K::Highlight, K::Shadow, K::Shadow)),
              {At(16, 3, K::Face), At(3, 16, K::Face), At(16, 16, K::Centre), At(15, 16, K::Base), At(16, 15, K::Base)});
}

// The face turns to the highlight colour, corners included, and the bevel changes sides. (30, 1)
// and (30, 2) show that both dark top lines run on to column 30, although that column is Highlight
// further down at row 16. Base at (16, 16) confirms that the distinct pixel has left its raised
// position.
std::vector<PointCheck> DownClassic() {
  return Join(Join(Join(Join(Corners(K::Highlight), Rim()), Ring(1, K::Frame, K::Frame, K::Highlight, K::Highlight)),
                   Ring(2, K::Shadow, K::Shadow, K::Highlight, K::Highlight)),
              {At(30, 1, K::Frame), At(30, 2, K::Shadow), At(16, 3, K::Highlight), At(3, 16, K::Highlight),
               // the picture moves 2 right and down
               At(18, 18, K::Centre), At(17, 18, K::Base), At(16, 16, K::Base)});
}

// The focus adds a second frame line at inset 1, corners included. This pushes the bevel inward by
// one pixel, to insets 2 and 3, so the face starts at 4 instead of 3. The picture does not move.
std::vector<PointCheck> FocusedRaised() {
  return Join(Join(Join(Join(Corners(K::Face), Rim()), Ring(1, K::Frame, K::Frame, K::Frame, K::Frame)),
                   Join(Ring(2, K::Highlight, K::Highlight, K::Shadow, K::Shadow),
                        Ring(3, K::Highlight, K::Highlight, K::Shadow, K::Shadow))),
              {At(1, 1, K::Frame), At(30, 30, K::Frame), At(16, 4, K::Face), At(16, 16, K::Centre)});
}

// DownClassic with its bevel one pixel further in: the corner points (30, 1) and (30, 2) become
// (29, 2) and (29, 3). The picture shift stays 2, so its distinct pixel is at (18, 18) as without
// the focus line.
std::vector<PointCheck> FocusedDown() {
  return Join(Join(Join(Rim(), Ring(1, K::Frame, K::Frame, K::Frame, K::Frame)),
                   Join(Ring(2, K::Frame, K::Frame, K::Highlight, K::Highlight),
                        Ring(3, K::Shadow, K::Shadow, K::Highlight, K::Highlight))),
              {At(29, 2, K::Frame), At(29, 3, K::Shadow), At(18, 18, K::Centre)});
}

// Two lines instead of three, so the face begins at pixel 2. The right and bottom lines own the
// shared corners: (31, 0) and (0, 31) are Frame, and just (0, 0) keeps the highlight.
std::vector<PointCheck> ChiseledRaised() {
  return Join(Join(Ring(0, K::Highlight, K::Highlight, K::Frame, K::Frame), Ring(1, K::Face, K::Face, K::Shadow, K::Shadow)),
              {At(0, 0, K::Highlight), At(31, 0, K::Frame), At(0, 31, K::Frame), At(31, 31, K::Frame),
               At(16, 2, K::Face), At(16, 16, K::Centre)});
}

// The outer line swaps its light and dark sides, with the right and bottom lines still owning the
// shared corners. The face is Highlight and the picture moves by 2, as in the classic down look.
std::vector<PointCheck> ChiseledDown() {
  return Join(Join(Ring(0, K::Frame, K::Frame, K::Highlight, K::Highlight), Ring(1, K::Shadow, K::Shadow, K::Face, K::Face)),
              {At(0, 0, K::Frame), At(31, 0, K::Highlight), At(0, 31, K::Highlight), At(31, 31, K::Highlight),
               At(16, 2, K::Highlight), At(18, 18, K::Centre)});
}

// One line that includes the corners. It is expected in literal black, not in the window frame
// colour, so it must not follow the colour scheme.
std::vector<PointCheck> FlatOutline() {
  return Join(Corners(K::Black), Ring(0, K::Black, K::Black, K::Black, K::Black));
}

// The checkerboard 3 pixels inside the edge: white where x + y is even.
std::vector<PointCheck> OverlayOnFace32() {
  // (3, 3) has the sum 6 and is white, (4, 3) has the sum 7 and is dark. (28, 28) is the last
  // pixel inside, as 31 - 3 = 28. The points at columns 2 and 29 show that the bevel stays
  // uncovered.
  return {At(3, 3, K::White), At(4, 3, K::Face, T::OverlayDark), At(28, 28, K::White), At(27, 28, K::Face, T::OverlayDark),
          At(2, 16, K::Highlight), At(29, 16, K::Shadow)};
}

const DWORD BMP = IBS_BITMAP;

// One paint: a 32 x 32 bitmap button, raised, not pressed, without focus, in
// the classic frame, unless the case says otherwise.
struct PaintCase {
  // The pointer is stored, not the text, so a name has to outlive the case; string literals do.
  const char* name = "";
  DWORD style = BMP;
  int id = FIXTURE_ODD_BITMAP;  // the window's identifier, which names its picture
  int width = 32, height = 32;
  WORD checkState = 0;
  bool pressed = false;
  bool focus = false;
  bool chiseled = false;
  bool resources = true;  // icons from this executable
  WORD iconId = 0;
  std::vector<PointCheck> checks;

  // The setters return the object itself, so a row can be written as one chain on the temporary
  // from Case and is copied into the table before that temporary ends. Style replaces the whole
  // value: Style(0) also drops IBS_BITMAP and so selects the icon path, and a row that adds a flag
  // must repeat BMP.
  PaintCase& Style(DWORD value) { style = value; return *this; }
  PaintCase& Picture(int value) { id = value; return *this; }
  PaintCase& Size(int w, int h) { width = w; height = h; return *this; }
  PaintCase& CheckState(WORD value) { checkState = value; return *this; }
  PaintCase& Pressed() { pressed = true; return *this; }
  PaintCase& Focused() { focus = true; return *this; }
  PaintCase& Chiseled() { chiseled = true; return *this; }
  PaintCase& WithoutResources() { resources = false; return *this; }
  PaintCase& IconId(WORD value) { iconId = value; return *this; }
  PaintCase& Expect(std::vector<PointCheck> value) { checks = std::move(value); return *this; }
};

PaintCase Case(const char* name) {
  PaintCase c;
  c.name = name;
  return c;
}

// Rows differ from the defaults just where they say so. Together they pin these rules: a press
// counts only while the button has the focus; a non-zero check state means down; the focus line
// needs focus and WS_TABSTOP together and is absent from the chiseled frame; a flat down button is
// inverted inside its outline; an inactive button gets the checkerboard if it has a picture and a
// face, and then neither the down look nor the picture shift.
std::vector<PaintCase> PaintCases() {
  // The edge points follow from the centring. A picture 32 pixels wide in a 48 pixel button covers
  // columns 8 to 39, so 7 and 40 are face; when checked it covers 10 to 41. The monochrome picture
  // covers 12 to 19 of 32, red in its left half and white in its right. For 48 pixels the
  // checkerboard ends at 47 - 3 = 44, and column 45 is bevel again.
  return {
      Case("raised").Expect(RaisedClassic()),
      Case("checked").CheckState(1).Expect(DownClassic()),
      Case("checked with any non-zero value").CheckState(0x8000).Expect(DownClassic()),
      Case("pressed and focused").Pressed().Focused().Expect(DownClassic()),
      Case("pressed, focus elsewhere").Pressed().Expect(RaisedClassic()),
      Case("focused without tab stop").Focused().Expect(RaisedClassic()),
      Case("focused with tab stop").Style(BMP | WS_TABSTOP).Focused().Expect(FocusedRaised()),
      Case("tab stop without focus").Style(BMP | WS_TABSTOP).Expect(RaisedClassic()),
      Case("pressed, focused, tab stop").Style(BMP | WS_TABSTOP).Pressed().Focused().Expect(FocusedDown()),
      Case("chiseled raised").Chiseled().Expect(ChiseledRaised()),
      Case("chiseled down").CheckState(1).Chiseled().Expect(ChiseledDown()),
      Case("chiseled draws no focus rim").Style(BMP | WS_TABSTOP).Focused().Chiseled().Expect(ChiseledRaised()),
      Case("flat raised")
          .Style(BMP | IBS_FLAT)
          .Expect(Join(FlatOutline(),
                       {At(16, 1, K::Face), At(1, 16, K::Face), At(30, 16, K::Face), At(16, 16, K::Centre)})),
      Case("flat checked")
          .Style(BMP | IBS_FLAT)
          .CheckState(1)
          .Expect(Join(FlatOutline(), {At(16, 1, K::Face, T::Inverted), At(30, 30, K::Face, T::Inverted),
                                       At(16, 16, K::Centre, T::Inverted), At(18, 18, K::Base, T::Inverted)})),
      Case("flat checked while inactive")
          .Style(BMP | IBS_FLAT | WS_DISABLED)
          .Picture(FIXTURE_MISSING_BITMAP)
          .CheckState(1)
          .Expect(Join(FlatOutline(), {At(16, 1, K::Face, T::Inverted), At(16, 16, K::Face, T::Inverted)})),
      Case("flat checked while inactive, with bitmap")
          .Style(BMP | IBS_FLAT | WS_DISABLED)
          .CheckState(1)
          .Expect(Join(FlatOutline(), {At(16, 1, K::Face, T::Inverted), At(16, 16, K::White),
                                       At(17, 16, K::Base, T::InvertedOverlayDark)})),
      Case("panel centre button")
          .Style(BMP | IBS_FLAT | IBS_NOFACE | WS_DISABLED)
          .Expect(Join(FlatOutline(), {At(16, 1, K::Marker), At(3, 3, K::Marker), At(16, 16, K::Centre),
                                       At(17, 16, K::Base), At(14, 14, K::Base)})),
      Case("no face, active")
          .Style(BMP | IBS_NOFACE)
          .Expect({At(0, 0, K::Parent), At(16, 0, K::Parent), At(16, 1, K::Parent), At(16, 3, K::Parent),
                   At(16, 16, K::Centre)}),
      Case("no face, active, checked")
          .Style(BMP | IBS_NOFACE)
          .CheckState(1)
          .Expect({At(16, 0, K::Parent), At(16, 3, K::Parent), At(18, 18, K::Centre)}),
      Case("no face, inactive")
          .Style(BMP | IBS_NOFACE | WS_DISABLED)
          .Expect({At(16, 0, K::Marker), At(3, 3, K::Marker), At(16, 16, K::Centre), At(17, 16, K::Base)}),
      Case("inactive bitmap gets the overlay")
          .Style(BMP | WS_DISABLED)
          .Expect(Join(OverlayOnFace32(),
                       {At(16, 16, K::White), At(17, 16, K::Base, T::OverlayDark), At(0, 16, K::Frame)})),
      Case("inert bitmap gets the overlay")
          .Style(BMP | IBS_INERT)
          .CheckState(1)
          .Expect(Join(OverlayOnFace32(), {At(16, 16, K::White) /* inactive: no push shift */})),
      Case("inactive without picture gets none")
          .Style(BMP | WS_DISABLED)
          .Picture(FIXTURE_MISSING_BITMAP)
          .Expect({At(3, 3, K::Face), At(16, 16, K::Face), At(17, 16, K::Face)}),
      Case("monochrome bitmap")
          .Picture(FIXTURE_MONO_BITMAP)
          .Expect({At(12, 12, K::Red), At(15, 19, K::Red), At(16, 12, K::White), At(19, 19, K::White),
                   At(11, 16, K::Face), At(20, 16, K::Face)}),
      Case("bitmap that does not load")
          .Picture(FIXTURE_MISSING_BITMAP)
          .Expect(Join(Join(Corners(K::Face), Rim()),
                       {At(16, 1, K::Highlight), At(30, 16, K::Shadow), At(16, 16, K::Face)})),
      Case("icon").Style(0).Picture(500).Size(48, 48).Expect({At(24, 24, K::IconOne), At(8, 8, K::IconOne),
                                                              At(39, 39, K::IconOne), At(7, 24, K::Face),
                                                              At(40, 24, K::Face), At(24, 0, K::Frame)}),
      Case("icon, checked")
          .Style(0)
          .Picture(500)
          .Size(48, 48)
          .CheckState(1)
          .Expect({At(10, 10, K::IconOne), At(41, 41, K::IconOne), At(9, 24, K::Highlight)}),
      Case("icon from iconId when the identifier is 0")
          .Style(0)
          .Picture(0)
          .Size(48, 48)
          .IconId(FIXTURE_ICON_SEVEN)
          .Expect({At(24, 24, K::IconSeven)}),
      Case("icon 1 first when the identifier is set")
          .Style(0)
          .Picture(500)
          .Size(48, 48)
          .IconId(FIXTURE_ICON_SEVEN)
          .Expect({At(24, 24, K::IconOne)}),
      Case("no icon without a resource module")
          .Style(0)
          .Picture(500)
          .Size(48, 48)
          .WithoutResources()
          .IconId(FIXTURE_ICON_SEVEN)
          .Expect({At(24, 24, K::Face)}),
      Case("icon, inactive")
          .Style(WS_DISABLED)
          .Picture(500)
          .Size(48, 48)
          .Expect({At(24, 24, K::White), At(25, 24, K::IconOne, T::OverlayDark), At(44, 24, K::White),
                   At(3, 3, K::White), At(4, 3, K::Face, T::OverlayDark), At(2, 24, K::Highlight),
                   At(45, 24, K::Shadow)}),
      Case("icon, inert")
          .Style(IBS_INERT)
          .Picture(500)
          .Size(48, 48)
          .Expect({At(24, 24, K::White), At(25, 24, K::IconOne, T::OverlayDark)}),
      Case("inactive without icon")
          .Style(WS_DISABLED)
          .Picture(500)
          .Size(48, 48)
          .WithoutResources()
          .Expect({At(24, 24, K::Face), At(3, 3, K::Face), At(4, 3, K::Face)}),
      Case("icon, no face, inactive: no overlay")
          .Style(WS_DISABLED | IBS_NOFACE)
          .Picture(500)
          .Size(48, 48)
          .Expect({At(24, 24, K::IconOne), At(25, 24, K::IconOne), At(3, 3, K::Marker)}),
  };
}

// Owns what the paint reads from outside its arguments: the parent window and its colour answer,
// and the global library settings. Tests may change the settings and the script freely, since
// SetUp sets the script anew and TearDown puts the settings back.
class PaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTestParent();
    parent = TestParent();
    parentBrush = CreateSolidBrush(kParentColour);
    parentScript.colourAnswer = ColourAnswer::Value;
    // The brush handle itself is the parent's answer, so the brush has to live as long as a button
    // may ask for it.
    parentScript.colourValue = reinterpret_cast<LRESULT>(parentBrush);
    saved = controlLibrarySettings;
  }
  void TearDown() override {
    // Undoes the settings that PaintCaseToCanvas and the tests overwrite, so that later tests in
    // the same process start from the earlier values. The brush goes last, after the parent that
    // answers with it has been cleared.
    controlLibrarySettings = saved;
    ClearTestParent();
    DeleteObject(parentBrush);
  }
  // Paints one case into a marker-filled canvas.
  Canvas PaintCaseToCanvas(const PaintCase& c, HWND* buttonOut = nullptr) {
    // The settings are global, so they are written for each case; otherwise a chiseled row would
    // affect the rows after it.
    controlLibrarySettings.chiseledFrame = c.chiseled;
    controlLibrarySettings.resourceModule = c.resources ? GetModuleHandleA(nullptr) : nullptr;
    controlLibrarySettings.libraryFont = nullptr;
    HWND button = CreateButton(parent, c.style, c.id, 10, 10, c.width, c.height);
    // The icon number lives in the window's extra bytes, not in an argument of the paint, so it
    // must be stored after creation and before painting.
    SetWindowWord(button, kIconIdOffset, c.iconId);
    // The focus is not passed to the paint either, so the real input focus is moved. Giving it to
    // the parent in the other case keeps a focus left by an earlier row from counting.
    SetFocus(c.focus ? button : parent);
    Canvas canvas = CreateCanvas(c.width, c.height);
    FillCanvas(canvas, kMarker);
    RECT client = {0, 0, c.width, c.height};
    PaintDirectionButton(canvas.dc, button, &client, c.checkState, c.pressed);
    // With buttonOut the window stays alive and the caller must destroy it; otherwise it ends
    // here.
    if (buttonOut)
      *buttonOut = button;
    else
      DestroyWindow(button);
    // The canvas passes to the caller, who must call DeleteCanvas on it.
    return canvas;
  }
  HWND parent = nullptr;
  HBRUSH parentBrush = nullptr;
  ControlLibrarySettings saved = {};
};

TEST_F(PaintTest, CaseTable) {
  for (const PaintCase& c : PaintCases()) {
    SCOPED_TRACE(c.name);
    Canvas canvas = PaintCaseToCanvas(c);
    ExpectPoints(canvas, c.checks);
    DeleteCanvas(&canvas);
  }
}

// In the rows below, the distinct pixel lands at (size + 1) / 2 in integer division, for bitmaps
// of odd and even size alike: 31 gives 16, 30 gives 15, 33 and 34 both give 17. The checked row
// adds the shift of 2 to that and gets 19.
TEST_F(PaintTest, CentringTruncates) {
  struct Row {
    int width, height, bitmap;
    WORD checkState;
    int centreX, centreY;
  };
  const Row rows[] = {
      {31, 31, FIXTURE_ODD_BITMAP, 0, 16, 16},  {32, 30, FIXTURE_ODD_BITMAP, 0, 16, 15},
      {31, 30, FIXTURE_EVEN_BITMAP, 0, 16, 15}, {32, 31, FIXTURE_EVEN_BITMAP, 0, 16, 16},
      {33, 34, FIXTURE_EVEN_BITMAP, 0, 17, 17}, {33, 34, FIXTURE_ODD_BITMAP, 1, 19, 19},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height) + " bitmap " + std::to_string(row.bitmap));
    Canvas canvas = PaintCaseToCanvas(Case("").Picture(row.bitmap).Size(row.width, row.height).CheckState(row.checkState));
    // The distinct pixel sits at (w / 2, h / 2) of the bitmap.
    ExpectPoints(canvas, {At(row.centreX, row.centreY, K::Centre), At(row.centreX - 1, row.centreY, K::Base),
                          At(row.centreX, row.centreY - 1, K::Base), At(row.centreX + 1, row.centreY + 1, K::Base)});
    DeleteCanvas(&canvas);
  }
}

TEST_F(PaintTest, MissingCacheObjectsAreSkipped) {
  // Keeps a copy of the handles while the global cache is emptied. Nothing is deleted, so the copy
  // can be put back at the end.
  ButtonPaintCache built = buttonPaintCache;
  buttonPaintCache = ButtonPaintCache{};
  const DWORD styles[] = {IBS_BITMAP, IBS_BITMAP | WS_TABSTOP, IBS_BITMAP | WS_DISABLED};
  for (DWORD style : styles) {
    SCOPED_TRACE(style);
    // The focus is set so that the WS_TABSTOP row also reaches the focus line. The marker can
    // remain only if the paint leaves out what it has no brush or pen for and does not refill the
    // cache.
    Canvas canvas = PaintCaseToCanvas(Case("").Style(style).Focused());
    // No face, no frame lines, no overlay: the marker shows through.
    ExpectPoints(canvas, {At(16, 0, K::Marker), At(16, 1, K::Marker), At(3, 3, K::Marker), At(4, 3, K::Marker)});
    // The picture does not come from the cache, so it must appear even now, and in the inactive
    // row without the checkerboard over it.
    ExpectPoints(canvas, {At(16, 16, K::Centre)});
    DeleteCanvas(&canvas);
  }
  // Later paints in this process use the same global cache, so the handles must return before the
  // test ends.
  buttonPaintCache = built;
}

TEST_F(PaintTest, TinyAndEmptyRectanglesDoNotCrash) {
  // Combined with the five sizes below this makes 30 passes, covering picture, text, flat,
  // faceless and inactive painting. Sizes from 0 to 3 leave no room inside the frame lines, so the
  // inner rectangles come out empty or reversed.
  const DWORD styles[] = {IBS_BITMAP, IBS_BITMAP | IBS_FLAT, IBS_NOFACE, WS_DISABLED, WS_DISABLED | IBS_TEXT,
                          IBS_TEXT | IBS_BITMAP | WS_TABSTOP};
  const SIZE sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {6, 7}};
  controlLibrarySettings.resourceModule = GetModuleHandleA(nullptr);
  const std::string kLongText(600, 'W');
  for (DWORD style : styles) {
    for (SIZE size : sizes) {
      SCOPED_TRACE(std::to_string(style) + " " + std::to_string(size.cx));
      // A text longer than the paint reads (259 characters).
      HWND button = CreateButton(parent, style, FIXTURE_ODD_BITMAP, 10, 10, size.cx, size.cy, kLongText.c_str());
      SetFocus(button);
      // Large enough for the biggest size, 6 x 7. No pixel is compared here; the test passes if
      // the calls return and the window still exists.
      Canvas canvas = CreateCanvas(8, 8);
      RECT client = {0, 0, size.cx, size.cy};
      PaintDirectionButton(canvas.dc, button, &client, 1, true);
      // Right and bottom lie before left and top, so width and height are both -4.
      RECT inverted = {5, 5, 1, 1};
      PaintDirectionButton(canvas.dc, button, &inverted, 0, false);
      // The real window of that size paints as well.
      InvalidateRect(button, nullptr, TRUE);
      UpdateWindow(button);
      EXPECT_TRUE(IsWindow(button));
      DeleteCanvas(&canvas);
      DestroyWindow(button);
    }
  }
  // The paint must return quietly when it gets no device context, no window and no rectangle.
  PaintDirectionButton(nullptr, nullptr, nullptr, 0, false);
}

// ---- Text ----

// The expected look of a text button's left part: the face, the text at the
// expected place, then the inversion of a down flat button and the overlay
// where the button shows them.
struct TextLook {
  COLORREF face;
  COLORREF textColour;
  // Moves the text right and down by the same number of pixels: 2 for a down button, else 0.
  int shift;
  bool inverted;
  bool overlay;
};

// Builds the expected image with plain GDI calls and direct pixel changes, independent of the code
// under test. An empty text gives the same background without letters. The caller must delete the
// canvas.
Canvas ReferenceText(int width, int height, HFONT font, const char* text, const TextLook& look) {
  Canvas reference = CreateCanvas(width, height);
  FillCanvas(reference, look.face);
  HGDIOBJ previousFont = SelectObject(reference.dc, font);
  TEXTMETRICA metrics;
  GetTextMetricsA(reference.dc, &metrics);
  // Centres the text with the internal leading counted in, which places it slightly higher than
  // the cell height alone would. For height 24, tmHeight 16 and leading 3 this is (24 - 16 - 3 +
  // 1) / 2 = 3. The shift is added after the division, so a down button gives 5.
  int y = look.shift + (height - metrics.tmHeight - metrics.tmInternalLeading + 1) / 2;
  SetTextColor(reference.dc, look.textColour);
  SetBkMode(reference.dc, TRANSPARENT);
  TextOutA(reference.dc, 6 + look.shift, y, text, lstrlenA(text));
  SelectObject(reference.dc, previousFont);
  // GDI may hold drawing calls back in a batch. They have to be finished before the loop below
  // works on the bitmap memory directly.
  GdiFlush();
  COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  // The canvas memory keeps red in the high byte and blue in the low one, the reverse of a
  // COLORREF, so the frame colour is rearranged before it is combined with raw pixels.
  uint32_t dark = (GetRValue(frame) << 16) | (GetGValue(frame) << 8) | GetBValue(frame);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t& pixel = reference.bits[y * width + x];
      // The inversion spares the one pixel outline and comes before the overlay, which is laid
      // over the finished button. Swapping the two steps would turn the white squares black.
      if (look.inverted && x >= 1 && y >= 1 && x < width - 1 && y < height - 1) pixel ^= 0xFFFFFF;
      if (look.overlay && x >= 3 && y >= 3 && x < width - 3 && y < height - 3)
        pixel = ((x + y) % 2 == 0) ? 0xFFFFFF : (pixel | dark);
    }
  }
  return reference;
}

// One text paint: active, unchecked, in the library's font and the window
// text colour on the face, 24 pixels high, unless the row says otherwise.
struct TextRow {
  const char* name = "";
  DWORD style = 0;
  int id = 0;
  WORD checkState = 0;
  bool libraryFont = true;  // else the window's font slot
  Colour face = Colour::Face;
  int textColourIndex = COLOR_WINDOWTEXT;
  int shift = 0;
  bool inverted = false;
  bool overlay = false;
  int height = 24;
  PointCheck picture = {};

  // These setters chain like those of PaintCase. The rows also set Picture, because the default
  // point would be Face at (0, 0).
  TextRow& CheckState(WORD value) { checkState = value; return *this; }
  TextRow& FontFromWindow() { libraryFont = false; return *this; }
  TextRow& Face(Colour value) { face = value; return *this; }
  TextRow& TextColour(int index) { textColourIndex = index; return *this; }
  TextRow& Shift(int value) { shift = value; return *this; }
  TextRow& Inverted() { inverted = true; return *this; }
  TextRow& Overlay() { overlay = true; return *this; }
  TextRow& Height(int value) { height = value; return *this; }
  TextRow& Picture(PointCheck value) { picture = value; return *this; }
};

TextRow TextCase(const char* name, DWORD style, int id) {
  TextRow row;
  row.name = name;
  row.style = style;
  row.id = id;
  return row;
}

TEST_F(PaintTest, TextFromTheLeftInItsColours) {
  // Without smoothing a letter pixel has exactly the text colour, so the comparison does not
  // depend on how edges blend into the background.
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
  ASSERT_NE(font, nullptr);
  const int W = 96;
  // The picture stands at the right, its distinct pixel 16 from the right edge: column 80 of 96,
  // row 12 of 24. Checked, it moves to (82, 14), but in a flat button just the text moves. An
  // inactive button shows its state in one of two ways: shadow coloured text if it has no picture,
  // or the checkerboard over normally coloured text if it has one. 80 + 12 is even, so that point
  // is white.
  const TextRow rows[] = {
      TextCase("active", IBS_TEXT | IBS_BITMAP, FIXTURE_ODD_BITMAP).Picture(At(W - 16, 12, K::Centre)),
      TextCase("font from the window", IBS_TEXT | IBS_BITMAP, FIXTURE_ODD_BITMAP)
          .FontFromWindow()
          .Picture(At(W - 16, 12, K::Centre)),
      TextCase("checked moves text and picture", IBS_TEXT | IBS_BITMAP, FIXTURE_ODD_BITMAP)
          .CheckState(1)
          .Face(K::Highlight)
          .Shift(2)
          .Picture(At(W - 14, 14, K::Centre)),
      TextCase("checked flat moves the text only", IBS_TEXT | IBS_BITMAP | IBS_FLAT, FIXTURE_ODD_BITMAP)
          .CheckState(1)
          .Shift(2)
          .Inverted()
          .Picture(At(W - 16, 12, K::Centre, T::Inverted)),
      TextCase("inactive without picture", IBS_TEXT | IBS_BITMAP | WS_DISABLED, FIXTURE_MISSING_BITMAP)
          .TextColour(COLOR_BTNSHADOW)
          .Picture(At(W - 16, 12, K::Face)),
      TextCase("inactive checked shifts the text only", IBS_TEXT | IBS_BITMAP | IBS_INERT, FIXTURE_MISSING_BITMAP)
          .CheckState(1)
          .TextColour(COLOR_BTNSHADOW)
          .Shift(2)
          .Picture(At(W - 16, 12, K::Face)),
      TextCase("inactive with bitmap", IBS_TEXT | IBS_BITMAP | WS_DISABLED, FIXTURE_ODD_BITMAP)
          .Overlay()
          .Picture(At(W - 16, 12, K::White)),
      TextCase("inactive with icon", IBS_TEXT | WS_DISABLED, 500)
          .Overlay()
          .Height(40)
          .Picture(At(W - 16, 20, K::White)),
      TextCase("active with icon", IBS_TEXT, 500).Height(40).Picture(At(W - 16, 20, K::IconOne)),
  };
  const char kText[] = "HIH";
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.name);
    controlLibrarySettings.resourceModule = GetModuleHandleA(nullptr);
    // Without a library font the paint has to fall back to the font the button was given through
    // WM_SETFONT. Both ways use the same font here, so one reference serves both.
    controlLibrarySettings.libraryFont = row.libraryFont ? font : nullptr;
    controlLibrarySettings.chiseledFrame = false;
    HWND button = CreateButton(parent, row.style, row.id, 10, 10, W, row.height, kText);
    if (!row.libraryFont) SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetFocus(parent);
    Canvas canvas = CreateCanvas(W, row.height);
    RECT client = {0, 0, W, row.height};
    PaintDirectionButton(canvas.dc, button, &client, row.checkState, false);
    // A font that is still selected into a device context cannot be deleted properly, and this one
    // is deleted after the loop.
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));  // the paint leaves the font selected

    TextLook look = {ColourOf(row.face), GetSysColor(row.textColourIndex), row.shift, row.inverted, row.overlay};
    Canvas reference = ReferenceText(W, row.height, font, kText, look);
    // The same look without letters. Where it differs from the reference, a letter is visible.
    Canvas blank = ReferenceText(W, row.height, font, "", look);
    int textPixels = 0, mismatches = 0;
    // Inside the frame and left of the picture.
    for (int y = 4; y < row.height - 4; ++y) {
      for (int x = 4; x < W - 40; ++x) {
        COLORREF want = CanvasPixel(reference, x, y);
        if (CanvasPixel(canvas, x, y) != want) ++mismatches;
        if (want != CanvasPixel(blank, x, y)) ++textPixels;
      }
    }
    // Guards the next check: if the reference showed no letters, zero mismatches would say nothing
    // about the text.
    EXPECT_GT(textPixels, 20) << "the reference shows the text";
    EXPECT_EQ(mismatches, 0);
    DeleteCanvas(&blank);
    ExpectPoints(canvas, {row.picture});
    DeleteCanvas(&reference);
    DeleteCanvas(&canvas);
    DestroyWindow(button);
  }
  DeleteObject(font);
}

// ---- A real WM_PAINT ----

TEST_F(PaintTest, RealPaintOfTheWindow) {
  controlLibrarySettings.chiseledFrame = false;
  HWND button = CreateButton(parent, IBS_BITMAP, FIXTURE_ODD_BITMAP, 10, 10, 32, 32);
  InvalidateRect(button, nullptr, TRUE);
  // Sends the pending WM_PAINT at once, so the window has its pixels before they are copied.
  UpdateWindow(button);
  Canvas canvas = CreateCanvas(32, 32);
  CopyWindowToCanvas(button, canvas);
  {
    SCOPED_TRACE("raised");
    ExpectPoints(canvas, RaisedClassic());
  }

  // A press draws the button pushed in (it takes the focus), a capture loss raised again.
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  // The test does not invalidate the button itself here, so the pushed look has to come from the
  // handling of the mouse message.
  CopyWindowToCanvas(button, canvas);
  {
    SCOPED_TRACE("pressed");
    ExpectPoints(canvas, DownClassic());
  }
  // Taking the capture for the parent makes the system tell the button that it lost it, which must
  // end the press without a button-up message. The parent then holds the capture until
  // ReleaseCapture below.
  SetCapture(parent);
  CopyWindowToCanvas(button, canvas);
  {
    SCOPED_TRACE("capture lost");
    ExpectPoints(canvas, RaisedClassic());
  }
  ReleaseCapture();
  DestroyWindow(button);

  // Without a face of its own, the erase shows the parent's colour.
  HWND noFace = CreateButton(parent, IBS_NOFACE | WS_DISABLED | IBS_BITMAP, FIXTURE_MISSING_BITMAP, 10, 10, 32, 32);
  // TRUE asks for the background to be erased. This button draws no face, no overlay and no
  // picture, so the erase is the one source of its pixels, even in the middle.
  InvalidateRect(noFace, nullptr, TRUE);
  UpdateWindow(noFace);
  CopyWindowToCanvas(noFace, canvas);
  {
    SCOPED_TRACE("erased by the parent's brush");
    ExpectPoints(canvas, {At(0, 0, K::Parent), At(16, 16, K::Parent), At(31, 31, K::Parent)});
  }
  DeleteCanvas(&canvas);
  DestroyWindow(noFace);
}

// ---- Parent colour ----

TEST_F(PaintTest, FillFromParentColourFollowsTheAnswer) {
  HBRUSH brush = CreateSolidBrush(RGB(77, 66, 55));
  struct Row {
    const char* name;
    LRESULT answer;
    COLORREF expected;
  };
  // An answer of 0 stands for the white stock brush, 1 to 21 for a system colour number plus one,
  // and a larger value for a brush handle. So 1 means colour 0 and 21 means colour 20, the two
  // ends of the range.
  const Row rows[] = {
      {"0: white stock brush", 0, RGB(255, 255, 255)},
      {"colour index + 1", COLOR_HIGHLIGHT + 1, GetSysColor(COLOR_HIGHLIGHT)},
      {"lowest index", 1, GetSysColor(0)},
      {"highest index", 21, GetSysColor(20)},
      {"brush handle", reinterpret_cast<LRESULT>(brush), RGB(77, 66, 55)},
  };
  HWND button = CreateButton(parent, 0, 210, 10, 10, 32, 32);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    parentScript.colourValue = row.answer;
    Canvas canvas = CreateCanvas(16, 16);
    FillCanvas(canvas, kMarker);
    // Unusual colours are set first so that a change made by the fill can be seen afterwards.
    SetBkColor(canvas.dc, RGB(1, 1, 1));
    SetTextColor(canvas.dc, RGB(2, 2, 2));
    RECT rect = {2, 3, 10, 12};
    FillFromParentColor(button, canvas.dc, &rect);
    EXPECT_EQ(Hex(CanvasPixel(canvas, 2, 3)), Hex(row.expected));
    EXPECT_EQ(Hex(CanvasPixel(canvas, 9, 11)), Hex(row.expected));
    // Right and bottom are exclusive: with the rectangle 2, 3, 10, 12 the last filled pixel is (9,
    // 11), and column 10 must still be the marker.
    EXPECT_EQ(CanvasPixel(canvas, 10, 11), kMarker);
    EXPECT_EQ(CanvasPixel(canvas, 1, 3), kMarker);
    // The answer 0 also resets the background and text colours of the device context to the window
    // colours. With the other answers the background colour stays as it was.
    if (row.answer == 0) {
      EXPECT_EQ(GetBkColor(canvas.dc), GetSysColor(COLOR_WINDOW));
      EXPECT_EQ(GetTextColor(canvas.dc), GetSysColor(COLOR_WINDOWTEXT));
    } else {
      EXPECT_EQ(GetBkColor(canvas.dc), RGB(1, 1, 1));
    }
    DeleteCanvas(&canvas);
  }
  // The erase handler fills the client area the same way and answers 1.
  parentScript.colourValue = reinterpret_cast<LRESULT>(brush);
  Canvas canvas = CreateCanvas(32, 32);
  EXPECT_EQ(SendMessageA(button, WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc), 0), 1);
  EXPECT_EQ(Hex(CanvasPixel(canvas, 31, 31)), Hex(RGB(77, 66, 55)));
  DeleteCanvas(&canvas);
  DestroyWindow(button);
  DeleteObject(brush);
}

// ---- The cache keeps its colours ----

TEST_F(PaintTest, CacheTakesItsColoursOnce) {
  const int indices[] = {COLOR_BTNFACE, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_WINDOWFRAME};
  COLORREF before[4], changed[4] = {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12)};
  // SetSysColors changes the colours for the whole desktop, so the old ones are kept to be put
  // back at the end.
  for (int i = 0; i < 4; ++i) before[i] = GetSysColor(indices[i]);

  // Paint the cases with the colours as they are, then with changed ones.
  const std::vector<PaintCase> cases = {
      Case("raised"),
      Case("checked").CheckState(1),
      Case("focused").Style(BMP | WS_TABSTOP).Focused(),
      Case("chiseled").Chiseled(),
  };
  std::vector<std::vector<uint32_t>> expected;
  for (const PaintCase& c : cases) {
    Canvas canvas = PaintCaseToCanvas(c);
    // Copies the 1024 pixels, because the canvas memory goes away with DeleteCanvas on the next
    // line.
    expected.emplace_back(canvas.bits, canvas.bits + 32 * 32);
    DeleteCanvas(&canvas);
  }
  // Stops here if the colours could not be changed, since the second round would then compare two
  // equal situations.
  ASSERT_TRUE(SetSysColors(4, indices, changed));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(1, 2, 3));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Canvas canvas = PaintCaseToCanvas(cases[i]);
    GdiFlush();
    // Compares with the stored pixels and not through ExpectPoints, because ColourOf would already
    // return the changed colours. EXPECT keeps the test running, so the old colours are restored
    // even after a difference.
    EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), canvas.bits)) << "the paint changed";
    DeleteCanvas(&canvas);
  }
  SetSysColors(4, indices, before);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), before[0]);
}

}  // namespace
