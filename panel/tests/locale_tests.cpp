// What differs between the single-byte and the double-byte runs: the code
// page the system runs in and the panel's font. Also the run's screenshot.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "panel/tests/panel_host.h"

namespace {

// Checks what depends on the system's code page and, on request, saves a picture of the dialog.
// The code page test is told by the environment what to expect, while the font test goes by what
// the system itself reports. The font and screenshot tests share one host window, so each opens a
// session with beginParms, finds the panel and ends the session with endParms.
const wchar_t kGothicFace[] = L"\xFF2D\xFF33\x0020\x30B4\x30B7\x30C3\x30AF";  // ＭＳ ゴシック

// CTest runs the program once per locale and says which code page that gives.
int ExpectedCodePage() {
  // An unset variable and text that atoi cannot read both give 0, which makes the code page test
  // skip.
  const char* value = std::getenv("CRAZEL_EXPECTED_ACP");
  return value ? std::atoi(value) : 0;
}

TEST(Locale, TheRunHasTheCodePageOfItsLocale) {
  const int expected = ExpectedCodePage();
  if (expected == 0) GTEST_SKIP() << "CRAZEL_EXPECTED_ACP not set";
  EXPECT_EQ(static_cast<int>(GetACP()), expected);
  const bool doubleByte = expected == 932 || expected == 936 || expected == 949 || expected == 950;
  EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED) != 0, doubleByte);
}

TEST(Locale, PanelFontIsTheHostsOrTheGothicFaceOnADoubleByteSystem) {
  TestHost& host = Host();
  ASSERT_EQ(Crazel().beginParms(&host.context, "2 0.208 6 9 1"), 1);
  HWND panel = PanelOf(host);
  ASSERT_NE(panel, nullptr);
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(panel, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW logFont{};
  ASSERT_GT(GetObjectW(font, sizeof logFont, &logFont), 0);
  HDC screen = GetDC(nullptr);
  // A negative lfHeight is a character height in pixels, so its size is taken. At 96 pixels per
  // inch, 13 pixels give 9.75, which MulDiv rounds to 10 points.
  const int points = MulDiv(logFont.lfHeight < 0 ? -logFont.lfHeight : logFont.lfHeight, 72,
                            GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  if (GetSystemMetrics(SM_DBCSENABLED)) {
    EXPECT_STREQ(logFont.lfFaceName, kGothicFace);
    EXPECT_EQ(points, 9);
  } else {
    std::wstring hostFace(kHostFace, kHostFace + std::strlen(kHostFace));
    EXPECT_EQ(std::wstring(logFont.lfFaceName), hostFace);
    EXPECT_EQ(points, kHostPointSize);
  }
  EXPECT_EQ(Crazel().endParms(&host.context), 1);
}

TEST(Screenshot, HostDialogWithItsPanel) {
  TestHost& host = Host();
  ASSERT_EQ(Crazel().beginParms(&host.context, "2 0.208 6 9 1"), 1);
  HWND panel = PanelOf(host);
  ASSERT_NE(panel, nullptr);
  SetWindowPos(host.dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  RedrawWindow(host.dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // About 200 ms of message handling lets the redrawn windows reach the screen, which is what
  // CaptureWindow reads.
  for (int i = 0; i < 10; ++i) {
    PumpMessages();
    Sleep(20);
  }
  int width = 0, height = 0;
  std::vector<uint32_t> pixels = CaptureWindow(host.dialog, &width, &height);
  ASSERT_FALSE(pixels.empty());

  // The panel erases nothing: between its controls the host's window shows.
  POINT gap = {2, 2};
  // The capture covers the dialog's client area, so the panel's point has to be moved into the
  // dialog's coordinates before it can index a pixel.
  MapWindowPoints(panel, host.dialog, &gap, 1);
  const uint32_t shown = pixels[static_cast<size_t>(gap.y) * width + gap.x];
  EXPECT_EQ(shown, HostParentColour());

  const char* path = std::getenv("CRAZEL_SCREENSHOT");
  if (path) {
    EXPECT_TRUE(WritePng(path, width, height, pixels)) << path;
  }
  SetWindowPos(host.dialog, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(Crazel().endParms(&host.context), 1);
}

}  // namespace
