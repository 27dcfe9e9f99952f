// Behaviour of the direction button: registration, press tracking,
// notifications, auto-repeat, checked state, dialog keys, real input.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "controls/tests/control_test_support.h"

namespace {

// Drives real button windows and checks what their parent was told, who holds capture and focus,
// and which state words remain. The fixture rebuilds the surroundings for each of its tests: a
// cleared parent plus a second child that can take the capture. Most input is simulated, either
// sent straight to the window procedure or posted through the message loop, and BehaviourTable
// runs every row both ways. Repaints are detected by a marker pixel that a repaint wipes out. The
// last tests use real timers, the dialog manager and injected mouse input.
const int kButtonId = 210;
const int kButtonSize = 30;
// In client coordinates, so it is inside a button wherever the button stands in its parent.
const LPARAM kInside = MAKELPARAM(5, 5);
// Packed as 0xFFFBFFFB; the button must read each half as a signed number to get -5 back, as
// happens when a captured pointer is left of or above it.
const LPARAM kOutside = MAKELPARAM(-5, -5);  // negative client coordinates

WORD TrackState(HWND button) { return GetWindowWord(button, kTrackStateOffset); }
WORD CheckState(HWND button) { return GetWindowWord(button, kCheckStateOffset); }

// Reduces the record to its notification codes in order of arrival, so that a whole sequence can
// be compared at once: a click and then a double click give {0, 1}.
std::vector<int> Codes() {
  std::vector<int> codes;
  for (const CommandRecord& record : parentCommands) codes.push_back(record.code);
  return codes;
}

// Cleans up both before and after each test, so windows, capture or script left by an earlier test
// do not leak into the next.
class DirectionButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTestParent();
    parent = TestParent();
    // Somewhere else for the focus and the capture to be.
    other = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 150, 10, 20, 20, parent, nullptr,
                            GetModuleHandleA(nullptr), nullptr);
    // The focus starts on the parent, so a button that has it later must have taken it itself.
    SetFocus(parent);
  }
  void TearDown() override { ClearTestParent(); }
  HWND parent = nullptr;
  HWND other = nullptr;
};

// ---- Class ----

TEST(DirectionButtonClass, RegistersTheClassOnceAndUnregistersIt) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // An earlier test may have registered the class already, and then the registration below would
  // fail. The result is ignored because the class may equally be absent.
  UnregisterDirectionButtonClass(instance);

  ATOM atom = RegisterDirectionButtonClass(instance, CS_HREDRAW);
  ASSERT_NE(atom, 0);
  WNDCLASSEXA info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetClassInfoExA(instance, "tvxicon", &info));
  // CS_HREDRAW is passed in and CS_DBLCLKS is added by the registration; finding both shows that
  // the extra style is combined, not replaced.
  EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS | CS_HREDRAW));
  EXPECT_EQ(info.lpfnWndProc, &DirectionButtonProc);
  EXPECT_EQ(info.cbClsExtra, 0);
  // The last field, the icon identifier, starts at offset 12 and takes 2 bytes, which makes 14.
  // The literal pins the layout, so a change of the constant alone is noticed.
  EXPECT_EQ(info.cbWndExtra, 14);
  EXPECT_EQ(info.hIcon, nullptr);
  // The system's arrow is a shared cursor, so loading it again gives the same handle and the two
  // can be compared.
  EXPECT_EQ(info.hCursor, LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
  EXPECT_EQ(info.hbrBackground, nullptr);
  EXPECT_EQ(info.lpszMenuName, nullptr);

  EXPECT_EQ(RegisterDirectionButtonClass(instance, 0), 0) << "a second registration must fail";
  EXPECT_TRUE(UnregisterDirectionButtonClass(instance));
  EXPECT_FALSE(GetClassInfoExA(instance, "tvxicon", &info));
  EXPECT_FALSE(UnregisterDirectionButtonClass(instance));

  // Registers once more without an extra style, which shows that unregistering left the name free
  // and that CS_DBLCLKS is there by itself.
  ASSERT_NE(RegisterDirectionButtonClass(instance, 0), 0);
  ASSERT_TRUE(GetClassInfoExA(instance, "tvxicon", &info));
  EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
}

TEST_F(DirectionButtonTest, AnswersDialogCodeAndStoresTheFont) {
  HWND button = CreateButton(parent, WS_TABSTOP, kButtonId, 10, 10, kButtonSize, kButtonSize);
  EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  // A stock font needs no clean-up, which suits a button that only stores the handle.
  HFONT font = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EXPECT_EQ(GetWindowLongA(button, kFontSlotOffset), reinterpret_cast<LONG>(font));
  EXPECT_EQ(SendMessageA(button, BM_GETCHECK, 0, 0), 0) << "BM_GETCHECK is left to the default procedure";
  // The button answers 0 here although the text is set; reading the text back below proves that it
  // was stored.
  EXPECT_EQ(SendMessageA(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("North")), 0);
  char text[16] = {};
  GetWindowTextA(button, text, sizeof text);
  EXPECT_STREQ(text, "North");
}

// ---- Behaviour table ----

enum class Act {
  Down, Up, DoubleClick, MoveIn, MoveOut, SpaceDown, SpaceUp, EnterDown, EnterUp,
  Timer, Disable, OtherTakesCapture, CancelMode, Check,
};

// Who must hold the capture once a row's acts are done; Other is the fixture's second child
// window.
enum class CaptureOwner { None, Button, Other };

// One scenario: a button style, the parent's reaction and a list of acts, followed by the state
// expected afterwards. When destroyed is true, the focus and the two state words are not checked,
// as there is no window left to ask.
struct BehaviourCase {
  const char* name;
  DWORD style;
  ClickReaction reaction;
  std::vector<Act> acts;
  std::vector<int> codes;  // notifications, in order
  CaptureOwner capture;
  bool focusOnButton;
  WORD trackState;
  WORD checkState;
  bool destroyed;
  DWORD settleMilliseconds;  // pumped afterwards: no timer click may arrive
};

// Input reaches the button sent, or posted and dispatched by the message loop.
void Deliver(bool post, HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  // Sent messages reach the window procedure directly. Posted ones pass through the queue and are
  // dispatched by the pump, together with whatever else is pending.
  if (!post) {
    SendMessageA(button, message, wParam, lParam);
    return;
  }
  PostMessageA(button, message, wParam, lParam);
  PumpMessages(0);
}

// Translates an act into the message or call it stands for. Disabling the button and giving the
// capture away are plain system calls in both modes; the system then sends the resulting messages
// itself.
void Perform(Act act, HWND button, HWND other, bool post) {
  switch (act) {
    case Act::Down: Deliver(post, button, WM_LBUTTONDOWN, MK_LBUTTON, kInside); break;
    case Act::Up: Deliver(post, button, WM_LBUTTONUP, 0, kInside); break;
    case Act::DoubleClick: Deliver(post, button, WM_LBUTTONDBLCLK, MK_LBUTTON, kInside); break;
    case Act::MoveIn: Deliver(post, button, WM_MOUSEMOVE, MK_LBUTTON, kInside); break;
    case Act::MoveOut: Deliver(post, button, WM_MOUSEMOVE, MK_LBUTTON, kOutside); break;
    case Act::SpaceDown: Deliver(post, button, WM_KEYDOWN, VK_SPACE, 1); break;
    // The high bits mark a key that was down and is now released, and the low word is a repeat
    // count of 1, as in a real key-up.
    case Act::SpaceUp: Deliver(post, button, WM_KEYUP, VK_SPACE, 0xC0000001); break;
    case Act::EnterDown: Deliver(post, button, WM_KEYDOWN, VK_RETURN, 1); break;
    case Act::EnterUp: Deliver(post, button, WM_KEYUP, VK_RETURN, 0xC0000001); break;
    // Carries the identifier of the button's own repeat timer, so a repeat can be produced without
    // waiting 100 ms.
    case Act::Timer: Deliver(post, button, WM_TIMER, 1, 0); break;
    case Act::Disable: EnableWindow(button, FALSE); break;
    case Act::OtherTakesCapture: SetCapture(other); break;
    // The button does not handle this message. The default procedure releases the capture, and the
    // resulting WM_CAPTURECHANGED ends the press.
    case Act::CancelMode: Deliver(post, button, WM_CANCELMODE, 0, 0); break;
    case Act::Check: Deliver(post, button, BM_SETCHECK, 1, 0); break;
  }
}

const WORD kIdle = 0;
const WORD kInsideOnly = TS_INSIDE;  // a finished press leaves TS_INSIDE set
// The value during a press with the pointer inside; leaving takes it down to TS_TRACKING alone.
const WORD kHeld = TS_TRACKING | TS_INSIDE;

using A = Act;
using R = ClickReaction;
using C = CaptureOwner;

// Each row reads: name, style, reaction, acts, codes, capture, focus on button, track state, check
// state, destroyed, settling time. In the row "auto-repeat timer and release", the press gives one
// 0 and the two timer acts one each, while the release adds none because an auto-repeat button has
// already clicked: {0, 0, 0}. The 300 ms that follow span three timer periods, so a timer left
// running would add codes and fail the row.
const std::vector<BehaviourCase>& BehaviourCases() {
  static const std::vector<BehaviourCase> cases = {
      {"click", 0, R::None, {A::Down, A::Up}, {0}, C::None, true, kInsideOnly, 0, false, 0},
      {"held", 0, R::None, {A::Down}, {}, C::Button, true, kHeld, 0, false, 0},
      {"release outside", 0, R::None, {A::Down, A::MoveOut, A::Up}, {}, C::None, true, kIdle, 0, false, 0},
      {"leave and re-enter", 0, R::None, {A::Down, A::MoveOut, A::MoveIn, A::Up}, {0}, C::None, true, kInsideOnly,
       0, false, 0},
      {"move while idle", 0, R::None, {A::MoveIn, A::MoveOut}, {}, C::None, false, kIdle, 0, false, 0},
      {"second press ignored", 0, R::None, {A::Down, A::Down, A::Up}, {0}, C::None, true, kInsideOnly, 0, false, 0},
      {"double click", 0, R::None, {A::Down, A::Up, A::DoubleClick, A::Up}, {0, 1}, C::None, true, kInsideOnly, 0,
       false, 0},
      {"click on press", IBS_CLICKONPRESS, R::None, {A::Down}, {0}, C::None, true, kInsideOnly, 0, false, 0},
      {"click on press, then up", IBS_CLICKONPRESS, R::None, {A::Down, A::Up}, {0}, C::None, true, kInsideOnly, 0,
       false, 0},
      {"disabled takes no input", WS_DISABLED, R::None,
       {A::Down, A::Up, A::DoubleClick, A::SpaceDown, A::SpaceUp, A::Timer}, {}, C::None, false, kIdle, 0, false, 0},
      {"disabled still takes the check", WS_DISABLED, R::None, {A::Down, A::Check}, {}, C::None, false, kIdle, 1,
       false, 0},
      {"inert takes no input", IBS_INERT, R::None,
       {A::Down, A::Up, A::DoubleClick, A::SpaceDown, A::SpaceUp, A::Timer}, {}, C::None, false, kIdle, 0, false, 0},
      {"inert still takes the check", IBS_INERT | IBS_AUTOREPEAT, R::None, {A::Check, A::Down}, {}, C::None, false,
       kIdle, 1, false, 0},
      {"space bar", 0, R::None, {A::SpaceDown, A::SpaceUp}, {0}, C::None, true, kInsideOnly, 0, false, 0},
      {"space bar held", 0, R::None, {A::SpaceDown, A::SpaceDown, A::SpaceDown, A::SpaceUp}, {0}, C::None, true,
       kInsideOnly, 0, false, 0},
      {"space bar held, mouse moved out", 0, R::None, {A::SpaceDown, A::MoveOut, A::SpaceUp}, {}, C::None, true,
       kIdle, 0, false, 0},
      {"space bar takes the capture", 0, R::None, {A::SpaceDown}, {}, C::Button, true, kHeld, 0, false, 0},
      {"mouse press ended by space up", 0, R::None, {A::Down, A::SpaceUp}, {0}, C::None, true, kInsideOnly, 0, false,
       0},
      {"other keys do nothing", 0, R::None, {A::EnterDown, A::EnterUp}, {}, C::None, false, kIdle, 0, false, 0},
      {"timer on an idle button clicks", 0, R::None, {A::Timer}, {0}, C::None, false, kIdle, 0, false, 0},
      {"disable mid-press", 0, R::None, {A::Down, A::Disable, A::Up}, {}, C::None, false, kInsideOnly, 0, false, 0},
      {"parent disables in the click", 0, R::DisableSender, {A::Down, A::Up}, {0}, C::None, false, kInsideOnly, 0,
       false, 0},
      {"parent destroys in the click", 0, R::DestroySender, {A::Down, A::Up}, {0}, C::None, false, 0, 0, true, 0},
      {"capture lost", 0, R::None, {A::Down, A::OtherTakesCapture, A::Up}, {}, C::Other, true, kInsideOnly, 0, false,
       0},
      {"cancel mode", 0, R::None, {A::Down, A::CancelMode, A::Up}, {}, C::None, true, kInsideOnly, 0, false, 0},
      {"auto-repeat press", IBS_AUTOREPEAT, R::None, {A::Down}, {0}, C::Button, true, kHeld | TS_REPEATING, 0,
       false, 0},
      {"auto-repeat timer and release", IBS_AUTOREPEAT, R::None, {A::Down, A::Timer, A::Timer, A::Up}, {0, 0, 0},
       C::None, true, kInsideOnly, 0, false, 300},
      {"auto-repeat released outside", IBS_AUTOREPEAT, R::None, {A::Down, A::MoveOut, A::Up}, {0}, C::None, true,
       kIdle, 0, false, 300},
      {"auto-repeat double click", IBS_AUTOREPEAT, R::None, {A::Down, A::Up, A::DoubleClick, A::Up}, {0, 1},
       C::None, true, kInsideOnly, 0, false, 300},
      {"auto-repeat disabled mid-press", IBS_AUTOREPEAT, R::None, {A::Down, A::Disable, A::Timer}, {0}, C::None,
       false, kInsideOnly, 0, false, 300},
      {"auto-repeat capture lost", IBS_AUTOREPEAT, R::None, {A::Down, A::OtherTakesCapture}, {0}, C::Other, true,
       kInsideOnly, 0, false, 300},
      {"auto-repeat, parent disables in the click", IBS_AUTOREPEAT, R::DisableSender, {A::Down}, {0}, C::None, false,
       kInsideOnly, 0, false, 300},
      {"auto-repeat, parent destroys in the click", IBS_AUTOREPEAT, R::DestroySender, {A::Down}, {0}, C::None, false,
       0, 0, true, 300},
      {"click on press, parent destroys in the click", IBS_CLICKONPRESS, R::DestroySender, {A::Down}, {0}, C::None,
       false, 0, 0, true, 0},
      {"click never checks", 0, R::None, {A::Down, A::Up, A::Down, A::Up}, {0, 0}, C::None, true, kInsideOnly, 0,
       false, 0},
  };
  return cases;
}

TEST_F(DirectionButtonTest, BehaviourTable) {
  for (int post = 0; post < 2; ++post)
  for (const BehaviourCase& c : BehaviourCases()) {
    SCOPED_TRACE(std::string(c.name) + (post ? " (posted)" : " (sent)"));
    // The record and script are cleared for each row, as the fixture does this only once for the
    // whole table.
    ResetParent();
    SetFocus(parent);
    HWND button = CreateButton(parent, WS_TABSTOP | c.style, kButtonId, 10, 10, kButtonSize, kButtonSize);
    ASSERT_NE(button, nullptr);
    // Set after the button exists, so the reaction applies to the row's acts and not to its
    // creation.
    parentScript.reaction = c.reaction;
    // Acts go on even if the button has been destroyed or disabled by then; messages to a dead
    // handle simply fail.
    for (Act act : c.acts) Perform(act, button, other, post != 0);
    PumpMessages(c.settleMilliseconds);

    EXPECT_EQ(Codes(), c.codes);
    for (const CommandRecord& record : parentCommands) {
      // The sender is compared as a plain handle value, which works for a destroyed button too.
      EXPECT_EQ(record.id, kButtonId);
      EXPECT_EQ(record.sender, button);
    }
    EXPECT_EQ(IsWindow(button) == FALSE, c.destroyed);
    // A row that expects no owner compares with null, so a capture left behind by a finished press
    // fails here.
    HWND expectedCapture = c.capture == C::Button ? button : c.capture == C::Other ? other : nullptr;
    EXPECT_EQ(GetCapture(), expectedCapture);
    if (!c.destroyed) {
      EXPECT_EQ(GetFocus() == button, c.focusOnButton);
      EXPECT_EQ(TrackState(button), c.trackState);
      EXPECT_EQ(CheckState(button), c.checkState);
    }
    // Rows such as "held" end in mid-press, and others leave the capture with the second window.
    // Releasing it keeps the next row from starting with a captured mouse.
    ReleaseCapture();
    if (IsWindow(button)) DestroyWindow(button);
    PumpMessages(0);
  }
}

// ---- Checked state ----

// A marker drawn straight into the window's dc survives unless the button repaints.
const COLORREF kMarker = RGB(250, 0, 250);

// Point (15, 15) is the middle of the 30 x 30 button, well away from its edges.
void DrawMarker(HWND button) {
  HDC dc = GetDC(button);
  SetPixel(dc, 15, 15, kMarker);
  ReleaseDC(button, dc);
}

// Reads the screen through the window's own dc, so it shows what is visible without asking the
// button to paint.
COLORREF MarkerPixel(HWND button) {
  HDC dc = GetDC(button);
  COLORREF colour = GetPixel(dc, 15, 15);
  ReleaseDC(button, dc);
  return colour;
}

TEST_F(DirectionButtonTest, SetCheckMessagesStoreTheStateAndRepaintOnlyOnChange) {
  const UINT messages[] = {BM_SETCHECK, BM_SETSTATE, WM_USER + 1, WM_USER + 3};
  for (UINT message : messages) {
    SCOPED_TRACE(message);
    HWND button = CreateButton(parent, 0, kButtonId, 10, 10, kButtonSize, kButtonSize);
    // Lets the first paint finish; if it were still pending, it could wipe the marker later and
    // look like a repaint caused by the message.
    PumpMessages(0);

    DrawMarker(button);
    // Proves that the marker can be drawn and read back; otherwise a covered window would pass for
    // a repainted one.
    ASSERT_EQ(MarkerPixel(button), kMarker);
    EXPECT_EQ(SendMessageA(button, message, 1, 0), 0);
    EXPECT_EQ(CheckState(button), 1);
    EXPECT_NE(MarkerPixel(button), kMarker) << "a new value repaints";

    DrawMarker(button);
    SendMessageA(button, message, 1, 0);
    EXPECT_EQ(MarkerPixel(button), kMarker) << "the same value repaints nothing";

    // Only the low 16 bits count, in the comparison and in the store.
    SendMessageA(button, message, 0x20001, 0);
    EXPECT_EQ(MarkerPixel(button), kMarker);
    EXPECT_EQ(CheckState(button), 1);
    // The low word of 0x30000 is 0, so this clears the check although the full value is not zero.
    SendMessageA(button, message, 0x30000, 0);
    EXPECT_EQ(CheckState(button), 0);
    EXPECT_NE(MarkerPixel(button), kMarker);

    // Values other than 0 and 1 are kept as they are, not reduced to a flag.
    SendMessageA(button, message, 7, 0);
    EXPECT_EQ(CheckState(button), 7);
    EXPECT_TRUE(parentCommands.empty()) << "the owner's check is never reported";
    DestroyWindow(button);
  }
}

// An inactive button refuses input, but its owner can still change the check and must see the
// change at once.
TEST_F(DirectionButtonTest, InactiveButtonRepaintsForItsCheck) {
  HWND button = CreateButton(parent, IBS_INERT, kButtonId, 10, 10, kButtonSize, kButtonSize);
  PumpMessages(0);
  DrawMarker(button);
  SendMessageA(button, BM_SETCHECK, 1, 0);
  EXPECT_EQ(CheckState(button), 1);
  EXPECT_NE(MarkerPixel(button), kMarker);
}

TEST_F(DirectionButtonTest, FocusChangesRepaintOnlyTabStopButtons) {
  struct Row {
    DWORD style;
    bool repaints;
  };
  // The third row shows that being a tab stop is not enough: an inactive button stays unpainted on
  // focus changes as well.
  const Row rows[] = {{WS_TABSTOP, true}, {0, false}, {WS_TABSTOP | IBS_INERT, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    HWND button = CreateButton(parent, row.style, kButtonId, 10, 10, kButtonSize, kButtonSize);
    PumpMessages(0);
    DrawMarker(button);
    // SetFocus sends its messages before it returns and RedrawButton paints at once, so the pixel
    // can be read without pumping.
    SetFocus(button);
    EXPECT_EQ(MarkerPixel(button) != kMarker, row.repaints) << "on focus";
    // Drawn again because the first focus change may have wiped it.
    DrawMarker(button);
    SetFocus(parent);
    EXPECT_EQ(MarkerPixel(button) != kMarker, row.repaints) << "on focus loss";
    DestroyWindow(button);
  }
}

// ---- Auto-repeat in real time ----

size_t ClicksAfterPumping(DWORD milliseconds) {
  PumpMessages(milliseconds);
  return parentCommands.size();
}

// Pumps until `clicks` notifications have arrived, for at most 3 seconds
// (generous: a loaded machine delays timer messages).
size_t PumpUntilClicks(size_t clicks) {
  DWORD start = GetTickCount();
  while (parentCommands.size() < clicks && GetTickCount() - start < 3000) PumpMessages(20);
  return parentCommands.size();
}

TEST_F(DirectionButtonTest, AutoRepeatRepeatsWhileHeldAndStopsOnRelease) {
  HWND button = CreateButton(parent, IBS_AUTOREPEAT, kButtonId, 10, 10, kButtonSize, kButtonSize);
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, kInside);
  ASSERT_EQ(parentCommands.size(), 1u) << "the press itself clicks";
  // Four notifications are the press itself plus three timer repeats, roughly 300 ms on an idle
  // machine.
  size_t held = PumpUntilClicks(4);
  EXPECT_GE(held, 4u) << "repeats arrive while the button is held";
  for (const CommandRecord& record : parentCommands) EXPECT_EQ(record.code, 0);
  SendMessageA(button, WM_LBUTTONUP, 0, kInside);
  // 400 ms cover about four repeat periods, so a timer that had survived the release would raise
  // the total.
  EXPECT_EQ(ClicksAfterPumping(400), held) << "none after the release";
  EXPECT_EQ(TrackState(button) & TS_REPEATING, 0);
}

// Three ways to end a repeat without a button-up. Each must stop the timer through AbortPress: by
// WM_ENABLE, by WM_CAPTURECHANGED or by WM_DESTROY.
TEST_F(DirectionButtonTest, AutoRepeatStopsWhenDisabledOrWhenTheCaptureIsLost) {
  enum class Ending { Disable, CaptureLoss, Destroy };
  const Ending endings[] = {Ending::Disable, Ending::CaptureLoss, Ending::Destroy};
  for (Ending ending : endings) {
    SCOPED_TRACE(static_cast<int>(ending));
    ResetParent();
    HWND button = CreateButton(parent, IBS_AUTOREPEAT, kButtonId, 10, 10, kButtonSize, kButtonSize);
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, kInside);
    // Waiting for three clicks makes sure that the timer is really running before the press is cut
    // short.
    size_t held = PumpUntilClicks(3);
    EXPECT_GE(held, 3u);
    if (ending == Ending::Disable) EnableWindow(button, FALSE);
    if (ending == Ending::CaptureLoss) SetCapture(other);
    if (ending == Ending::Destroy) DestroyWindow(button);
    EXPECT_EQ(ClicksAfterPumping(400), held);
    // After the capture-loss ending the second window still holds the capture, which would carry
    // over into the next round.
    ReleaseCapture();
    if (IsWindow(button)) DestroyWindow(button);
  }
}

// ---- Dialog keys ----

TEST_F(DirectionButtonTest, ArrowKeysLeaveTheFocusWhereItIs) {
  // "#32770" is the system's dialog class, which gives IsDialogMessage a window with real dialog
  // behaviour without a template.
  HWND dialog = CreateWindowExA(WS_EX_CONTROLPARENT, "#32770", "dialog", WS_CHILD | WS_VISIBLE, 10, 100, 200, 100,
                                parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(dialog, nullptr);
  // WS_GROUP opens a group, and arrow keys move within one. This button and the next form the
  // first group, the two standard buttons the second, so both have a neighbour to move to.
  HWND first = CreateButton(dialog, WS_TABSTOP | WS_GROUP, 210, 10, 10, 30, 30);
  CreateButton(dialog, WS_TABSTOP, 211, 50, 10, 30, 30);
  // Standard buttons show that the dialog manager would move the focus.
  HWND standard = CreateWindowExA(0, "BUTTON", "a", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP, 90, 10, 30, 30,
                                  dialog, reinterpret_cast<HMENU>(300), GetModuleHandleA(nullptr), nullptr);
  CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 130, 10, 30, 30, dialog,
                  reinterpret_cast<HMENU>(301), GetModuleHandleA(nullptr), nullptr);

  // Hands the key messages to the dialog manager as a dialog's message loop would. It either moves
  // the focus or passes the key on to the control, depending on the control's answer to
  // WM_GETDLGCODE.
  auto pressArrow = [&](HWND focus, WPARAM key) {
    SetFocus(focus);
    MSG message = {};
    message.hwnd = focus;
    message.message = WM_KEYDOWN;
    message.wParam = key;
    message.lParam = 1;
    IsDialogMessageA(dialog, &message);
    message.message = WM_KEYUP;
    message.lParam = 0xC0000001;
    IsDialogMessageA(dialog, &message);
    PumpMessages(0);
  };
  const WPARAM arrows[] = {VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP};
  for (WPARAM key : arrows) {
    SCOPED_TRACE(key);
    pressArrow(first, key);
    EXPECT_EQ(GetFocus(), first);
    // The key does reach the button, and one other than space must not start a press.
    EXPECT_EQ(TrackState(first), 0);
    pressArrow(standard, key);
    EXPECT_NE(GetFocus(), standard) << "the dialog manager moves the focus of a standard button";
  }
  DestroyWindow(dialog);
}

// ---- Real input ----

void SendMouseButton(DWORD flag) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flag;
  SendInput(1, &input, sizeof input);
}

TEST_F(DirectionButtonTest, RealMouseClickAndDoubleClick) {
  HWND button = CreateButton(parent, WS_TABSTOP, kButtonId, 40, 40, kButtonSize, kButtonSize);
  POINT centre = {kButtonSize / 2, kButtonSize / 2};
  ClientToScreen(button, &centre);
  SetCursorPos(centre.x, centre.y);
  PumpMessages(100);
  // Injected input goes to whatever window is under the cursor, so with another one on top the
  // rest of the test would prove nothing.
  ASSERT_EQ(WindowFromPoint(centre), button) << "another window covers the button";

  SendMouseButton(MOUSEEVENTF_LEFTDOWN);
  PumpMessages(100);
  EXPECT_EQ(GetCapture(), button) << "the press holds the capture";
  EXPECT_EQ(GetFocus(), button);
  EXPECT_EQ(TrackState(button), kHeld);
  SendMouseButton(MOUSEEVENTF_LEFTUP);
  PumpMessages(100);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Codes(), std::vector<int>({0}));

  // Released outside after the pointer left: the capture still brings the moves.
  ResetParent();
  // Waits out the double-click time; otherwise the next press at the same spot would arrive as a
  // double click and start no tracking.
  PumpMessages(GetDoubleClickTime() + 100);
  SendMouseButton(MOUSEEVENTF_LEFTDOWN);
  PumpMessages(50);
  // 90 pixels to the right of the centre of a 30 pixel button is well outside it.
  SetCursorPos(centre.x + 3 * kButtonSize, centre.y);
  PumpMessages(100);
  // The press goes on but TS_INSIDE is gone, which is why the release that follows must not click.
  EXPECT_EQ(TrackState(button), TS_TRACKING);
  SendMouseButton(MOUSEEVENTF_LEFTUP);
  PumpMessages(100);
  EXPECT_TRUE(parentCommands.empty());

  SetCursorPos(centre.x, centre.y);
  PumpMessages(GetDoubleClickTime() + 100);
  // Cleared after the wait, so the codes checked below come from the four events alone.
  ResetParent();
  // The first pair gives the click, code 0. The second press arrives as WM_LBUTTONDBLCLK and gives
  // code 1, and its release finds no press to end.
  SendMouseButton(MOUSEEVENTF_LEFTDOWN);
  SendMouseButton(MOUSEEVENTF_LEFTUP);
  SendMouseButton(MOUSEEVENTF_LEFTDOWN);
  SendMouseButton(MOUSEEVENTF_LEFTUP);
  PumpMessages(200);
  EXPECT_EQ(Codes(), std::vector<int>({0, 1})) << "CS_DBLCLKS turns the second press into a double click";
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
