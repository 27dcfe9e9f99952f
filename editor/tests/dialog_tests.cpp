// The effect dialog and the progress window, driven by messages on real
// windows: the preview follows the panel and equals what Apply gives, OK
// stores the string and Cancel stores nothing, the module's panel is gone
// after the dialog, a long run stops from Cancel and Undo restores.
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/tests/host_test_support.h"

#include <commctrl.h>
#include <commdlg.h>

namespace {

const char kEffectName[] = "Crazel";

class Dialog : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string error;
    ASSERT_TRUE(LoadEffectModule(ModulePath(), &module, &error)) << error;
    module.name = kEffectName;
    module.category = "Texture";
  }
  static void TearDownTestSuite() { UnloadEffectModule(&module); }

  static HWND Panel(const EffectDialog& dialog) { return GetWindow(dialog.panelParent, GW_CHILD); }

  // A trackbar step to the right, as the keyboard gives it.
  static void StepSlider(const EffectDialog& dialog, int id) {
    HWND slider = GetDlgItem(Panel(dialog), id);
    ASSERT_TRUE(slider != nullptr);
    PostMessageA(slider, WM_KEYDOWN, VK_RIGHT, 0);
    PostMessageA(slider, WM_KEYUP, VK_RIGHT, 0xc0000001);
  }

  static void ClickDirection(const EffectDialog& dialog, int id) {
    HWND button = GetDlgItem(Panel(dialog), id);
    ASSERT_TRUE(button != nullptr);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    PostMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  }

  static bool ModuleClassRegistered(const char* name) {
    WNDCLASSA windowClass;
    return GetClassInfoA(module.library, name, &windowClass) != 0;
  }

  static bool SameDisplay(const DisplayPixels& a, const DisplayPixels& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
  }

  static EffectModule module;
};
EffectModule Dialog::module;

TEST_F(Dialog, PreviewFollowsThePanelAndEqualsWhatApplyGives) {
  ForgetStoredParms(kEffectName);
  HostImage image;
  ASSERT_TRUE(MakePatternImage(640, 400, 3, false, &image));
  HostRect rect = WholeImage(image);
  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, rect, "2 0.208 6 9 777", &dialog));
  ASSERT_TRUE(Panel(dialog) != nullptr);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renders >= 1; }, 20000));
  EXPECT_EQ("2 0.208 6 9 777", dialog.renderedParms);
  HostImage expected;
  ASSERT_TRUE(ApplyWithModule(module, "2 0.208 6 9 777", image, rect, image.resolution, &expected));
  EXPECT_TRUE(SameImagePixels(expected, dialog.rendered));
  DisplayPixels scaled;
  ScaleImageToFit(expected, kPreviewWidth, kPreviewHeight, &scaled);
  EXPECT_TRUE(SameDisplay(scaled, dialog.shown));
  FreeImage(&expected);

  // Crack spacing one step up (15 + 4 pixels), light from the lower right.
  StepSlider(dialog, 220);
  ClickDirection(dialog, 217);
  const std::string changed = "7 0.264 6 9 777";
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renderedParms == changed && !dialog.rendering; }, 20000))
      << dialog.currentParms;
  ASSERT_TRUE(ApplyWithModule(module, changed.c_str(), image, rect, image.resolution, &expected));
  EXPECT_TRUE(SameImagePixels(expected, dialog.rendered));
  ScaleImageToFit(expected, kPreviewWidth, kPreviewHeight, &scaled);
  EXPECT_TRUE(SameDisplay(scaled, dialog.shown));
  DisplayPixels shownBefore = dialog.shown;

  // A click in the preview shows that place 1:1; the check box goes back.
  RECT previewArea;
  GetClientRect(dialog.preview, &previewArea);
  PostMessageA(dialog.preview, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(previewArea.right / 2, previewArea.bottom / 2));
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.mode == kPreviewActualPixels; }, 5000));
  EXPECT_EQ(BST_CHECKED, SendMessageA(dialog.actualPixels, BM_GETCHECK, 0, 0));
  // The middle of the half-size view is the middle of the image.
  EXPECT_EQ(image.width / 2 - kPreviewWidth / 2, dialog.regionLeft);
  EXPECT_EQ(image.height / 2 - kPreviewHeight / 2, dialog.regionTop);
  DisplayPixels region;
  CropImage(expected, dialog.regionLeft, dialog.regionTop, kPreviewWidth, kPreviewHeight, &region);
  EXPECT_TRUE(SameDisplay(region, dialog.shown));
  PostMessageA(dialog.actualPixels, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.mode == kPreviewFit; }, 5000));
  EXPECT_TRUE(SameDisplay(shownBefore, dialog.shown));

  HostImage previewed;
  ASSERT_TRUE(CopyImage(dialog.rendered, &previewed));
  PostMessageA(dialog.okButton, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.result != 0; }, 5000));
  EXPECT_EQ(IDOK, dialog.result);
  EXPECT_EQ(changed, dialog.acceptedParms);
  HWND panel = Panel(dialog);
  CloseEffectDialog(&dialog);
  EXPECT_EQ(changed, ReadStoredParms(kEffectName));
  // The module's own teardown: panel and both its classes gone.
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_FALSE(ModuleClassRegistered("tvxicon"));
  EXPECT_FALSE(ModuleClassRegistered("fxdialog"));

  // Apply with the accepted string gives what the preview showed.
  HostWindow host;
  ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
  ASSERT_TRUE(CopyImage(image, &host.image));
  EXPECT_EQ(kRunDone, ApplyEffectInWindow(&host, module, dialog.acceptedParms, rect));
  EXPECT_TRUE(SameImagePixels(previewed, host.image));
  ScaleImageToFit(host.image, kPreviewWidth, kPreviewHeight, &scaled);
  EXPECT_TRUE(SameDisplay(shownBefore, scaled));

  // The stored string is what the next dialog starts from.
  EffectDialog again;
  ASSERT_TRUE(OpenEffectDialog(host.window, module, host.image, rect, ReadStoredParms(kEffectName), &again));
  EXPECT_EQ(changed, again.currentParms);
  again.result = IDCANCEL;
  CloseEffectDialog(&again);
  DestroyWindow(host.window);
  FreeImage(&host.image);
  FreeImage(&host.undoImage);
  FreeImage(&previewed);
  FreeImage(&expected);
  FreeImage(&image);
}

TEST_F(Dialog, CancelStoresNothingAndEndsTheSession) {
  ForgetStoredParms(kEffectName);
  HostImage image;
  ASSERT_TRUE(MakePatternImage(64, 48, 1, false, &image));
  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, WholeImage(image), "", &dialog));
  std::string before = dialog.currentParms;
  StepSlider(dialog, 224);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.currentParms != before; }, 5000));
  PostMessageA(dialog.cancelButton, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.result != 0; }, 5000));
  EXPECT_EQ(IDCANCEL, dialog.result);
  HWND panel = Panel(dialog);
  CloseEffectDialog(&dialog);
  EXPECT_EQ("", ReadStoredParms(kEffectName));
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_FALSE(ModuleClassRegistered("tvxicon"));
  // A second session opens again after the first has ended.
  EffectDialog second;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, WholeImage(image), "", &second));
  second.result = IDCANCEL;
  CloseEffectDialog(&second);
  FreeImage(&image);
}

// With nothing stored the dialog starts at the tool's defaults (15 pixels
// at the image's resolution); a string accepted on an image of another
// resolution comes back with the same pixel spacing, not the same inches.
TEST_F(Dialog, DefaultsAreTheToolsAndAStoredStringKeepsItsPixelSpacing) {
  ForgetStoredParms(kEffectName);
  HostImage at96, at72;
  ASSERT_TRUE(MakePatternImage(64, 48, 3, false, &at96));
  ASSERT_TRUE(MakePatternImage(64, 48, 3, false, &at72));
  at96.resolution = 96;
  at72.resolution = 72;
  auto open = [&](const HostImage& image, EffectDialog* dialog) {
    return OpenEffectDialog(nullptr, module, image, WholeImage(image), ReadStoredParms(kEffectName), dialog,
                            ReadStoredResolution(kEffectName));
  };
  EffectDialog first;
  ASSERT_TRUE(open(at96, &first));
  EXPECT_EQ(0u, first.currentParms.rfind("2 0.156 6 9 ", 0)) << first.currentParms;
  first.result = IDCANCEL;
  CloseEffectDialog(&first);

  EffectDialog accepted;
  ASSERT_TRUE(open(at72, &accepted));
  EXPECT_EQ(0u, accepted.currentParms.rfind("2 0.208 6 9 ", 0)) << accepted.currentParms;
  PostMessageA(accepted.okButton, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(&accepted, [&] { return accepted.result != 0; }, 5000));
  const std::string seed = accepted.acceptedParms.substr(accepted.acceptedParms.rfind(' '));
  CloseEffectDialog(&accepted);
  EXPECT_EQ(72, ReadStoredResolution(kEffectName));

  EffectDialog again;
  ASSERT_TRUE(open(at96, &again));
  EXPECT_EQ("2 0.156 6 9" + seed, again.currentParms);
  again.result = IDCANCEL;
  CloseEffectDialog(&again);
  ForgetStoredParms(kEffectName);
  EXPECT_EQ(0, ReadStoredResolution(kEffectName));
  FreeImage(&at96);
  FreeImage(&at72);
}

EffectDialog* newCracksDialog = nullptr;
bool newCracksPosted = false;
void CALLBACK NewCracksDuringRender(HWND, UINT, UINT_PTR, DWORD) {
  if (newCracksDialog && newCracksDialog->rendering && !newCracksPosted) {
    newCracksPosted = true;
    PostMessageA(newCracksDialog->newCracksButton, BM_CLICK, 0, 0);
  }
}

// The host's own part around the panel: the seed is shown, the first one is
// the picture's (as the tool takes it), and "New cracks" draws another with
// every other setting kept, also while a render runs.
TEST_F(Dialog, TheSeedIsThePicturesAndNewCracksDrawsAnother) {
  ForgetStoredParms(kEffectName);
  HostImage image, other;
  ASSERT_TRUE(MakePatternImage(320, 200, 3, false, &image));
  ASSERT_TRUE(MakePatternImage(320, 201, 3, false, &other));
  const int32_t pictureSeed = ImageSeed(image);
  // A whole different hash for another picture, and the same for a copy.
  EXPECT_NE(pictureSeed, ImageSeed(other));
  HostImage copy;
  ASSERT_TRUE(CopyImage(image, &copy));
  EXPECT_EQ(pictureSeed, ImageSeed(copy));

  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, WholeImage(image), "", &dialog));
  EXPECT_EQ("2 0.208 6 9 " + std::to_string(pictureSeed), dialog.currentParms);
  char label[64] = "";
  GetWindowTextA(dialog.seedText, label, sizeof label);
  EXPECT_EQ("Seed: " + std::to_string(pictureSeed), std::string(label));
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renders >= 1 && !dialog.rendering; }, 20000));

  // Settings changed first stay; only the seed is new, on the label too.
  StepSlider(dialog, 222);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.currentParms.rfind("2 0.208 7 9 ", 0) == 0; }, 5000))
      << dialog.currentParms;
  std::string before = dialog.currentParms;
  for (int draw = 0; draw < 2; ++draw) {
    PostMessageA(dialog.newCracksButton, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.currentParms != before; }, 5000)) << before;
    EXPECT_EQ(0u, dialog.currentParms.rfind("2 0.208 7 9 ", 0)) << dialog.currentParms;
    GetWindowTextA(dialog.seedText, label, sizeof label);
    EXPECT_EQ("Seed: " + dialog.currentParms.substr(dialog.currentParms.rfind(' ') + 1), std::string(label));
    ASSERT_TRUE(Panel(dialog) != nullptr);
    before = dialog.currentParms;
  }
  // The preview follows the new string and is what Apply gives with it.
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renderedParms == before && !dialog.rendering; }, 20000));
  HostImage expected;
  ASSERT_TRUE(ApplyWithModule(module, before.c_str(), image, WholeImage(image), image.resolution, &expected));
  EXPECT_TRUE(SameImagePixels(expected, dialog.rendered));
  FreeImage(&expected);

  dialog.result = IDCANCEL;
  CloseEffectDialog(&dialog);

  // Pressed during a render (of a picture large enough to be caught at it):
  // the render stops, the session starts again once the module has
  // returned, and a render with the new seed follows.
  HostImage large;
  ASSERT_TRUE(MakePatternImage(1600, 1200, 3, false, &large));
  EffectDialog busy;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, large, WholeImage(large), "1 0.1 5 5 3", &busy));
  newCracksDialog = &busy;
  newCracksPosted = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 5, NewCracksDuringRender);
  ASSERT_TRUE(PumpUntil(&busy, [&] { return newCracksPosted && busy.renders >= 1 && !busy.rendering; }, 60000));
  KillTimer(nullptr, timer);
  newCracksDialog = nullptr;
  EXPECT_EQ(1, busy.renders);  // the first render stopped, unfinished
  EXPECT_EQ(0u, busy.currentParms.rfind("1 0.097 5 5 ", 0)) << busy.currentParms;
  EXPECT_NE("1 0.097 5 5 3", busy.currentParms);
  EXPECT_EQ(busy.currentParms, busy.renderedParms);
  busy.result = IDCANCEL;
  CloseEffectDialog(&busy);
  FreeImage(&large);
  FreeImage(&copy);
  FreeImage(&other);
  FreeImage(&image);
}

// Page Up and Page Down move a slider by its big step; the arrow keys by the
// line size the panel's template gives (4 pixels of spacing, 1 elsewhere).
TEST_F(Dialog, SliderKeysMoveByTheirSteps) {
  HostImage image;
  ASSERT_TRUE(MakePatternImage(64, 48, 3, false, &image));
  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, WholeImage(image), "2 0.208 5 5 1", &dialog));
  struct KeyCase {
    int slider;
    WPARAM key;
    int change;
  };
  const KeyCase cases[] = {
      {222, VK_RIGHT, 1},   {222, VK_NEXT, 2},   {222, VK_PRIOR, -2}, {222, VK_LEFT, -1},
      {224, VK_NEXT, 2},    {220, VK_RIGHT, 4},  {220, VK_NEXT, 19},  {220, VK_PRIOR, -19},
  };
  for (const KeyCase& c : cases) {
    HWND slider = GetDlgItem(Panel(dialog), c.slider);
    ASSERT_TRUE(slider != nullptr);
    const LRESULT before = SendMessageA(slider, TBM_GETPOS, 0, 0);
    SetFocus(slider);
    PostMessageA(slider, WM_KEYDOWN, c.key, 0);
    PostMessageA(slider, WM_KEYUP, c.key, 0xc0000001);
    ASSERT_TRUE(PumpUntil(&dialog, [&] { return SendMessageA(slider, TBM_GETPOS, 0, 0) != before; }, 5000))
        << c.slider << " key " << c.key;
    EXPECT_EQ(before + c.change, SendMessageA(slider, TBM_GETPOS, 0, 0)) << c.slider << " key " << c.key;
  }
  dialog.result = IDCANCEL;
  CloseEffectDialog(&dialog);
  FreeImage(&image);
}

// Parameters that change during a render drop it for a new one; the render
// that completes is the one with the latest string.
EffectDialog* droppingDialog = nullptr;
bool droppingPosted = false;
void CALLBACK ChangeDuringRender(HWND, UINT, UINT_PTR, DWORD) {
  if (droppingDialog && droppingDialog->rendering && !droppingPosted) {
    droppingPosted = true;
    HWND slider = GetDlgItem(GetWindow(droppingDialog->panelParent, GW_CHILD), 222);
    PostMessageA(slider, WM_KEYDOWN, VK_RIGHT, 0);
  }
}

TEST_F(Dialog, ARunningRenderIsDroppedWhenANewerOneIsDue) {
  HostImage image;
  ASSERT_TRUE(MakePatternImage(1200, 900, 3, false, &image));
  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(nullptr, module, image, WholeImage(image), "1 0.1 5 5 3", &dialog));
  droppingDialog = &dialog;
  droppingPosted = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 5, ChangeDuringRender);
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renders >= 1 && !dialog.rendering; }, 60000));
  KillTimer(nullptr, timer);
  droppingDialog = nullptr;
  EXPECT_TRUE(droppingPosted);
  EXPECT_GE(dialog.droppedRenders, 1);
  EXPECT_EQ(1, dialog.renders);
  EXPECT_EQ("1 0.097 6 5 3", dialog.renderedParms);
  dialog.result = IDCANCEL;
  CloseEffectDialog(&dialog);
  FreeImage(&image);
}

// Cancel in the progress window while the run reports: by the button, by
// Escape, or by closing the editor window.
enum CancelWay { kCancelButton, kEscapeKey, kCloseWindow };
HostWindow* cancellingHost = nullptr;
CancelWay cancelWay = kCancelButton;
int cancelAfterReports = 0;
int barChecks = 0;
int barMismatches = 0;
void CALLBACK PressCancel(HWND, UINT, UINT_PTR, DWORD) {
  if (!cancellingHost || !cancellingHost->progress.window) return;
  const ProgressWindow& progress = cancellingHost->progress;
  // The bar shows the progress function's latest value and total.
  if (progress.reports > 0) {
    ++barChecks;
    LRESULT position = SendMessageA(progress.bar, PBM_GETPOS, 0, 0);
    LRESULT total = SendMessageA(progress.bar, PBM_GETRANGE, FALSE, 0);
    barMismatches += position != progress.lastValue || total != progress.lastTotal;
  }
  if (progress.reports < cancelAfterReports) return;
  switch (cancelWay) {
    case kCancelButton:
      PostMessageA(progress.cancelButton, BM_CLICK, 0, 0);
      break;
    case kEscapeKey:
      PostMessageA(progress.cancelButton, WM_KEYDOWN, VK_ESCAPE, 0);
      break;
    case kCloseWindow:
      PostMessageA(cancellingHost->window, WM_CLOSE, 0, 0);
      break;
  }
}

// The module leaves a stopped run's rectangle part-done; the editor gives
// back the image exactly as it was before Apply, with nothing to undo.
TEST_F(Dialog, CancelInTheProgressWindowLeavesTheImageAsItWas) {
  HostWindow host;
  ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
  ShowWindow(host.window, SW_SHOW);
  // Large and with close cracks, so that the run lasts past several looks
  // at the window.
  ASSERT_TRUE(MakePatternImage(3000, 2000, 3, false, &host.image));
  HostImage original;
  ASSERT_TRUE(CopyImage(host.image, &original));
  const char* parms = "3 0.056 7 8 99";
  // On one thread: on every core the run may end before the window is
  // looked at again.
  _putenv("CRAZEL_THREADS=1");
  for (CancelWay way : {kCancelButton, kEscapeKey, kCloseWindow}) {
    SCOPED_TRACE(way);
    cancellingHost = &host;
    cancelWay = way;
    cancelAfterReports = 30;
    barChecks = 0;
    barMismatches = 0;
    UINT_PTR timer = SetTimer(nullptr, 0, 1, PressCancel);
    RunOutcome outcome = ApplyEffectInWindow(&host, module, parms, WholeImage(host.image));
    KillTimer(nullptr, timer);
    cancellingHost = nullptr;
    EXPECT_EQ(kRunStopped, outcome);
    // The run ended at the report that gave the stop answer.
    EXPECT_GE(host.progress.stopReport, cancelAfterReports);
    EXPECT_EQ(host.progress.stopReport, host.progress.reports);
    EXPECT_GT(host.progress.lastTotal, 0);
    EXPECT_GT(barChecks, 0);
    EXPECT_EQ(0, barMismatches);
    EXPECT_LT(host.progress.lastValue, host.progress.lastTotal);
    EXPECT_FALSE(IsWindow(host.progress.window));
    ASSERT_TRUE(IsWindow(host.window));
    EXPECT_TRUE(IsWindowEnabled(host.window));

    EXPECT_TRUE(SameImagePixels(original, host.image));
    EXPECT_FALSE(host.modified);
    EXPECT_FALSE(host.undoImage.frame);
    // What the module itself leaves at that report: not the image, so the
    // restoring is what keeps it.
    HostImage stopped;
    EXPECT_FALSE(ApplyWithModuleStoppingAt(module, parms, original, WholeImage(original), original.resolution,
                                           host.progress.stopReport, &stopped));
    EXPECT_FALSE(SameImagePixels(original, stopped));
    FreeImage(&stopped);
  }
  _putenv("CRAZEL_THREADS=");

  // A run to the end changes the image, and Undo brings back the one before.
  EXPECT_EQ(kRunDone, ApplyEffectInWindow(&host, module, "3 0.2 7 8 99", WholeImage(host.image)));
  EXPECT_FALSE(SameImagePixels(original, host.image));
  EXPECT_TRUE(host.modified);
  ASSERT_TRUE(UndoLastEffect(&host));
  EXPECT_TRUE(SameImagePixels(original, host.image));
  EXPECT_FALSE(UndoLastEffect(&host));
  DestroyWindow(host.window);
  FreeImage(&host.image);
  FreeImage(&original);
}

// A closed editor window posts WM_QUIT, which would stop the next run:
// the tests take it off the queue.
void DropQuitMessage() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
}

// The "Save changes?" box, answered by the button a test names: the box's
// text is kept, and how many boxes came.
int answerButton = IDCANCEL;
int boxesAnswered = 0;
std::string boxText;
void CALLBACK AnswerSaveChanges(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowA("#32770", nullptr);
  if (!box || !IsWindowVisible(box)) return;
  char text[256] = "";
  GetDlgItemTextA(box, 0xffff, text, sizeof text);  // a message box's text
  boxText = text;
  ++boxesAnswered;
  PostMessageA(GetDlgItem(box, answerButton), BM_CLICK, 0, 0);
}

// Asks on Exit (the window closing) and on Open when the image has unsaved
// changes; Cancel keeps everything, No lets it go, Yes saves first.
TEST_F(Dialog, UnsavedChangesAreAskedForBeforeTheImageGoes) {
  std::wstring folder = TempFile(L"unsaved");
  CreateDirectoryW(folder.c_str(), nullptr);
  std::wstring opened = folder + L"\\photo.png";
  HostImage image;
  ASSERT_TRUE(MakePatternImage(64, 48, 3, false, &image));
  std::string error;
  ASSERT_TRUE(SaveImageFile(opened, image, &error)) << error;
  FreeImage(&image);

  struct Case {
    const char* name;
    bool modified;
    int answer;
    bool savePathSet;
    bool expectBox;
    bool expectGoes;    // the window closes
    bool expectSaved;   // the image is written to the save path
  } cases[] = {
      {"unchanged: no question", false, IDCANCEL, false, false, true, false},
      {"changed, Cancel", true, IDCANCEL, false, true, false, false},
      {"changed, No", true, IDNO, false, true, true, false},
      {"changed, Yes with a save name", true, IDYES, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropQuitMessage();
    HostWindow host;
    ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
    ShowWindow(host.window, SW_SHOW);
    ASSERT_TRUE(OpenImageInWindow(&host, opened));
    EXPECT_FALSE(host.modified);
    if (c.modified) {
      ASSERT_EQ(kRunDone, ApplyEffectInWindow(&host, module, "2 0.2 6 9 3", WholeImage(host.image)));
      EXPECT_TRUE(host.modified);
    }
    std::wstring saved = folder + L"\\saved.png";
    DeleteFileW(saved.c_str());
    if (c.savePathSet) host.savePath = saved;
    HostImage shown;
    ASSERT_TRUE(CopyImage(host.image, &shown));
    answerButton = c.answer;
    boxesAnswered = 0;
    boxText.clear();
    UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerSaveChanges);
    SendMessageA(host.window, WM_CLOSE, 0, 0);
    KillTimer(nullptr, timer);
    EXPECT_EQ(c.expectBox ? 1 : 0, boxesAnswered);
    if (c.expectBox) {
      // Named after the file the image goes to next.
      const char* question = c.savePathSet ? "Save changes to saved.png?" : "Save changes to photo.png?";
      EXPECT_NE(std::string::npos, boxText.find(question)) << boxText;
    }
    EXPECT_EQ(!c.expectGoes, IsWindow(host.window) != 0);
    EXPECT_EQ(c.expectSaved, GetFileAttributesW(saved.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (c.expectSaved) {
      HostImage back;
      ASSERT_TRUE(LoadImageFile(saved, &back, &error)) << error;
      EXPECT_TRUE(SameImagePixels(shown, back));
      FreeImage(&back);
    }
    if (IsWindow(host.window)) {
      // The same question before another image is opened.
      boxesAnswered = 0;
      answerButton = IDCANCEL;
      timer = SetTimer(nullptr, 0, 50, AnswerSaveChanges);
      EXPECT_FALSE(ConfirmDiscardChanges(&host));
      KillTimer(nullptr, timer);
      EXPECT_EQ(1, boxesAnswered);
      EXPECT_TRUE(SameImagePixels(shown, host.image));
      DestroyWindow(host.window);
    }
    FreeImage(&shown);
    FreeImage(&host.image);
    FreeImage(&host.undoImage);
  }
  DropQuitMessage();
  // The original file was never written over.
  HostImage original, back;
  ASSERT_TRUE(MakePatternImage(64, 48, 3, false, &original));
  ASSERT_TRUE(LoadImageFile(opened, &back, &error)) << error;
  EXPECT_TRUE(SameImagePixels(original, back));
  FreeImage(&original);
  FreeImage(&back);
}

// File > Save writes to the file saved to last without asking; the name it
// proposes first is beside the original, never the original itself.
TEST_F(Dialog, SaveWritesTheLastSaveNameAndProposesANewOne) {
  struct NameCase {
    const wchar_t* opened;
    const wchar_t* proposed;
  } names[] = {
      {L"C:\\pictures\\photo.jpg", L"C:\\pictures\\photo-crazel.jpg"},
      {L"C:\\pictures\\scan.TIFF", L"C:\\pictures\\scan-crazel.TIFF"},
      {L"C:\\pictures.old\\noextension", L"C:\\pictures.old\\noextension-crazel.png"},
      {L"C:\\pictures\\anim.gif", L"C:\\pictures\\anim-crazel.png"},
      {L"", L"untitled.png"},
  };
  for (const NameCase& c : names) {
    EXPECT_EQ(std::wstring(c.proposed), DefaultSavePath(c.opened)) << AnsiFromWide(c.opened);
  }

  DropQuitMessage();
  HostWindow host;
  ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
  ASSERT_TRUE(MakePatternImage(40, 30, 1, false, &host.image));
  std::wstring target = TempFile(L"save-again.png");
  DeleteFileW(target.c_str());
  host.savePath = target;
  ASSERT_EQ(kRunDone, ApplyEffectInWindow(&host, module, "4 0.2 6 9 8", WholeImage(host.image)));
  char title[512] = "";
  GetWindowTextA(host.window, title, sizeof title);
  EXPECT_NE(nullptr, std::strstr(title, "save-again.png*")) << title;
  SendMessageA(host.window, WM_COMMAND, kMenuSave, 0);
  EXPECT_FALSE(host.modified);
  GetWindowTextA(host.window, title, sizeof title);
  EXPECT_EQ(nullptr, std::strstr(title, "*")) << title;
  HostImage back;
  std::string error;
  ASSERT_TRUE(LoadImageFile(target, &back, &error)) << error;
  EXPECT_TRUE(SameImagePixels(host.image, back));
  FreeImage(&back);
  DestroyWindow(host.window);
  FreeImage(&host.image);
  FreeImage(&host.undoImage);
}

// The Save dialog, answered once: what it shows is kept, then Save is
// pressed; any box after that (a refused name, a failed save) is counted
// and cancelled, and so is the dialog if it stays.
struct SaveDialogAnswer {
  bool seen = false;
  int laterBoxes = 0;
  std::string laterText;  // a message box's text, or the dialog's title
  std::wstring folder, name;
} saveAnswer;
void CALLBACK AnswerSaveDialog(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowA("#32770", nullptr);
  if (!box || !IsWindowVisible(box)) return;
  if (saveAnswer.seen) {
    char text[512] = "";
    if (!GetDlgItemTextA(box, 0xffff, text, sizeof text)) GetWindowTextA(box, text, sizeof text);
    saveAnswer.laterText += std::string(text) + "; ";
    ++saveAnswer.laterBoxes;
    PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  wchar_t text[MAX_PATH] = L"";
  SendMessageW(box, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
  saveAnswer.folder = text;
  text[0] = L'\0';
  SendMessageW(box, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text));
  saveAnswer.name = text;
  saveAnswer.seen = true;
  PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// The first Save of an image opened by a relative path with forward
// slashes (as a command line gives it) opens in the image's folder with only
// the new name, and saves there.
TEST_F(Dialog, FirstSaveOpensInTheImagesFolderWithOnlyTheNewName) {
  std::wstring folder = TempFile(L"first-save");
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\pictures").c_str(), nullptr);
  HostImage image;
  ASSERT_TRUE(MakePatternImage(48, 32, 3, false, &image));
  std::string error;
  ASSERT_TRUE(SaveImageFile(folder + L"\\pictures\\photo.png", image, &error)) << error;
  FreeImage(&image);
  const std::wstring saved = folder + L"\\pictures\\photo-crazel.png";
  DeleteFileW(saved.c_str());  // from an earlier run whose process had this number
  wchar_t before[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, before);
  SetCurrentDirectoryW(folder.c_str());

  DropQuitMessage();
  HostWindow host;
  ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
  ShowWindow(host.window, SW_SHOW);
  ASSERT_TRUE(OpenImageInWindow(&host, L"pictures/photo.png"));
  std::wstring proposedFolder, proposedName;
  SaveProposal(host, &proposedFolder, &proposedName);
  EXPECT_EQ(folder + L"\\pictures", proposedFolder);
  EXPECT_EQ(L"photo-crazel.png", proposedName);

  ASSERT_EQ(kRunDone, ApplyEffectInWindow(&host, module, "2 0.2 6 9 3", WholeImage(host.image)));
  saveAnswer = SaveDialogAnswer();
  UINT_PTR timer = SetTimer(nullptr, 0, 100, AnswerSaveDialog);
  SendMessageA(host.window, WM_COMMAND, kMenuSave, 0);
  KillTimer(nullptr, timer);
  SetCurrentDirectoryW(before);
  EXPECT_TRUE(saveAnswer.seen);
  EXPECT_EQ(0, saveAnswer.laterBoxes) << saveAnswer.laterText;
  EXPECT_EQ(0, lstrcmpiW((folder + L"\\pictures").c_str(), saveAnswer.folder.c_str()))
      << AnsiFromWide(saveAnswer.folder);
  EXPECT_EQ(L"photo-crazel.png", saveAnswer.name);
  EXPECT_EQ(0, lstrcmpiW(saved.c_str(), host.savePath.c_str())) << AnsiFromWide(host.savePath);
  EXPECT_FALSE(host.modified);
  HostImage back;
  ASSERT_TRUE(LoadImageFile(saved, &back, &error)) << error;
  EXPECT_TRUE(SameImagePixels(host.image, back));
  FreeImage(&back);
  DestroyWindow(host.window);
  FreeImage(&host.image);
  FreeImage(&host.undoImage);
  DropQuitMessage();
}

// The picture for the README: the dialog with panel and preview on the
// bundled sample; the preview on screen is the rendered result.
TEST_F(Dialog, ScreenshotOfTheDialog) {
  std::string sample = HOST_SAMPLE_PATH;
  if (!sample.empty() && sample[0] == '/') sample = "Z:" + sample;
  for (char& c : sample) {
    if (c == '/') c = '\\';
  }
  HostImage image;
  std::string error;
  ASSERT_TRUE(LoadImageFile(WideFromAnsi(sample), &image, &error)) << error;
  HostWindow host;
  ASSERT_TRUE(CreateHostWindow(GetModuleHandleA(nullptr), &host) != nullptr);
  SetWindowPos(host.window, nullptr, 0, 0, 900, 640, SWP_NOZORDER);
  ShowWindow(host.window, SW_SHOW);
  EffectDialog dialog;
  ASSERT_TRUE(OpenEffectDialog(host.window, module, image, WholeImage(image), "2 0.208 6 9 2024", &dialog));
  ASSERT_TRUE(PumpUntil(&dialog, [&] { return dialog.renders >= 1 && !dialog.rendering; }, 20000));
  SetForegroundWindow(dialog.window);
  RedrawWindow(dialog.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpUntil(&dialog, [] { return false; }, 500);

  RECT area;
  GetWindowRect(dialog.window, &area);
  int width = area.right - area.left, height = area.bottom - area.top;
  HostImage shot;
  ASSERT_TRUE(CreateImage(&shot, width, height, 3));
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_TRUE(bitmap != nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < height; ++y) {
    unsigned char* row = ImageRow(shot, y);
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      row[3 * x] = static_cast<unsigned char>(p);
      row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
      row[3 * x + 2] = static_cast<unsigned char>(p >> 16);
    }
  }
  // The preview's pixels on screen are the ones it shows.
  POINT origin = {0, 0};
  ClientToScreen(dialog.preview, &origin);
  RECT previewArea;
  GetClientRect(dialog.preview, &previewArea);
  int left = origin.x - area.left + (previewArea.right - dialog.shown.width) / 2;
  int top = origin.y - area.top + (previewArea.bottom - dialog.shown.height) / 2;
  int mismatches = 0;
  for (int y = 0; y < dialog.shown.height; ++y) {
    for (int x = 0; x < dialog.shown.width; ++x) {
      uint32_t onScreen = pixels[static_cast<size_t>(top + y) * width + left + x] & 0xffffff;
      mismatches += onScreen != (dialog.shown.pixels[static_cast<size_t>(y) * dialog.shown.width + x] & 0xffffff);
    }
  }
  EXPECT_EQ(0, mismatches);
  // The checked direction (212 for "2 ...") shows on the highlight colour;
  // the others on their pictures' light grey, inside the frame and bevel.
  COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int id = 210; id <= 217; ++id) {
    HWND button = GetDlgItem(Panel(dialog), id);
    ASSERT_TRUE(button != nullptr);
    RECT place;
    GetWindowRect(button, &place);
    uint32_t pixel = pixels[static_cast<size_t>(place.top - area.top + 4) * width + place.left - area.left + 4];
    COLORREF onScreen = RGB(pixel >> 16 & 0xff, pixel >> 8 & 0xff, pixel & 0xff);
    EXPECT_EQ(id == 212 ? highlight : RGB(0xc0, 0xc0, 0xc0), onScreen) << id;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  std::string target = TestBinDir() + "\\..\\host-dialog.png";
  EXPECT_TRUE(SaveImageFile(WideFromAnsi(target), shot, &error)) << error;
  dialog.result = IDCANCEL;
  CloseEffectDialog(&dialog);
  DestroyWindow(host.window);
  FreeImage(&shot);
  FreeImage(&image);
}

}  // namespace
