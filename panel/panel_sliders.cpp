// The panel's trackbars: set-up from their template text, position, and
// their scroll notifications turned into commands.
#include "panel/panel.h"

#include <commctrl.h>

#include "text/text.h"

namespace {

const int kSliderTextSize = 260;

// The smaller of the two tick tokens, unless that is 0: then the other one.
int TickFrequency(int a, int b) {
  // The comparison is signed, so a negative token wins: -2 and 3 give -2. With 0 and 5 the smaller
  // is 0, so 5 is used; two zeros stay 0.
  int frequency = a < b ? a : b;
  if (frequency == 0) frequency = a != 0 ? a : b;
  return frequency;
}

}  // namespace

int SetupSlider(HWND panel, int controlId, int position, int minimum, int maximum) {
  HWND trackbar = GetDlgItem(panel, controlId);
  if (!trackbar) return 0;
  char text[kSliderTextSize];
  text[0] = '\0';
  GetWindowTextA(trackbar, text, sizeof text);
  // A trackbar without text gets neither message and keeps the line size and tick frequency it
  // already has.
  if (text[0] != '\0') {
    bool found = false;
    // Tokens count from 0: "0 0 100 4 10 0" gives line size 4 and tick tokens 10 and 0.
    int lineSize = GetTokenInt(text, 3, &found);
    if (!found) lineSize = 1;
    SendMessageA(trackbar, TBM_SETLINESIZE, 0, lineSize);
    int a = GetTokenInt(text, 4, &found);
    if (!found) a = 0;
    int b = GetTokenInt(text, 5, &found);
    if (!found) b = 0;
    SendMessageA(trackbar, TBM_SETTICFREQ, static_cast<WPARAM>(TickFrequency(a, b)), 0);
  }
  // The range goes first, because a trackbar limits TBM_SETPOS to its current range. Redrawing
  // waits for the last message.
  SendMessageA(trackbar, TBM_SETRANGEMIN, FALSE, minimum);
  SendMessageA(trackbar, TBM_SETRANGEMAX, FALSE, maximum);
  SendMessageA(trackbar, TBM_SETPOS, TRUE, position);
  return 1;
}

int GetSliderPos(HWND panel, int controlId) {
  HWND trackbar = GetDlgItem(panel, controlId);
  return trackbar ? static_cast<int>(SendMessageA(trackbar, TBM_GETPOS, 0, 0)) : 0;
}

// Sent, not posted: the parent has handled the command when this returns.
void ForwardSliderScroll(HWND trackbar, int scrollCode) {
  const WORD code = scrollCode == TB_THUMBTRACK ? 1 : 2;
  const WORD id = static_cast<WORD>(GetDlgCtrlID(trackbar));
  SendMessageA(GetParent(trackbar), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(trackbar));
}
