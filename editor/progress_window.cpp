// The progress window of an effect run: a pane inside the editor window
// with a bar that follows the progress function and a Cancel button whose
// click is the next stop answer. A pane, not a window of its own: closing a
// top-level window can wait on the window manager, under Wine up to 2 s.
// The bar and the message pump run a few dozen times a second, not at every
// report: each bar update repaints, and the effect reports thousands of times.

#include <string>

#include "editor/host.h"

#include <commctrl.h>
#include <commdlg.h>

const char kProgressWindowClass[] = "CrazelHostProgress";

namespace {

enum { kBarId = 100, kTextId = 101 };
// Milliseconds between looks at the window while the effect runs.
const DWORD kPumpInterval = 40;

// The window of the run in progress; the progress function has no context.
ProgressWindow* activeProgress = nullptr;

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        InterlockedExchange(&stopRequested, 1);
        EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
        SetDlgItemTextA(window, kTextId, "Stopping...");
      }
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WindowProgress(int value, int total, int) {
  ProgressWindow* progress = activeProgress;
  if (!progress) return stopRequested ? 1 : 0;
  ++progress->reports;
  progress->lastValue = value;
  progress->lastTotal = total;
  DWORD now = GetTickCount();
  if (progress->reports == 1 || now - progress->lastPump >= kPumpInterval) {
    progress->lastPump = now;
    if (progress->bar && total > 0) {
      if (total != progress->barTotal) SendMessageA(progress->bar, PBM_SETRANGE32, 0, total);
      progress->barTotal = total;
      SendMessageA(progress->bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
    }
    if (!PumpPendingMessages()) InterlockedExchange(&stopRequested, 1);
  }
  if (stopRequested) {
    if (progress->stopReport == 0) progress->stopReport = progress->reports;
    return 1;
  }
  return 0;
}

// The menu bar's own entries, so that no command starts during a run.
void SetMenuBarEnabled(HWND window, bool enabled) {
  HMENU menu = GetMenu(window);
  if (!menu) return;
  for (int i = 0, count = GetMenuItemCount(menu); i < count; ++i) {
    EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED));
  }
  DrawMenuBar(window);
}

}  // namespace

bool PumpPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (activeProgress && activeProgress->window && IsDialogMessageA(activeProgress->window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

bool OpenProgressWindow(HWND owner, const char* title, ProgressWindow* progress) {
  *progress = ProgressWindow();
  if (!owner) return false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  if (!GetClassInfoA(instance, kProgressWindowClass, &windowClass)) {
    windowClass.lpfnWndProc = ProgressWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kProgressWindowClass;
    if (!RegisterClassA(&windowClass)) return false;
  }
  RECT area = {0, 0, 320, 96};
  DWORD style = WS_CHILD | WS_DLGFRAME | WS_CLIPSIBLINGS;
  AdjustWindowRectEx(&area, style, FALSE, WS_EX_CONTROLPARENT);
  int width = area.right - area.left, height = area.bottom - area.top;
  RECT ownerArea;
  GetClientRect(owner, &ownerArea);
  int x = (ownerArea.right - width) / 2 > 0 ? (ownerArea.right - width) / 2 : 0;
  int y = (ownerArea.bottom - height) / 2 > 0 ? (ownerArea.bottom - height) / 2 : 0;
  HWND window = CreateWindowExA(WS_EX_CONTROLPARENT, kProgressWindowClass, title, style, x, y, width, height, owner,
                                nullptr, instance, nullptr);
  if (!window) return false;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  std::string caption = std::string("Applying ") + (title && *title ? title : "the effect") + "...";
  HWND text = CreateWindowExA(0, "STATIC", caption.c_str(), WS_CHILD | WS_VISIBLE, 12, 10, 296, 16, window,
                              reinterpret_cast<HMENU>(kTextId), instance, nullptr);
  progress->bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 12, 32, 296, 18, window,
                                  reinterpret_cast<HMENU>(kBarId), instance, nullptr);
  progress->cancelButton = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                           120, 62, 80, 24, window, reinterpret_cast<HMENU>(IDCANCEL), instance,
                                           nullptr);
  SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  SendMessageA(progress->cancelButton, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  progress->window = window;
  progress->owner = owner;
  progress->focusBefore = GetFocus();
  // The owner stays enabled, or the pane inside it could not be clicked; it
  // ignores its own input while the pane is there (see HostWindowProc).
  SetMenuBarEnabled(owner, false);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  UpdateWindow(window);
  SetFocus(progress->cancelButton);
  return true;
}

void CloseProgressWindow(ProgressWindow* progress) {
  if (progress->window) DestroyWindow(progress->window);
  if (progress->owner) {
    SetMenuBarEnabled(progress->owner, true);
    if (progress->focusBefore && IsWindow(progress->focusBefore)) SetFocus(progress->focusBefore);
  }
  progress->window = nullptr;
  progress->bar = nullptr;
  progress->cancelButton = nullptr;
}

RunOutcome RunEffectWithProgress(const EffectModule& module, const char* parms, HostImage* image,
                                 const HostImage& source, HostRect rect, ProgressWindow* progress) {
  InterlockedExchange(&stopRequested, 0);
  ProgressWindow* outer = activeProgress;
  activeProgress = progress;
  RunOutcome outcome = RunModuleEffect(module, parms, source.frame, image->frame, image->bytesPerPixel,
                                       image->resolution, rect, WindowProgress);
  activeProgress = outer;
  InterlockedExchange(&stopRequested, 0);
  return outcome;
}
