// Editing in the panel: every slider and direction button changes the
// session's record at once, as FXGetParms sees it.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "panel/panel.h"
#include "panel/tests/panel_host.h"

namespace {

// The panel's WM_COMMAND traffic, recorded on its way in.
struct Command {
  // The two halves of a WM_COMMAND wParam: the control's identifier from the low word, the
  // notification code from the high word.
  int id, code;
  bool operator==(const Command& other) const { return id == other.id && code == other.code; }
};
// Shared by every Editing test. SetUp empties it before the recorder goes in, so whatever the
// panel received while opening is not counted.
std::vector<Command> commands;
WNDPROC panelProc = nullptr;

// Logs the command before passing it on, so a command the panel ignores is listed too. The panel's
// own result goes back unchanged.
LRESULT CALLBACK RecordCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) commands.push_back({LOWORD(wParam), HIWORD(wParam)});
  return CallWindowProcA(panelProc, window, message, wParam, lParam);
}

// Scans the identifiers in ascending order, so the result can be compared with a plain vector. A
// missing button reads as 0 and so counts as unchecked.
std::vector<int> CheckedButtons(HWND panel) {
  std::vector<int> checked;
  for (int id = 210; id <= 217; ++id)
    if (GetWindowWord(GetDlgItem(panel, id), kCheckStateOffset) != 0) checked.push_back(id);
  return checked;
}

// Each test gets its own session, opened from the same text, with the panel subclassed by
// RecordCommands. The host object itself is shared between tests, so TearDown must end the
// session.
class Editing : public testing::Test {
 protected:
  void SetUp() override {
    // The text starts with direction 3, which is button 213, and spacing 0.5, which the record
    // holds as 36 (0.5 * 72).
    ASSERT_EQ(Crazel().beginParms(&host.context, "3 0.5 5 5 5"), 1);
    panel = PanelOf(host);
    ASSERT_NE(panel, nullptr);
    commands.clear();
    panelProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordCommands)));
  }
  void TearDown() override {
    // The panel's procedure goes back before the session ends. GoogleTest runs TearDown even when
    // an ASSERT stopped SetUp, hence the null check.
    if (panel) SetWindowLongPtrA(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(panelProc));
    Crazel().endParms(&host.context);
  }
  // Follows the context's pointer on each call. It may be used only while the session is open,
  // since the pointer is null after endParms.
  FXParms& record() { return *host.context.parms; }
  std::string Readout(int id) { return WindowText(GetDlgItem(panel, id)); }

  TestHost& host = Host();
  HWND panel = nullptr;
};

TEST_F(Editing, ArrowKeysStepEachSliderAndTheRecordFollows) {
  // The pointer to member lets one loop check three different record fields. For spacing the
  // values run 36, 40, 36, 32, then 100 at the End key.
  struct Slider {
    int id, readout;
    int32_t FXParms::*field;
    int start, step, maximum;
  };
  const Slider sliders[] = {{220, 221, &FXParms::crackSpacing, 36, 4, 100},
                            {222, 223, &FXParms::crackDepth, 5, 1, 10},
                            {224, 225, &FXParms::brightness, 5, 1, 10}};
  for (const Slider& s : sliders) {
    SCOPED_TRACE(s.id);
    HWND trackbar = GetDlgItem(panel, s.id);
    ASSERT_EQ(record().*s.field, s.start);
    // The key goes to the trackbar, which notifies the panel with a scroll message.
    // PanelDefaultProc forwards that as WM_COMMAND, and HandleCommand reads the position back into
    // the record. All of it is sent, not posted, so the record is up to date when this call
    // returns.
    SendMessageA(trackbar, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageA(trackbar, WM_KEYUP, VK_RIGHT, 0);
    EXPECT_EQ(record().*s.field, s.start + s.step);
    EXPECT_EQ(Readout(s.readout), std::to_string(s.start + s.step));
    // Two steps back from start + step, which ends one step below the start.
    SendMessageA(trackbar, WM_KEYDOWN, VK_LEFT, 0);
    SendMessageA(trackbar, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(record().*s.field, s.start - s.step);
    SendMessageA(trackbar, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(record().*s.field, s.maximum);
    SendMessageA(trackbar, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(record().*s.field, s.maximum) << "the slider keeps the value in range";
    EXPECT_EQ(Readout(s.readout), std::to_string(s.maximum));
  }
  // Spacing 100 is written as 100 / 72 = 1.389. Direction and the last number have no slider here
  // and keep their values.
  EXPECT_EQ(SessionText(&host.context), "3 1.389 10 10 5");
  // Every notification became a command with code 2 (not a thumb drag).
  ASSERT_FALSE(commands.empty());
  for (const Command& c : commands) EXPECT_EQ(c.code, 2) << c.id;
}

TEST_F(Editing, DraggingTheSpacingThumbUpdatesFieldAndReadoutBeforeTheRelease) {
  HWND trackbar = GetDlgItem(panel, 220);
  RECT thumb;
  SendMessageA(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // The press must land on the thumb itself; a press elsewhere on the channel would page the
  // slider instead of starting a drag.
  const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
  SendMessageA(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageA(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 25, y));
  const int dragged = record().crackSpacing;
  EXPECT_GT(dragged, 36) << "the field follows the thumb";
  EXPECT_EQ(Readout(221), std::to_string(dragged));
  // Only the direction is compared here, because the spacing reached after 25 pixels depends on
  // the trackbar's width.
  EXPECT_EQ(SessionText(&host.context).substr(0, 2), "3 ");
  SendMessageA(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 2000, y));
  EXPECT_EQ(record().crackSpacing, 100) << "past the end it stays at the maximum";
  EXPECT_EQ(Readout(221), "100");
  SendMessageA(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(x + 2000, y));
  EXPECT_EQ(record().crackSpacing, 100);
  EXPECT_EQ(SessionText(&host.context), "3 1.389 5 5 5");
  // Code 1 while tracking, code 2 for the final notifications.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands.front(), (Command{220, 1}));
  EXPECT_EQ(commands.back(), (Command{220, 2}));
}

TEST_F(Editing, ClickingADirectionButtonSetsTheDirectionAndChecksOnlyIt) {
  for (int id = 210; id <= 217; ++id) {
    SCOPED_TRACE(id);
    HWND button = GetDlgItem(panel, id);
    // The point is in the button's client coordinates, and press and release share it so that the
    // pair counts as a click.
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    EXPECT_EQ(record().direction, id);
    EXPECT_EQ(CheckedButtons(panel), std::vector<int>{id});
    // The text carries the button's offset from 210, so button 215 gives "5 0.500 5 5 5".
    EXPECT_EQ(SessionText(&host.context), std::to_string(id - 210) + " 0.500 5 5 5");
  }
}

TEST_F(Editing, DoubleClickGivesTheClickAndIgnoresCodeOne) {
  HWND button = GetDlgItem(panel, 215);
  SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  SendMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
  SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  // Four mouse messages give just two commands. HandleCommand acts on code 0 (BN_CLICKED) only, so
  // the second one leaves the record alone.
  EXPECT_EQ(commands, (std::vector<Command>{{215, 0}, {215, 1}}));
  EXPECT_EQ(record().direction, 215);
  EXPECT_EQ(CheckedButtons(panel), std::vector<int>{215});

  // Code 1 alone, and the centre button, change nothing.
  SendMessageA(panel, WM_COMMAND, MAKEWPARAM(211, 1), reinterpret_cast<LPARAM>(GetDlgItem(panel, 211)));
  // Here the code is that of a click, but 201 lies outside the direction buttons 210 to 217.
  SendMessageA(panel, WM_COMMAND, MAKEWPARAM(201, 0), reinterpret_cast<LPARAM>(GetDlgItem(panel, 201)));
  EXPECT_EQ(record().direction, 215);
  EXPECT_EQ(CheckedButtons(panel), std::vector<int>{215});
}

TEST_F(Editing, ScrollFromAControlThatIsNoTrackbarIsIgnored) {
  // A stand-in with the brightness slider's identifier: were it forwarded,
  // brightness and its read-out would be rewritten.
  HWND standIn = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 4, 4, panel, reinterpret_cast<HMENU>(224),
                                 nullptr, nullptr);
  ASSERT_NE(standIn, nullptr);
  // A marker no slider could produce: any handled brightness command would replace it with a
  // number.
  SetDlgItemTextA(panel, 225, "x");
  for (UINT message : {WM_HSCROLL, WM_VSCROLL}) {
    SendMessageA(panel, message, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(standIn));
    // With no control in lParam the class name stays empty, so it cannot match the trackbar class.
    SendMessageA(panel, message, MAKEWPARAM(SB_LINEDOWN, 0), 0);  // a window scroll bar
  }
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(Readout(225), "x");
  EXPECT_EQ(record().brightness, 5);
  // The real trackbar's scroll goes through.
  SendMessageA(panel, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(GetDlgItem(panel, 224)));
  EXPECT_EQ(commands, (std::vector<Command>{{224, 2}}));
  // The position is still 5, so the replaced marker is what shows that the command was handled.
  EXPECT_EQ(Readout(225), "5");
  DestroyWindow(standIn);
}

TEST_F(Editing, HelpCursorOverTheHelpButtonOnly) {
  HCURSOR help = LoadCursorA(Crazel().handle, MAKEINTRESOURCEA(30000));
  ASSERT_NE(help, nullptr);
  // Clears the cursor first, so that finding the help cursor afterwards proves the procedure set
  // it.
  SetCursor(nullptr);
  SetWindowLongPtrA(panel, DWLP_MSGRESULT, 0);
  EXPECT_EQ(Crazel().dlgProc(panel, WM_SETCURSOR, reinterpret_cast<WPARAM>(GetDlgItem(panel, 30000)),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), help);
  // A dialog procedure's own TRUE only means "handled"; the value the sender of WM_SETCURSOR
  // receives is the one stored here.
  EXPECT_EQ(GetWindowLongPtrA(panel, DWLP_MSGRESULT), TRUE);
  for (HWND elsewhere : {panel, GetDlgItem(panel, 220), GetDlgItem(panel, 210)}) {
    SetCursor(nullptr);
    EXPECT_EQ(Crazel().dlgProc(panel, WM_SETCURSOR, reinterpret_cast<WPARAM>(elsewhere),
                               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              FALSE);
    EXPECT_NE(GetCursor(), help);
  }
  // Through the dialog manager, as the system sends it.
  EXPECT_EQ(SendMessageA(panel, WM_SETCURSOR, reinterpret_cast<WPARAM>(GetDlgItem(panel, 30000)),
                         MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            TRUE);
  EXPECT_EQ(GetCursor(), help);
}

TEST_F(Editing, ProcedureResults) {
  EXPECT_EQ(Crazel().dlgProc(panel, WM_ERASEBKGND, 0, 0), TRUE) << "nothing is erased";
  // No control has this identifier, yet WM_COMMAND is reported as handled whatever HandleCommand
  // does with it.
  EXPECT_EQ(Crazel().dlgProc(panel, WM_COMMAND, MAKEWPARAM(4242, 7), 0), TRUE);
  EXPECT_EQ(Crazel().dlgProc(panel, WM_USER, 0, 0), FALSE);
  // The scroll is forwarded as a command, but the scroll message itself still answers FALSE.
  EXPECT_EQ(Crazel().dlgProc(panel, WM_HSCROLL, 0, reinterpret_cast<LPARAM>(GetDlgItem(panel, 220))), FALSE);
}

// Does not use the fixture, because the session must already be over when the procedure is called.
// The host's window takes the place of the destroyed panel.
TEST(EditingWithoutRecord, ProcedureReadsNoMissingRecord) {
  TestHost& host = Host();
  ASSERT_EQ(Crazel().beginParms(&host.context, "3 0.5 5 5 5"), 1);
  ASSERT_EQ(Crazel().endParms(&host.context), 1);
  // After the session the procedure has no record to edit, and edits none.
  HWND window = host.parent;
  EXPECT_EQ(Crazel().dlgProc(window, WM_INITDIALOG, 0, 0), FALSE);
  for (int id : {220, 222, 224, 210, 217})
    EXPECT_EQ(Crazel().dlgProc(window, WM_COMMAND, MAKEWPARAM(id, 0), 0), TRUE);
  EXPECT_EQ(host.context.parms, nullptr);
}

// ---- Slider operations, on trackbars of the test's own ----

struct SliderMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const SliderMessage& o) const {
    return message == o.message && wParam == o.wParam && lParam == o.lParam;
  }
};
std::vector<SliderMessage> sliderMessages;
WNDPROC trackbarProc = nullptr;

LRESULT CALLBACK RecordSliderMessages(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The trackbar's own TBM_ messages start at WM_USER; the filter keeps painting and other system
  // messages out of the list.
  if (message >= WM_USER && message < WM_USER + 64) sliderMessages.push_back({message, wParam, lParam});
  return CallWindowProcA(trackbarProc, window, message, wParam, lParam);
}

TEST(Sliders, LineSizeAndTickFrequencyComeFromTheTemplateText) {
  struct Case {
    const char* text;
    int lineSize;   // -1: not sent
    int frequency;  // sent with the line size
  };
  // The fourth number is the line size, 1 when absent. The frequency is the smaller of the fifth
  // and sixth, with 0 counting as absent: 7 and 3 give 3, 0 and 5 give 5, 3 and -2 give -2. Empty
  // text sends neither message.
  const Case cases[] = {
      {"0 0 10 1 1 0", 1, 1},   {"0 0 100 4 10 0", 4, 10}, {"0 0 0 2 7 3", 2, 3},  {"0 0 0 2 0 5", 2, 5},
      {"0 0 0 2 5 0", 2, 5},    {"0 0 0 2 0 0", 2, 0},     {"0 0 0 2 -2 3", 2, -2}, {"0 0 0 2 3 -2", 2, -2},
      {"0 0 0", 1, 0},          {"0 0 0 3", 3, 0},         {"0 0 0 3 6", 3, 6},     {"", -1, 0},
  };
  HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 50, nullptr, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HWND trackbar = CreateWindowExA(0, TRACKBAR_CLASSA, c.text, WS_CHILD | TBS_AUTOTICKS, 0, 0, 150, 30, parent,
                                    reinterpret_cast<HMENU>(77), nullptr, nullptr);
    ASSERT_NE(trackbar, nullptr);
    trackbarProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(trackbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordSliderMessages)));
    sliderMessages.clear();
    EXPECT_EQ(SetupSlider(parent, 77, 7, 4, 100), 1);
    std::vector<SliderMessage> expected;
    if (c.lineSize >= 0) {
      expected.push_back({TBM_SETLINESIZE, 0, c.lineSize});
      expected.push_back({TBM_SETTICFREQ, static_cast<WPARAM>(c.frequency), 0});
    }
    // The order is part of the check: the range comes before the position, because a trackbar
    // limits a position to its current range. Only the last message asks for a redraw.
    expected.push_back({TBM_SETRANGEMIN, FALSE, 4});
    expected.push_back({TBM_SETRANGEMAX, FALSE, 100});
    expected.push_back({TBM_SETPOS, TRUE, 7});
    EXPECT_EQ(sliderMessages, expected);
    // Read after the comparison, since TBM_GETPOS would itself be recorded.
    EXPECT_EQ(GetSliderPos(parent, 77), 7);
    DestroyWindow(trackbar);
  }
  EXPECT_EQ(SetupSlider(parent, 78, 7, 4, 100), 0) << "no such control";
  EXPECT_EQ(GetSliderPos(parent, 78), 0);
  DestroyWindow(parent);
}

std::vector<Command> forwarded;
LRESULT CALLBACK RecordForwarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) forwarded.push_back({LOWORD(wParam), HIWORD(wParam)});
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(Sliders, ScrollCodesBecomeCommandsOneWhileTrackingTwoOtherwise) {
  WNDCLASSA recorder{};
  // The parent needs a procedure of its own here, as ForwardSliderScroll sends its command to the
  // trackbar's parent.
  recorder.lpfnWndProc = RecordForwarded;
  recorder.lpszClassName = "CrazelTestRecorder";
  RegisterClassA(&recorder);
  HWND parent = CreateWindowExA(0, recorder.lpszClassName, "", WS_POPUP, 0, 0, 200, 50, nullptr, nullptr, nullptr,
                                nullptr);
  HWND trackbar = CreateWindowExA(0, TRACKBAR_CLASSA, "", WS_CHILD, 0, 0, 150, 30, parent,
                                  reinterpret_cast<HMENU>(222), nullptr, nullptr);
  // Covers every trackbar code from 0 to 8; the comparison also requires exactly one command for
  // each.
  for (int code = TB_LINEUP; code <= TB_ENDTRACK; ++code) {
    forwarded.clear();
    ForwardSliderScroll(trackbar, code);
    EXPECT_EQ(forwarded, (std::vector<Command>{{222, code == TB_THUMBTRACK ? 1 : 2}})) << code;
  }
  // Takes the child trackbar with it, and must come first: a class cannot be unregistered while a
  // window of it exists.
  DestroyWindow(parent);
  UnregisterClassA(recorder.lpszClassName, nullptr);
}

}  // namespace
