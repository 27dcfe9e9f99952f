// Parameter sessions in the test host: the panel at start, failures, teardown.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/controls.h"
#include "panel/tests/panel_host.h"

namespace {

// Runs the effect module's parameter calls against a real host window and checks what the user
// would see. A test opens a session with beginParms, looks at the panel's controls or sends them
// messages, reads the record back as text and closes with endParms. The tests share one pattern of
// state: the context's parms pointer holds the open session's record, and is null once that
// session has ended or was refused. As a second begin is refused while a session is open, every
// begin that succeeds needs its end before the next.
const int kDirections[] = {210, 211, 212, 213, 214, 215, 216, 217};

int SliderPos(HWND panel, int id) { return static_cast<int>(SendDlgItemMessageA(panel, id, TBM_GETPOS, 0, 0)); }

// The direction buttons whose checkState word is set.
std::vector<int> CheckedButtons(HWND panel) {
  // Filled in the order of kDirections, so comparing with an expected list also catches two
  // buttons set at once, or none.
  std::vector<int> checked;
  for (int id : kDirections)
    if (GetWindowWord(GetDlgItem(panel, id), kCheckStateOffset) != 0) checked.push_back(id);
  return checked;
}

bool ClassExists(const char* name) {
  WNDCLASSA info;
  // Looked up under the module's own instance handle, because a window class belongs to the module
  // that registered it.
  return GetClassInfoA(Crazel().handle, name, &info) != 0;
}

class Session : public testing::Test {
 protected:
  // Closes a session that a failed ASSERT left open; with no session open the call does nothing
  // but return 1.
  void TearDown() override { Crazel().endParms(&host.context); }
  TestHost& host = Host();
};

struct StartCase {
  const char* name;
  const char* text;  // none: no parameter string
  // What the sliders and their read-outs show, after rounding and clamping; the spacing is in
  // pixels.
  int spacing, depth, brightness;
  // Empty when the record's direction matches no button, as with token 9, which gives 210 + 9 =
  // 219.
  std::vector<int> checked;
  const char* parmsText;  // FXGetParms' text (its start when the seed is the time)
};

TEST_F(Session, StartShowsTheRecordsValues) {
  // Spacing tokens are inches at 72 pixels per inch: 0.208 * 72 = 14.976 rounds to 15, and 15 / 72
  // is written back as 0.208. 0.01 gives 1 pixel, is raised to 4 and reads back as 0.056. Depth
  // and brightness are not bounded when the string is read, yet 15 comes back as 10: opening the
  // panel brings them into range in the record too. The direction is left as it was, even at 219.
  const StartCase cases[] = {
      {"none", nullptr, 15, 6, 9, {212}, "2 0.208 6 9 "},
      {"empty", "", 4, 0, 0, {210}, "0 0.056 0 0 0"},
      {"normal at 72", "4 0.208 6 9 99", 15, 6, 9, {214}, "4 0.208 6 9 99"},
      {"direction 219", "9 0.208 6 9 1", 15, 6, 9, {}, "9 0.208 6 9 1"},
      {"brightness 15", "3 0.5 7 15 5", 36, 7, 10, {213}, "3 0.500 7 10 5"},
      {"brightness -5", "3 0.5 7 -5 5", 36, 7, 0, {213}, "3 0.500 7 0 5"},
      {"depth 12", "5 0.5 12 3 0", 36, 10, 3, {215}, "5 0.500 10 3 0"},
      {"depth -1", "7 0.5 -1 3 0", 36, 0, 3, {217}, "7 0.500 0 3 0"},
      {"spacing below 4 pixels", "1 0.01 2 3 4", 4, 2, 3, {211}, "1 0.056 2 3 4"},
      {"spacing above 100 pixels", "1 2 2 3 4", 100, 2, 3, {211}, "1 1.389 2 3 4"},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Crazel().beginParms(&host.context, c.text), 1);
    HWND panel = PanelOf(host);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(SliderPos(panel, 220), c.spacing);
    EXPECT_EQ(SliderPos(panel, 222), c.depth);
    EXPECT_EQ(SliderPos(panel, 224), c.brightness);
    EXPECT_EQ(WindowText(GetDlgItem(panel, 221)), std::to_string(c.spacing));
    EXPECT_EQ(WindowText(GetDlgItem(panel, 223)), std::to_string(c.depth));
    EXPECT_EQ(WindowText(GetDlgItem(panel, 225)), std::to_string(c.brightness));
    EXPECT_EQ(CheckedButtons(panel), c.checked);
    std::string text = SessionText(&host.context);
    // Without a string the seed is the clock's, so only the text before it can be compared. The
    // empty string is not that case: its missing fields read as 0, the seed included.
    if (c.text)
      EXPECT_EQ(text, c.parmsText);
    else
      EXPECT_EQ(text.compare(0, std::strlen(c.parmsText), c.parmsText), 0) << text;
    EXPECT_EQ(Crazel().endParms(&host.context), 1);
  }
}

TEST_F(Session, PanelSitsAtTheParentsOriginWithTheTemplatesSliders) {
  ASSERT_EQ(Crazel().beginParms(&host.context, "2 0.208 6 9 1"), 1);
  HWND panel = PanelOf(host);
  ASSERT_NE(panel, nullptr);
  // No sibling follows the panel in Z order.
  EXPECT_EQ(GetWindow(panel, GW_HWNDNEXT), nullptr) << "one panel only";
  EXPECT_EQ(GetParent(panel), host.parent);
  EXPECT_TRUE(IsWindowVisible(panel));
  RECT rect;
  GetWindowRect(panel, &rect);
  // GetWindowRect answers in screen coordinates, so the corner is converted before it is compared
  // with the parent's origin.
  POINT origin = {rect.left, rect.top};
  ScreenToClient(host.parent, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(GetWindowLongA(panel, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  struct Slider {
    int id, minimum, maximum, lineSize;
  };
  for (const Slider& s : {Slider{220, 4, 100, 4}, Slider{222, 0, 10, 1}, Slider{224, 0, 10, 1}}) {
    SCOPED_TRACE(s.id);
    EXPECT_EQ(SendDlgItemMessageA(panel, s.id, TBM_GETRANGEMIN, 0, 0), s.minimum);
    EXPECT_EQ(SendDlgItemMessageA(panel, s.id, TBM_GETRANGEMAX, 0, 0), s.maximum);
    EXPECT_EQ(SendDlgItemMessageA(panel, s.id, TBM_GETLINESIZE, 0, 0), s.lineSize);
  }
  // The panel is run by the exported procedure.
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrA(panel, DWLP_DLGPROC)), Crazel().dlgProc);
  EXPECT_EQ(GetDlgItem(panel, 201) != nullptr && !IsWindowEnabled(GetDlgItem(panel, 201)), true);
}

TEST_F(Session, ParentThatIsNoWindowGivesNoPanelAndTheNextSessionWorks) {
  // Two kinds of bad parent: a null handle and a non-null value that is no window.
  for (HWND bad : {static_cast<HWND>(nullptr), reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7777))}) {
    host.context.parentWindow = bad;
    EXPECT_EQ(Crazel().beginParms(&host.context, "4 0.208 6 9 99"), 0);
    EXPECT_EQ(PanelOf(host), nullptr);
    ASSERT_NE(host.context.parms, nullptr) << "the record stays for FXEndParms";
    EXPECT_EQ(SessionText(&host.context), "4 0.208 6 9 99");
    EXPECT_EQ(Crazel().endParms(&host.context), 1);
    EXPECT_EQ(host.context.parms, nullptr);
  }
  // The context belongs to the host and not to the fixture, so the good parent has to be put back.
  host.context.parentWindow = host.parent;
  EXPECT_EQ(Crazel().beginParms(&host.context, "1 0.208 6 9 99"), 1);
  EXPECT_NE(PanelOf(host), nullptr);
}

TEST_F(Session, SecondBeginWhileOpenLeavesTheOpenSessionAlone) {
  ASSERT_EQ(Crazel().beginParms(&host.context, "4 0.208 6 9 99"), 1);
  HWND panel = PanelOf(host);
  FXParms* record = host.context.parms;

  FXParmsContext other = host.context;
  // A refused begin must overwrite this with null; otherwise the endParms on `other` below would
  // be handed a wild pointer.
  other.parms = reinterpret_cast<FXParms*>(static_cast<INT_PTR>(0x1234));  // whatever the host left there
  EXPECT_EQ(Crazel().beginParms(&other, "0 1 1 1 1"), 0);
  EXPECT_EQ(other.parms, nullptr);
  // Refused again, but through the context that owns the open session: here parms must keep its
  // record instead of being cleared.
  EXPECT_EQ(Crazel().beginParms(&host.context, "0 1 1 1 1"), 0);
  EXPECT_EQ(host.context.parms, record);
  EXPECT_EQ(PanelOf(host), panel);
  EXPECT_EQ(GetWindow(panel, GW_HWNDNEXT), nullptr);

  // The open panel still edits the first session's record.
  SendMessageA(panel, WM_COMMAND, MAKEWPARAM(216, 0), reinterpret_cast<LPARAM>(GetDlgItem(panel, 216)));
  // Button 216 is written as 216 - 210 = 6; the other fields are unchanged.
  EXPECT_EQ(SessionText(&host.context), "6 0.208 6 9 99");

  // Ending the refused session frees nothing and leaves the panel.
  EXPECT_EQ(Crazel().endParms(&other), 1);
  EXPECT_EQ(PanelOf(host), panel);
  EXPECT_EQ(host.context.parms, record);
  EXPECT_EQ(Crazel().endParms(&host.context), 1);
  EXPECT_EQ(PanelOf(host), nullptr);
}

// Takes movable global memory until even the smallest block is refused.
struct ExhaustedMemory {
  std::vector<HGLOBAL> blocks;
  ExhaustedMemory() {
    // Halving from 256 MB down to 16 bytes, and taking each size until it is refused, fills the
    // gaps the larger blocks could not.
    for (SIZE_T size = SIZE_T(1) << 28; size >= 16; size /= 2)
      while (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size)) blocks.push_back(block);
  }
  ~ExhaustedMemory() {
    for (HGLOBAL block : blocks) GlobalFree(block);
  }
};

TEST_F(Session, AllocationFailureGivesNoRecordAndNoPanel) {
  // Results are only stored while memory is exhausted and checked after the inner block, since
  // gtest's own reporting needs memory. The -1 cannot be mistaken for a real answer.
  int begin = -1, end = -1;
  bool noText = false, refused = false;
  FXParms* record = reinterpret_cast<FXParms*>(static_cast<INT_PTR>(0x1234));
  {
    host.context.parms = record;
    ExhaustedMemory exhausted;
    refused = GlobalAlloc(GMEM_MOVEABLE, 32) == nullptr;
    begin = Crazel().beginParms(&host.context, "4 0.208 6 9 99");
    record = host.context.parms;
    noText = Crazel().getParms(&host.context) == nullptr;
    end = Crazel().endParms(&host.context);
  }
  // If a small block could still be had, the checks below would prove nothing about failure.
  ASSERT_TRUE(refused) << "memory was not exhausted";
  EXPECT_EQ(begin, 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_TRUE(noText);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(PanelOf(host), nullptr);
  EXPECT_FALSE(ClassExists(kDirectionButtonClass)) << "no class was registered";
  // With the memory back, a session works again.
  EXPECT_EQ(Crazel().beginParms(&host.context, "4 0.208 6 9 99"), 1);
  EXPECT_NE(PanelOf(host), nullptr);
}

// One session with some of everything the panel does.
void RunSession(TestHost* host) {
  // A failed ASSERT returns from this helper only, which is why the caller tests HasFatalFailure.
  ASSERT_EQ(Crazel().beginParms(&host->context, "3 0.5 7 5 5"), 1);
  HWND panel = PanelOf(*host);
  ASSERT_NE(panel, nullptr);
  // Paints at once, so that the drawing code's GDI objects are part of what the caller counts.
  RedrawWindow(host->dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SendMessageA(GetDlgItem(panel, 212), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  SendMessageA(GetDlgItem(panel, 212), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  SendMessageA(GetDlgItem(panel, 220), WM_KEYDOWN, VK_RIGHT, 0);
  SendMessageA(GetDlgItem(panel, 220), WM_KEYUP, VK_RIGHT, 0);
  SendMessageA(panel, WM_SETCURSOR, reinterpret_cast<WPARAM>(GetDlgItem(panel, 30000)),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  PumpMessages();
  // The click on 212 gives token 2, and one right-arrow step of 4 moves the spacing from 36 to 40,
  // written as 40 / 72 = 0.556.
  EXPECT_EQ(SessionText(&host->context), "2 0.556 7 5 5");
  EXPECT_EQ(Crazel().endParms(&host->context), 1);
}

TEST_F(Session, EndLeavesNoWindowClassRecordOrGdiObjectBehind) {
  RunSession(&host);  // warm-up: shared cursors and system caches
  ASSERT_FALSE(HasFatalFailure());
  // Counted after the warm-up, so that one-time caches do not look like a leak; 25 rounds then
  // make even one lost object per session show.
  const int freeSlots = FreeGdiSlots();
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    RunSession(&host);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(GetWindow(host.parent, GW_CHILD), nullptr);
    EXPECT_FALSE(ClassExists(kDirectionButtonClass));
    EXPECT_FALSE(ClassExists("fxdialog")) << "gone after the first session, until the module is loaded again";
    EXPECT_EQ(host.context.parms, nullptr);
    EXPECT_EQ(Crazel().getParms(&host.context), nullptr);
  }
  EXPECT_EQ(FreeGdiSlots(), freeSlots);
  // Shows that fxdialog did exist at load, so its absence above means it was removed.
  EXPECT_TRUE(Crazel().fxdialogAtLoad);
}

TEST_F(Session, EndWithoutRecordReturnsOne) {
  EXPECT_EQ(Crazel().endParms(&host.context), 1);
  EXPECT_EQ(Crazel().endParms(nullptr), 1);
  EXPECT_EQ(Crazel().beginParms(nullptr, "1 2 3 4 5"), 0);
}

}  // namespace
