// The help box of the help button.
#include "panel/panel.h"
#include "platform/platform.h"

namespace {
const int kCaptionSize = 1024;
const int kTextSize = 4096;
}  // namespace

int ShowPanelHelp(HWND panel, int buttonId) {
  char caption[kCaptionSize];
  char text[kTextSize];
  LoadStringResource(static_cast<unsigned>(buttonId + 1), caption, sizeof caption);
  LoadStringResource(static_cast<unsigned>(buttonId + 2), text, sizeof text);
  HWND focus = GetFocus();
  // Owned by the host's effect dialog, two levels above the panel.
  MessageBoxA(GetParent(GetParent(panel)), text, caption, MB_ICONINFORMATION | MB_TASKMODAL);
  SetFocus(focus);
  return 1;
}
