// The host's effect dialog: the module's parameter panel, a live preview of
// the real result, and the host's OK and Cancel.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "editor/host.h"

#include <bcrypt.h>
#include <commctrl.h>
#include <commdlg.h>

// Runs a modal dialog around a parameter panel that the module itself supplies. OpenEffectDialog
// builds the window and starts the module's parameter session, RunEffectDialogLoop pumps messages
// until `result` is set, and CloseEffectDialog ends the session and stores accepted parameters.
// The host learns of changes by asking the module for its parameter string: input to the panel
// starts a short timer, CheckParmsChanged compares the strings, and a difference starts the timer
// that leads to RenderPreview. While `rendering` is set, work that would call the module is only
// noted in flags such as `checkDue` and `okPending`.
const char kEffectDialogClass[] = "CrazelHostEffectDialog";
const char kPreviewClass[] = "CrazelHostPreview";

namespace {

const char kPanelFrameClass[] = "CrazelHostPanelFrame";
// These ids share one WM_COMMAND switch with IDOK (1) and IDCANCEL (2), so they must stay clear of
// those values.
enum { kActualPixelsId = 300, kPreviewId = 301, kHintId = 302, kSeedTextId = 303, kNewCracksId = 304 };
enum { kCheckTimer = 1, kRenderTimer = 2, kBackstopTimer = 3 };
// Input reaches the panel, then the panel changes its record: look shortly
// after. Renders wait for a pause in the changes; the backstop catches a
// change that came without input through this loop.
const UINT kCheckDelay = 30;
const UINT kRenderDelay = 150;
const UINT kBackstopPeriod = 1000;
const int kMargin = 8;
const int kButtonWidth = 80;
const int kButtonHeight = 24;

// Null before OpenEffectDialog has stored the pointer and after CloseEffectDialog has cleared it.
// Messages do arrive at both times, so callers must check.
EffectDialog* DialogOf(HWND window) {
  return reinterpret_cast<EffectDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The parameter string the panel's record gives now; empty when none.
std::string CurrentParmsText(EffectDialog* dialog) {
  // The module hands over a block that the host must release. The text is copied before
  // FreeModuleText gives the block back, and the session has to be open for the call.
  char* text = dialog->module->getParms(&dialog->context);
  std::string result = text ? text : "";
  FreeModuleText(text);
  return result;
}

// A string the module wrote with its last token, the seed, replaced.
std::string WithSeed(const std::string& parms, int32_t seed) {
  // Everything up to and including the last blank is kept: "2 0.208 6 9 12345" with seed 7 becomes
  // "2 0.208 6 9 7". A string without a blank has no seed to replace and comes back unchanged.
  const size_t blank = parms.rfind(' ');
  if (blank == std::string::npos) return parms;
  return parms.substr(0, blank + 1) + std::to_string(seed);
}

// The seed of a string the module wrote, as text.
std::string SeedOf(const std::string& parms) {
  const size_t blank = parms.rfind(' ');
  return blank == std::string::npos ? std::string() : parms.substr(blank + 1);
}

// A seed from the system's random source; the clock when it has none.
int32_t RandomSeed() {
  uint32_t bits = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // Multiplying by an odd number modulo 2^32 keeps different tick counts different while moving
    // neighbouring ones far apart.
    bits = GetTickCount() * 2654435761u;
  }
  // All 32 bits are used, so about half of the seeds are negative: 0xFFFFFFFF is written as -1.
  return static_cast<int32_t>(bits);
}

// The label may not exist yet: OpenEffectDialog can restart the session, and so get here through
// CheckParmsChanged, before it creates the controls.
void ShowSeed(EffectDialog* dialog) {
  if (dialog->seedText) SetWindowTextA(dialog->seedText, ("Seed: " + SeedOf(dialog->currentParms)).c_str());
}

// The parameter session again, with `parms`: the module has no way to be
// given a seed but the string it starts from.
bool RestartSession(EffectDialog* dialog, const std::string& parms) {
  // The old session must end before the module begins another on the same context. Callers
  // therefore read the current string first and must not come here during a render.
  if (dialog->sessionOpen) {
    dialog->module->endParms(&dialog->context);
    dialog->sessionOpen = false;
  }
  dialog->context.resolution = dialog->image->resolution;
  dialog->sessionOpen = dialog->module->beginParms(&dialog->context, parms.c_str()) != 0;
  if (!dialog->sessionOpen) {
    // Without a session there is nothing left to edit, so the dialog is cancelled and
    // RunEffectDialogLoop stops at its next test of `result`.
    dialog->result = IDCANCEL;
    return false;
  }
  // Reads back what the module made of the string, which refreshes the seed label and schedules a
  // render if the text differs.
  CheckParmsChanged(dialog);
  return true;
}

// The string is taken now because CloseEffectDialog ends the session before it stores anything,
// and the module can no longer be asked then.
void Accept(EffectDialog* dialog) {
  dialog->acceptedParms = CurrentParmsText(dialog);
  dialog->result = IDOK;
}

// Input that may change the panel's record: clicks, keys, drags and the
// direction buttons' auto-repeat.
bool MayChangeParms(const MSG& message) {
  switch (message.message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_MOUSEWHEEL:
    case WM_TIMER:
      return true;
    case WM_MOUSEMOVE:
      // Mere hovering changes nothing, so a move counts only while the left button is held, as in
      // dragging a slider.
      return (message.wParam & MK_LBUTTON) != 0;
    default:
      return false;
  }
}

// Maps a point in the preview window to an image pixel. The picture is centred in the window, and
// a point in the grey border is pulled to the nearest edge pixel. In fit mode the offset is
// scaled: at 200 shown pixels for an image 1000 wide, offset 50 gives column 250, with a 64-bit
// product so that large images do not overflow. In 1:1 mode the offset is added to the region's
// corner.
void PreviewPointToImage(EffectDialog* dialog, int x, int y, int* imageX, int* imageY) {
  const DisplayPixels& shown = dialog->shown;
  RECT area;
  GetClientRect(dialog->preview, &area);
  int left = (area.right - shown.width) / 2, top = (area.bottom - shown.height) / 2;
  int px = std::max(0, std::min(x - left, shown.width - 1));
  int py = std::max(0, std::min(y - top, shown.height - 1));
  if (dialog->mode == kPreviewFit && shown.width > 0 && shown.height > 0) {
    *imageX = static_cast<int>(static_cast<int64_t>(px) * dialog->image->width / shown.width);
    *imageY = static_cast<int>(static_cast<int64_t>(py) * dialog->image->height / shown.height);
  } else {
    *imageX = dialog->regionLeft + px;
    *imageY = dialog->regionTop + py;
  }
}

// A click picks the centre of the 1:1 region.
void PickRegion(EffectDialog* dialog, int x, int y) {
  int imageX, imageY;
  PreviewPointToImage(dialog, x, y, &imageX, &imageY);
  // The upper limit is applied first and zero last. For an image 100 pixels narrower than the
  // preview the limit is -100, which then becomes 0; the other order would leave a negative
  // corner.
  dialog->regionLeft = std::max(0, std::min(imageX - kPreviewWidth / 2, dialog->image->width - kPreviewWidth));
  dialog->regionTop = std::max(0, std::min(imageY - kPreviewHeight / 2, dialog->image->height - kPreviewHeight));
  dialog->mode = kPreviewActualPixels;
  // BM_SETCHECK sends no WM_COMMAND to the dialog, so the mode and the shown picture are updated
  // here explicitly.
  SendMessageA(dialog->actualPixels, BM_SETCHECK, BST_CHECKED, 0);
  UpdateShownPreview(dialog);
}

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The preview stores no pointer of its own and borrows the one kept on its parent, so it has to
  // stay a direct child of the dialog window.
  EffectDialog* dialog = reinterpret_cast<EffectDialog*>(GetWindowLongPtrA(GetParent(window), GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      // The preview class has no background brush, so this fill is what covers the area around a
      // smaller picture.
      FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      if (dialog) {
        const DisplayPixels& shown = dialog->shown;
        DrawDisplayPixels(dc, (area.right - shown.width) / 2, (area.bottom - shown.height) / 2, shown);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      if (dialog) PickRegion(dialog, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Answers commands and timers, but never destroys the window: closing means setting `result`,
// which ends RunEffectDialogLoop. Anything that calls into the module first looks at `rendering`,
// since messages can arrive while an effect is running.
LRESULT CALLBACK EffectDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  EffectDialog* dialog = DialogOf(window);
  switch (message) {
    case WM_COMMAND:
      if (!dialog) break;
      switch (LOWORD(wParam)) {
        case IDOK:
          // During a render the answer waits until the module has returned.
          if (dialog->rendering) {
            dialog->okPending = true;
          } else {
            Accept(dialog);
          }
          return 0;
        case IDCANCEL:
          // Cancelling needs no call into the module, so unlike OK it is recorded at once, even
          // during a render.
          dialog->result = IDCANCEL;
          return 0;
        case kNewCracksId:
          // A session is not ended while the module is running the effect.
          if (dialog->rendering) {
            dialog->newCracksDue = true;
          } else {
            DrawNewCracks(dialog);
          }
          return 0;
        case kActualPixelsId:
          // The box is an auto checkbox and has already toggled itself when this command arrives,
          // so its state is read and not inverted.
          dialog->mode = SendMessageA(dialog->actualPixels, BM_GETCHECK, 0, 0) == BST_CHECKED ? kPreviewActualPixels
                                                                                                : kPreviewFit;
          UpdateShownPreview(dialog);
          return 0;
        default:
          return 0;
      }
    case WM_TIMER:
      if (!dialog) break;
      if (wParam == kCheckTimer) {
        // Windows timers repeat until they are killed. Killing it here makes each start give a
        // single check; the render timer below works the same way.
        KillTimer(window, kCheckTimer);
        if (dialog->rendering) {
          dialog->checkDue = true;
        } else {
          CheckParmsChanged(dialog);
        }
      } else if (wParam == kBackstopTimer) {
        // Never drops a render: a long one would otherwise never finish.
        if (!dialog->rendering) CheckParmsChanged(dialog);
      } else if (wParam == kRenderTimer) {
        KillTimer(window, kRenderTimer);
        if (dialog->rendering) {
          dialog->renderDue = true;
        } else {
          RenderPreview(dialog);
        }
      }
      return 0;
    case WM_CLOSE:
      // The message is not passed on, because DefWindowProc would destroy the window before
      // CloseEffectDialog had ended the session and enabled the owner again.
      if (dialog) dialog->result = IDCANCEL;
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterDialogClasses(HINSTANCE instance) {
  struct ClassSpec {
    const char* name;
    WNDPROC proc;
    HBRUSH background;
  } classes[] = {
      {kEffectDialogClass, EffectDialogProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)},
      {kPreviewClass, PreviewProc, nullptr},
      {kPanelFrameClass, DefWindowProcA, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)},
  };
  for (const ClassSpec& spec : classes) {
    WNDCLASSA windowClass = {};
    // Registering a name twice fails, so classes left from an earlier opening of the dialog are
    // kept and skipped.
    if (GetClassInfoA(instance, spec.name, &windowClass)) continue;
    windowClass.lpfnWndProc = spec.proc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    windowClass.hbrBackground = spec.background;
    windowClass.lpszClassName = spec.name;
    if (!RegisterClassA(&windowClass)) return false;
  }
  return true;
}

HWND MakeChild(EffectDialog* dialog, const char* className, const char* text, DWORD style, int x, int y, int width,
               int height, int id) {
  HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                               dialog->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleA(nullptr), nullptr);
  // The controls use this font without owning it, so it has to outlive them.
  if (child) SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(dialog->font), 0);
  return child;
}

// The dialog font: 8-point "Tahoma", the face and size the panel is told.
HFONT CreateDialogFont(int* pointSize, char* face, size_t faceSize) {
  const int kPointSize = 8;
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  lstrcpynA(face, "Tahoma", static_cast<int>(faceSize));
  *pointSize = kPointSize;
  // A negative height asks for the character height without internal leading. At 96 dpi, 8 points
  // give 8 * 96 / 72, rounded to 11, so the height is -11.
  return CreateFontA(-MulDiv(kPointSize, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

}  // namespace

// Returns true with the dialog visible and the owner disabled; the caller then runs the loop and
// must call CloseEffectDialog. On false, the window and font made so far are already gone. The
// dialog keeps the addresses of `module` and `image`, so both must outlive it.
bool OpenEffectDialog(HWND owner, const EffectModule& module, const HostImage& image, HostRect rect,
                      const std::string& storedParms, EffectDialog* dialog, int storedResolution) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The panel's sliders are trackbars, which the host's process provides.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RegisterDialogClasses(instance)) return false;
  dialog->module = &module;
  dialog->image = &image;
  dialog->rect = rect;
  int pointSize = 8;
  char face[32];
  dialog->font = CreateDialogFont(&pointSize, face, sizeof face);

  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  std::string title = module.name.empty() ? std::string("Effect") : module.name;
  dialog->window = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kEffectDialogClass, title.c_str(), style,
                                   CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner, nullptr, instance, nullptr);
  if (!dialog->window) {
    DeleteObject(dialog->font);
    dialog->font = nullptr;
    return false;
  }
  SetWindowLongPtrA(dialog->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
  // Not clipping its children: the panel erases nothing and relies on the
  // background painted under it.
  dialog->panelParent = CreateWindowExA(WS_EX_CONTROLPARENT, kPanelFrameClass, "",
                                        WS_CHILD | WS_VISIBLE, kMargin, kMargin, 240, 280,
                                        dialog->window, nullptr, instance, nullptr);

  // The parameter session: the panel becomes a child of panelParent.
  std::memset(&dialog->context, 0, sizeof dialog->context);
  dialog->context.parentWindow = dialog->panelParent;
  dialog->context.resolution = image.resolution;
  dialog->context.font = dialog->font;
  lstrcpynA(dialog->context.fontFace, face, sizeof dialog->context.fontFace);
  dialog->context.fontPointSize = static_cast<uint16_t>(pointSize);
  dialog->sessionOpen = true;
  // The module reads the string into pixels at the resolution it was
  // written at and writes it back at the context's: the session then works
  // at the image's, with the stored pixel spacing.
  if (storedResolution > 0 && !storedParms.empty()) dialog->context.resolution = storedResolution;
  const bool begun = module.beginParms(&dialog->context, storedParms.empty() ? nullptr : storedParms.c_str());
  // The stored string's resolution applies only while the module reads that string. With one
  // stored at 300 and an image at 72, the context holds 300 during beginParms and 72 from here on.
  dialog->context.resolution = image.resolution;
  if (!begun) {
    CloseEffectDialog(dialog);
    return false;
  }
  // With nothing stored, the seed is the picture's, as the tool takes it.
  if (storedParms.empty() && !RestartSession(dialog, WithSeed(CurrentParmsText(dialog), ImageSeed(image)))) {
    // RestartSession has already set the result to IDCANCEL, so closing here stores no parameters.
    CloseEffectDialog(dialog);
    return false;
  }

  // Lay out around the panel's own size.
  RECT panelArea = {0, 0, 160, 200};
  // The panel is taken to be the topmost child of its frame. If the module made none, the 160 by
  // 200 default above keeps the layout usable.
  HWND panel = GetWindow(dialog->panelParent, GW_CHILD);
  if (panel) GetWindowRect(panel, &panelArea);
  int panelWidth = panelArea.right - panelArea.left, panelHeight = panelArea.bottom - panelArea.top;
  SetWindowPos(dialog->panelParent, nullptr, kMargin, kMargin, panelWidth, panelHeight, SWP_NOZORDER);
  int previewLeft = kMargin + panelWidth + kMargin;
  dialog->preview = CreateWindowExA(WS_EX_CLIENTEDGE, kPreviewClass, "", WS_CHILD | WS_VISIBLE, previewLeft, kMargin,
                                    kPreviewWidth + 4, kPreviewHeight + 4, dialog->window,
                                    reinterpret_cast<HMENU>(kPreviewId), instance, nullptr);
  int belowPreview = kMargin + kPreviewHeight + 4 + 6;
  dialog->actualPixels = MakeChild(dialog, "BUTTON", "1:1", WS_TABSTOP | BS_AUTOCHECKBOX, previewLeft, belowPreview,
                                   48, 18, kActualPixelsId);
  MakeChild(dialog, "STATIC", "Click the preview for a 1:1 view of that place.", SS_LEFT, previewLeft + 56,
            belowPreview + 2, kPreviewWidth - 52, 16, kHintId);
  // The seed is the host's to show and to draw anew: the panel has no field for it.
  const int belowPanel = kMargin + panelHeight + 6;
  // The label gets at least 96 pixels, and the button's position follows the same minimum. For a
  // panel 160 wide the label spans 8 to 104 and the button starts at 112; for one 240 wide they
  // are 8 to 160 and 168.
  dialog->seedText = MakeChild(dialog, "STATIC", "", SS_LEFT | SS_CENTERIMAGE, kMargin, belowPanel,
                               std::max(panelWidth - kButtonWidth - kMargin, 96), kButtonHeight, kSeedTextId);
  dialog->newCracksButton = MakeChild(dialog, "BUTTON", "New cracks", WS_TABSTOP | BS_PUSHBUTTON,
                                      std::max(kMargin + panelWidth - kButtonWidth, kMargin + 96 + kMargin),
                                      belowPanel, kButtonWidth, kButtonHeight, kNewCracksId);
  // The panel and preview columns differ in height, so OK and Cancel go below whichever reaches
  // further down.
  int contentBottom = std::max(belowPanel + kButtonHeight, belowPreview + 18);
  int buttonsTop = contentBottom + kMargin;
  int clientWidth = previewLeft + kPreviewWidth + 4 + kMargin;
  dialog->cancelButton = MakeChild(dialog, "BUTTON", "Cancel", WS_TABSTOP | BS_PUSHBUTTON,
                                   clientWidth - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight,
                                   IDCANCEL);
  // Counted from the right edge, Cancel starts at 88 and OK at 176, which leaves one margin of 8
  // between the two 80-pixel buttons.
  dialog->okButton = MakeChild(dialog, "BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON,
                               clientWidth - 2 * (kMargin + kButtonWidth), buttonsTop, kButtonWidth, kButtonHeight,
                               IDOK);
  RECT area = {0, 0, clientWidth, buttonsTop + kButtonHeight + kMargin};
  AdjustWindowRectEx(&area, style, FALSE, WS_EX_DLGMODALFRAME);
  int width = area.right - area.left, height = area.bottom - area.top;
  RECT ownerArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &ownerArea);
  // Centred over the owner but not left of the screen's origin: a dialog 1200 wide over an owner
  // spanning 0 to 1000 would start at -100 and is moved to 0.
  int x = std::max<int>(0, ownerArea.left + (ownerArea.right - ownerArea.left - width) / 2);
  int y = std::max<int>(0, ownerArea.top + (ownerArea.bottom - ownerArea.top - height) / 2);
  SetWindowPos(dialog->window, HWND_TOP, x, y, width, height, 0);

  dialog->currentParms = CurrentParmsText(dialog);
  ShowSeed(dialog);
  UpdateShownPreview(dialog);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(dialog->window, SW_SHOW);
  UpdateWindow(dialog->window);
  // The first render waits for the message loop, so the window is on screen before the module
  // starts working. This also replaces a render timer that RestartSession may have set.
  SetTimer(dialog->window, kRenderTimer, 1, nullptr);
  SetTimer(dialog->window, kBackstopTimer, kBackstopPeriod, nullptr);
  return true;
}

// Only watches messages and always returns false, so the panel still receives its input. The check
// is delayed because at this point the panel has not yet handled the message; further input
// restarts the delay.
bool FilterEffectDialogMessage(EffectDialog* dialog, MSG* message) {
  if (!dialog->window || !dialog->panelParent || !message->hwnd) return false;
  if (MayChangeParms(*message) && IsChild(dialog->panelParent, message->hwnd)) {
    if (dialog->rendering) {
      dialog->checkDue = true;
    } else {
      SetTimer(dialog->window, kCheckTimer, kCheckDelay, nullptr);
    }
  }
  return false;
}

bool DrawNewCracks(EffectDialog* dialog) {
  // The string is read afresh from the module, so slider changes that no check has noticed yet
  // survive the restart, and only the seed differs.
  return RestartSession(dialog, WithSeed(CurrentParmsText(dialog), RandomSeed()));
}

void CheckParmsChanged(EffectDialog* dialog) {
  if (!dialog->sessionOpen) return;
  std::string text = CurrentParmsText(dialog);
  // Much input leaves the parameters as they were, and this comparison keeps it from causing a
  // render.
  if (text == dialog->currentParms) return;
  dialog->currentParms = text;
  ShowSeed(dialog);
  // Setting a running timer again restarts it. During a drag the render therefore keeps moving
  // back, and starts about 150 ms after the last change found.
  SetTimer(dialog->window, kRenderTimer, kRenderDelay, nullptr);
}

int RunEffectDialogLoop(EffectDialog* dialog) {
  MSG message;
  while (dialog->result == 0) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got <= 0) {
      // GetMessage has consumed the WM_QUIT, so it is posted again for the caller's own message
      // loop. A return of -1 is an error and merely cancels the dialog.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      dialog->result = IDCANCEL;
      break;
    }
    // This has to come before IsDialogMessage, which dispatches the messages it handles and would
    // hide them from the check.
    if (FilterEffectDialogMessage(dialog, &message)) continue;
    if (IsDialogMessageA(dialog->window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return dialog->result;
}

void CloseEffectDialog(EffectDialog* dialog) {
  if (dialog->sessionOpen) {
    dialog->module->endParms(&dialog->context);
    dialog->sessionOpen = false;
  }
  if (dialog->result == IDOK && dialog->module) {
    // The resolution goes with the string because the module wrote it at that resolution;
    // OpenEffectDialog needs both to read it back with the same spacing.
    StoreParms(dialog->module->name, dialog->acceptedParms, dialog->context.resolution);
  }
  if (dialog->window) {
    HWND owner = GetWindow(dialog->window, GW_OWNER);
    // The owner is enabled before the dialog is destroyed. A disabled window cannot be activated,
    // so Windows would otherwise bring some other window to the front.
    if (owner) EnableWindow(owner, TRUE);
    KillTimer(dialog->window, kCheckTimer);
    KillTimer(dialog->window, kRenderTimer);
    KillTimer(dialog->window, kBackstopTimer);
    // Destroying the window still sends messages to it and its preview; with the pointer cleared
    // they find no dialog to work on.
    SetWindowLongPtrA(dialog->window, GWLP_USERDATA, 0);
    DestroyWindow(dialog->window);
    if (owner) SetForegroundWindow(owner);
  }
  dialog->window = nullptr;
  dialog->panelParent = nullptr;
  dialog->seedText = nullptr;
  dialog->newCracksButton = nullptr;
  dialog->preview = nullptr;
  // Deleted only after the window and its controls, which were drawing with it, are gone.
  if (dialog->font) DeleteObject(dialog->font);
  dialog->font = nullptr;
  FreeImage(&dialog->rendered);
  FreeImage(&dialog->work);
}
