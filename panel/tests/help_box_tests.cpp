// The help box: opened by the help button, owned by the host's dialog,
// task-modal, and the focus back where it was afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <string>

#include "panel/tests/panel_host.h"

namespace {

const UINT kTickMs = 100;
const int kGiveUpTicks = 50;  // five seconds without a box fails the test

struct BoxSeen {
  bool found = false;
  bool gaveUp = false;
  std::string text;
  HWND owner = nullptr;
  bool ownerEnabled = true;
  bool hostDialogEnabled = true;
  int ticks = 0;
};
BoxSeen seen;
HWND hostDialog = nullptr;

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  char caption[64];
  if (GetWindowTextA(window, caption, sizeof caption) > 0 && std::string(caption) == "Crazel" &&
      IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// Runs inside the box's modal loop; looks among this thread's top-level windows.
VOID CALLBACK LookForBox(HWND, UINT, UINT_PTR timer, DWORD) {
  ++seen.ticks;
  HWND box = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
  if (box) {
    KillTimer(nullptr, timer);
    seen.found = true;
    char text[4096];
    int length = GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.text.assign(text, length > 0 ? length : 0);
    seen.owner = GetWindow(box, GW_OWNER);
    seen.ownerEnabled = seen.owner && IsWindowEnabled(seen.owner);
    seen.hostDialogEnabled = IsWindowEnabled(hostDialog);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  } else if (seen.ticks >= kGiveUpTicks) {
    KillTimer(nullptr, timer);
    seen.gaveUp = true;
    PostQuitMessage(0);  // ends any modal loop we are in
  }
}

const char kHelpText[] =
    "The Crazel effect creates the impression of texturizing the image with a \n"
    "crazel, or plastered, effect by simulating cracks along the contours of \n"
    "the image. To change the lighting direction, click a direction button. \n"
    "Drag the Brightness slider to adjust the brightness of the effect. Drag \n"
    "the Crack Spacing slider to change the spacing of the cracks. Drag the \n"
    "Crack Depth slider to change the depth of the cracks.";

TEST(HelpBox, OpensOwnedByTheHostDialogAndGivesTheFocusBack) {
  TestHost& host = Host();
  hostDialog = host.dialog;
  ASSERT_EQ(Crazel().beginParms(&host.context, "3 0.5 5 5 5"), 1);
  struct EndSession {
    TestHost& host;
    ~EndSession() { Crazel().endParms(&host.context); }
  } end{host};
  HWND panel = PanelOf(host);
  ASSERT_NE(panel, nullptr);
  HWND helpButton = GetDlgItem(panel, 30000);

  enum How { kClick, kCommand };
  for (How how : {kClick, kCommand}) {
    SCOPED_TRACE(how == kClick ? "click on the help button" : "command from the help button");
    seen = BoxSeen();
    HWND focus = GetDlgItem(panel, 213);
    SetFocus(focus);
    ASSERT_EQ(GetFocus(), focus);
    const UINT_PTR timer = SetTimer(nullptr, 0, kTickMs, LookForBox);
    ASSERT_NE(timer, 0u);
    if (how == kClick) {
      SendMessageA(helpButton, BM_CLICK, 0, 0);
      focus = helpButton;  // the click itself takes the focus to the button first
    } else {
      SendMessageA(panel, WM_COMMAND, MAKEWPARAM(30000, BN_CLICKED), reinterpret_cast<LPARAM>(helpButton));
    }
    KillTimer(nullptr, timer);  // no box at all: the timer must not outlive the case
    MSG quit;
    if (seen.gaveUp) PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    ASSERT_TRUE(seen.found) << "no box captioned \"Crazel\" within " << seen.ticks << " ticks";
    EXPECT_EQ(seen.text, kHelpText);
    EXPECT_EQ(seen.owner, host.dialog) << "owned by the window two levels above the panel";
    EXPECT_FALSE(seen.ownerEnabled) << "the host's dialog takes no input while the box is open";
    EXPECT_TRUE(IsWindowEnabled(host.dialog)) << "and is enabled again afterwards";
    EXPECT_EQ(GetFocus(), focus) << "the focus is back where it was";
  }
}

}  // namespace
