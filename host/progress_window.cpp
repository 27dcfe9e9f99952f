// The progress window of an effect run: a bar that follows the progress
// function and a Cancel button whose click is the next stop answer.

#include "host/host.h"

#include <commctrl.h>
#include <commdlg.h>

// Runs an effect while a small window stays responsive: a progress report moves the bar, drains
// the message queue and answers whether to stop. Cancel, closing the window and a quit message all
// set one flag, stopRequested, which WindowProgress turns into the answer 1. Call
// OpenProgressWindow first, since it resets the record the others use, then RunEffectWithProgress,
// then CloseProgressWindow, which gives the owner its input back.
const char kProgressWindowClass[] = "CrazelHostProgress";

namespace {

enum { kBarId = 100, kTextId = 101 };

// The window of the run in progress; the progress function has no context.
ProgressWindow* activeProgress = nullptr;

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // Escape arrives here too, because IsDialogMessageA turns the key into an IDCANCEL command.
      if (LOWORD(wParam) == IDCANCEL) {
        InterlockedExchange(&stopRequested, 1);
        EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
        SetDlgItemTextA(window, kTextId, "Stopping...");
      }
      return 0;
    case WM_CLOSE:
      // Closing the window is a Cancel; the window goes when the run ends.
      InterlockedExchange(&stopRequested, 1);
      // Returning without DefWindowProcA keeps the window from being destroyed, so the bar handle
      // stays valid for later reports.
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

int WindowProgress(int value, int total, int) {
  ProgressWindow* progress = activeProgress;
  // With no record, as when RunEffectWithProgress is given null, the flag can still stop the run,
  // but no messages are pumped here.
  if (!progress) return stopRequested ? 1 : 0;
  ++progress->reports;
  progress->lastValue = value;
  progress->lastTotal = total;
  if (progress->bar && total > 0) {
    // The range goes first because the bar clamps a position to its current range: under the
    // default 0..100, position 150 of 200 would end up at 100.
    SendMessageA(progress->bar, PBM_SETRANGE32, 0, total);
    SendMessageA(progress->bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  }
  // Pumped before the flag is tested, so a click waiting in the queue is answered by this same
  // report.
  if (!PumpPendingMessages()) InterlockedExchange(&stopRequested, 1);
  if (stopRequested) {
    // Keeps the number of the first report that answered stop, counted from 1, so 0 means none
    // did. If the third report stops and a fourth still comes, it stays 3.
    if (progress->stopReport == 0) progress->stopReport = progress->reports;
    return 1;
  }
  return 0;
}

}  // namespace

bool PumpPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // PeekMessageA has already removed the quit message; posting it again lets the application's
      // outer loop see it and end.
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    // Gives this ordinary window the Tab, Enter and Escape handling of a dialog. A message handled
    // there must not be dispatched a second time.
    if (activeProgress && activeProgress->window && IsDialogMessageA(activeProgress->window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

bool OpenProgressWindow(HWND owner, const char* title, ProgressWindow* progress) {
  *progress = ProgressWindow();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  // The class stays registered after the window closes, and registering the same name twice would
  // fail, so only the first opening does it.
  if (!GetClassInfoA(instance, kProgressWindowClass, &windowClass)) {
    windowClass.lpfnWndProc = ProgressWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kProgressWindowClass;
    if (!RegisterClassA(&windowClass)) return false;
  }
  RECT area = {0, 0, 320, 96};
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  // 320 by 96 is the client area the controls are laid out in; this grows it by caption and
  // borders, moving left and top below zero, hence the differences on the next line.
  AdjustWindowRectEx(&area, style, FALSE, WS_EX_DLGMODALFRAME);
  int width = area.right - area.left, height = area.bottom - area.top;
  RECT ownerArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &ownerArea);
  // Centres on the owner, or on the screen without one: an owner from 100 to 900 and a width of
  // 320 give 100 + (800 - 320) / 2 = 340.
  int x = ownerArea.left + (ownerArea.right - ownerArea.left - width) / 2;
  int y = ownerArea.top + (ownerArea.bottom - ownerArea.top - height) / 2;
  HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kProgressWindowClass, title, style, x, y, width, height, owner,
                                nullptr, instance, nullptr);
  if (!window) return false;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND text = CreateWindowExA(0, "STATIC", "Applying the effect...", WS_CHILD | WS_VISIBLE, 12, 10, 296, 16, window,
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
  // Makes the window modal. It comes after the early returns, so a failed opening leaves the owner
  // enabled.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetFocus(progress->cancelButton);
  return true;
}

void CloseProgressWindow(ProgressWindow* progress) {
  // The owner is enabled before the window is destroyed; otherwise Windows would find it disabled
  // and could activate another application's window.
  if (progress->owner) EnableWindow(progress->owner, TRUE);
  if (progress->window) DestroyWindow(progress->window);
  if (progress->owner) SetForegroundWindow(progress->owner);
  progress->window = nullptr;
  progress->bar = nullptr;
  progress->cancelButton = nullptr;
}

RunOutcome RunEffectWithProgress(const EffectModule& module, const char* parms, HostImage* image,
                                 const HostImage& source, HostRect rect, ProgressWindow* progress) {
  // A stop left from before would end this run at its first report.
  InterlockedExchange(&stopRequested, 0);
  ProgressWindow* outer = activeProgress;
  activeProgress = progress;
  RunOutcome outcome = RunEffect(module, parms, source.frame, image->frame, image->bytesPerPixel, image->resolution,
                                 rect, WindowProgress);
  // Restores the record that was active before, so later messages no longer go to this run's
  // window.
  activeProgress = outer;
  InterlockedExchange(&stopRequested, 0);
  return outcome;
}
