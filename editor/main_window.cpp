// The editor window: the image, a selection rectangle, the File, Edit and
// Effects menus, Undo.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/host.h"

#include <commctrl.h>
#include <commdlg.h>

const char kHostWindowClass[] = "CrazelHostWindow";

namespace {

const char kTitle[] = "Crazel Host";
const int kViewMargin = 8;

// Null until WM_NCCREATE has stored the pointer, and again after WM_DESTROY has cleared it;
// HostWindowProc relies on both.
HostWindow* HostOf(HWND window) { return reinterpret_cast<HostWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

// Must run after each change of the image or of the window's size: Paint and the mouse mapping use
// the scaled copy and offsets stored here.
void RefreshView(HostWindow* host) {
  RECT area;
  GetClientRect(host->window, &area);
  // The lower bound of 1 covers a window with no client area, as when minimised, where 0 - 16
  // would give a negative size.
  ScaleImageToFit(host->image, std::max(1L, area.right - 2 * kViewMargin),
                  std::max(1L, area.bottom - 2 * kViewMargin), &host->shown);
  // Centres the picture: a client width of 900 and a shown width of 700 leave 100 on the left.
  host->shownLeft = (area.right - host->shown.width) / 2;
  host->shownTop = (area.bottom - host->shown.height) / 2;
  // The background is erased too, since the previous picture may have covered more than the new
  // one.
  InvalidateRect(host->window, nullptr, TRUE);
}

// To be called whenever `image` or `undoImage` gains or loses its frame, as the menu items do not
// follow by themselves.
void UpdateMenus(HostWindow* host) {
  HMENU menu = GetMenu(host->window);
  if (!menu) return;
  UINT image = host->image.frame ? MF_ENABLED : MF_GRAYED;
  EnableMenuItem(menu, kMenuSave, MF_BYCOMMAND | image);
  EnableMenuItem(menu, kMenuSaveAs, MF_BYCOMMAND | image);
  EnableMenuItem(menu, kMenuSelectAll, MF_BYCOMMAND | image);
  EnableMenuItem(menu, kMenuUndo, MF_BYCOMMAND | (host->undoImage.frame ? MF_ENABLED : MF_GRAYED));
  // Effect items are numbered kMenuFirstEffect plus the module's index, the same mapping BuildMenu
  // sets up and OnCommand undoes.
  for (size_t i = 0; i < host->modules.size(); ++i) {
    EnableMenuItem(menu, static_cast<UINT>(kMenuFirstEffect + i), MF_BYCOMMAND | image);
  }
  DrawMenuBar(host->window);
}

// The file the image is saved to next: the one saved to last, else the one
// it came from.
const std::wstring& DocumentPath(const HostWindow& host) {
  // Returns a reference into `host`, so a caller that may change savePath while using it needs a
  // copy, as ConfirmDiscardChanges takes.
  return host.savePath.empty() ? host.imagePath : host.savePath;
}

// A changed file "a.png" gives "a.png* - Crazel Host"; without a path the program's name stands
// alone.
void UpdateTitle(HostWindow* host) {
  std::string title = kTitle;
  if (!DocumentPath(*host).empty()) {
    title = AnsiFromWide(DocumentPath(*host)) + (host->modified ? "*" : "") + " - " + title;
  }
  SetWindowTextA(host->window, title.c_str());
}

// A command with its keys in the accelerator column. Some menu drawers
// (Wine's) leave the widest label touching that column: the spaces keep a gap.
void AppendCommand(HMENU menu, int id, const char* label, const char* keys) {
  // The text after the tab is only a label. The keys themselves work through the accelerator table
  // in RunHostApplication, so the two have to be changed together.
  std::string text = std::string(label) + "   \t" + keys;
  AppendMenuA(menu, MF_STRING, static_cast<UINT_PTR>(id), text.c_str());
}

// Effects grouped by their category, as the registry names them.
HMENU BuildMenu(const std::vector<EffectModule>& modules) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendCommand(file, kMenuOpen, "&Open...", "Ctrl+O");
  AppendCommand(file, kMenuSave, "&Save", "Ctrl+S");
  AppendCommand(file, kMenuSaveAs, "Save &As...", "Ctrl+Shift+S");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, kMenuExit, "E&xit");
  HMENU edit = CreatePopupMenu();
  AppendCommand(edit, kMenuUndo, "&Undo", "Ctrl+Z");
  AppendCommand(edit, kMenuSelectAll, "Select &All", "Ctrl+A");
  HMENU effects = CreatePopupMenu();
  std::vector<std::pair<std::string, HMENU>> categories;
  for (size_t i = 0; i < modules.size(); ++i) {
    // Modules without a category share the submenu "Other".
    std::string category = modules[i].category.empty() ? std::string("Other") : modules[i].category;
    HMENU submenu = nullptr;
    // Submenus appear in the order in which their category is first met. Modules of one category
    // need not be neighbours in the list.
    for (auto& known : categories) {
      if (known.first == category) submenu = known.second;
    }
    if (!submenu) {
      submenu = CreatePopupMenu();
      categories.emplace_back(category, submenu);
      AppendMenuA(effects, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), category.c_str());
    }
    // The id comes from the index in `modules`, not from the position in the submenu, so grouping
    // does not disturb the lookup. The order of `modules` must therefore stay fixed while this
    // menu exists.
    AppendMenuA(submenu, MF_STRING, static_cast<UINT_PTR>(kMenuFirstEffect + i), (modules[i].name + "...").c_str());
  }
  if (modules.empty()) AppendMenuA(effects, MF_STRING | MF_GRAYED, 0, "(no effects registered)");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(effects), "Effec&ts");
  return bar;
}

// Pairs of label and pattern, separated by null characters. The list must end with two of them:
// one is written out, the other is the literal's own terminator.
const wchar_t kImageFilter[] =
    L"Images (*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp)\0*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp\0All files\0*.*\0";

// Leaves `path` untouched when the dialog is cancelled or fails; both return false.
bool AskPath(HostWindow* host, bool save, std::wstring* path) {
  wchar_t buffer[MAX_PATH] = L"";
  // Declared outside the branch because lpstrInitialDir points into it while the dialog is open.
  std::wstring folder;
  if (save) {
    std::wstring name;
    SaveProposal(*host, &folder, &name);
    // Copies at most MAX_PATH - 1 characters and always terminates the buffer; a longer proposal
    // is cut.
    lstrcpynW(buffer, name.c_str(), MAX_PATH);
  }
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = host->window;
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrFilter = kImageFilter;
  dialog.lpstrFile = buffer;
  dialog.nMaxFile = MAX_PATH;
  // Added when the user types a name without an extension, so that SaveImageFile finds a type it
  // knows.
  dialog.lpstrDefExt = L"png";
  dialog.Flags = save ? (OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST) : (OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
  if (!(save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog))) return false;
  *path = buffer;
  return true;
}

// Window point to image pixel, clamped to the image.
POINT ViewToImage(HostWindow* host, int x, int y) {
  POINT point = {0, 0};
  // Guards the divisions below when no scaled picture exists.
  if (host->shown.width <= 0 || host->shown.height <= 0) return point;
  // The upper bound is the full width, not the last pixel, so the right edge maps to one past the
  // last column. With a 2000-pixel image shown 500 wide, 250 gives 1000 and 500 gives 2000.
  int vx = std::max(0, std::min(x - host->shownLeft, host->shown.width));
  int vy = std::max(0, std::min(y - host->shownTop, host->shown.height));
  // Multiplied in 64 bits, since the product of two widths can exceed 32.
  point.x = static_cast<LONG>(static_cast<int64_t>(vx) * host->image.width / host->shown.width);
  point.y = static_cast<LONG>(static_cast<int64_t>(vy) * host->image.height / host->shown.height);
  return point;
}

// HostRect includes its right and bottom pixels while RECT does not, hence the + 1: in a
// 2000-pixel image shown 500 wide, right = 1999 gives exactly 500. It divides by the image's size,
// so an image must be loaded.
RECT ImageToView(HostWindow* host, const HostRect& rect) {
  RECT view;
  view.left = host->shownLeft + static_cast<LONG>(static_cast<int64_t>(rect.left) * host->shown.width / host->image.width);
  view.top = host->shownTop + static_cast<LONG>(static_cast<int64_t>(rect.top) * host->shown.height / host->image.height);
  view.right = host->shownLeft +
               static_cast<LONG>(static_cast<int64_t>(rect.right + 1) * host->shown.width / host->image.width);
  view.bottom = host->shownTop +
                static_cast<LONG>(static_cast<int64_t>(rect.bottom + 1) * host->shown.height / host->image.height);
  return view;
}

void SetSelectionFromDrag(HostWindow* host, int x, int y) {
  POINT a = ViewToImage(host, host->dragStart.x, host->dragStart.y);
  POINT b = ViewToImage(host, x, y);
  // The minimum and maximum let a drag go in any direction, and the - 1 turns the exclusive end
  // into an included pixel: from 100 to 200 selects 100 to 199.
  HostRect rect = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) - 1, std::max(a.y, b.y) - 1};
  // A click without movement gives right = left - 1, which counts as no selection, so clicking
  // clears the rectangle.
  host->hasSelection = rect.right >= rect.left && rect.bottom >= rect.top && RectInsideImage(rect, host->image);
  if (host->hasSelection) host->selection = rect;
  // No erasing is needed: Paint draws the picture again over the old rectangle, and skipping it
  // avoids flicker.
  InvalidateRect(host->window, nullptr, FALSE);
}

void Paint(HostWindow* host) {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as valid. Without it and the matching EndPaint, Windows would
  // keep sending WM_PAINT.
  HDC dc = BeginPaint(host->window, &paint);
  if (host->image.frame) {
    DrawDisplayPixels(dc, host->shownLeft, host->shownTop, host->shown);
    if (host->hasSelection) {
      RECT view = ImageToView(host, host->selection);
      // Drawn by inverting pixels, so it has to come after the picture, in the same paint.
      DrawFocusRect(dc, &view);
    }
  } else {
    RECT area;
    GetClientRect(host->window, &area);
    SetBkMode(dc, TRANSPARENT);
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    const char* text = host->modules.empty()
                           ? "No effects are registered. Run: crazelhost /register PATH\\crazel.dll"
                           : "File > Open... an image (PNG, JPEG, TIFF or BMP)";
    DrawTextA(dc, text, -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  EndPaint(host->window, &paint);
}

void OnCommand(HostWindow* host, int id) {
  if (id == kMenuOpen) {
    std::wstring path;
    // The question about unsaved changes comes first; if it is answered with Cancel, the file
    // dialog does not open.
    if (ConfirmDiscardChanges(host) && AskPath(host, false, &path)) OpenImageInWindow(host, path);
  } else if (id == kMenuSave || id == kMenuSaveAs) {
    // Save writes straight to the last saved path. After opening a file that path is empty, so the
    // first Save asks as Save As does and does not silently overwrite the opened file.
    std::wstring path = host->savePath;
    if (host->image.frame && ((id == kMenuSave && !path.empty()) || AskPath(host, true, &path))) {
      SaveImageInWindow(host, path);
    }
  } else if (id == kMenuExit) {
    if (ConfirmDiscardChanges(host)) DestroyWindow(host->window);
  } else if (id == kMenuUndo) {
    UndoLastEffect(host);
  } else if (id == kMenuSelectAll) {
    // Having no selection stands for the whole image, which RunEffectFromWindow fills in, so
    // selecting all means dropping the rectangle.
    host->hasSelection = false;
    InvalidateRect(host->window, nullptr, FALSE);
  } else if (id >= kMenuFirstEffect && id < kMenuFirstEffect + static_cast<int>(host->modules.size())) {
    RunEffectFromWindow(host, static_cast<size_t>(id - kMenuFirstEffect));
  }
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HostWindow* host = HostOf(window);
  // The first message that carries the pointer given to CreateWindowExA. host->window is set here
  // because WM_SIZE and others arrive before that call returns. The message then goes on to
  // DefWindowProcA, whose result lets the creation continue.
  if (message == WM_NCCREATE) {
    host = static_cast<HostWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    host->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  }
  // Covers messages before WM_NCCREATE and after WM_DESTROY, when no HostWindow is attached.
  if (!host) return DefWindowProcA(window, message, wParam, lParam);
  // While an effect runs, the progress pane inside takes the input; the
  // window's own commands wait, and closing it is a Cancel.
  bool running = host->progress.window != nullptr;
  switch (message) {
    case WM_COMMAND:
      if (!running) OnCommand(host, LOWORD(wParam));
      return 0;
    case WM_CLOSE:
      if (running) {
        // Only raises the flag; the window stays open when the run ends, and closing it takes
        // another request.
        InterlockedExchange(&stopRequested, 1);
      } else if (ConfirmDiscardChanges(host)) {
        DestroyWindow(window);
      }
      return 0;
    case WM_SIZE:
      RefreshView(host);
      return 0;
    case WM_PAINT:
      Paint(host);
      return 0;
    case WM_LBUTTONDOWN:
      if (host->image.frame && !running) {
        host->dragging = true;
        // Read as signed 16-bit values, because a captured mouse can be left of or above the
        // client area: -5 arrives as 65531 and the cast restores it.
        host->dragStart.x = static_cast<short>(LOWORD(lParam));
        host->dragStart.y = static_cast<short>(HIWORD(lParam));
        // Capture keeps the moves and the button release coming here even when the pointer leaves
        // the window, so a drag can finish outside it.
        SetCapture(window);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (host->dragging) SetSelectionFromDrag(host, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
      if (host->dragging) {
        host->dragging = false;
        ReleaseCapture();
        // The release point is applied as well, since the last move may have been reported
        // elsewhere.
        SetSelectionFromDrag(host, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      }
      return 0;
    case WM_DESTROY:
      // Detached first, so the messages that still follow go to DefWindowProcA. The null
      // host->window tells the message loop and UndoLastEffect that no window is left.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      host->window = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

void ShowHostMessage(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), kTitle, MB_OK | MB_ICONWARNING);
}

bool RegisterHostClasses(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  // A class that is already registered counts as success, so this may be called repeatedly.
  if (GetClassInfoA(instance, kHostWindowClass, &windowClass)) return true;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(nullptr, IDC_CROSS);
  // A system colour serves as a brush when 1 is added to its index.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = kHostWindowClass;
  return RegisterClassA(&windowClass) != 0;
}

// `host` must outlive the window, which keeps its address, and host->modules must be filled
// beforehand, because the menu is built from it.
HWND CreateHostWindow(HINSTANCE instance, HostWindow* host) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (!RegisterHostClasses(instance)) return nullptr;
  // Clipping its children: the image is never painted over the progress pane.
  HWND window = CreateWindowExA(0, kHostWindowClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                CW_USEDEFAULT, 900, 700, nullptr, BuildMenu(host->modules), instance, host);
  // BuildMenu leaves its commands enabled, so those that need an image are greyed here.
  if (window) UpdateMenus(host);
  return window;
}

// Puts "-crazel" before the extension, so the proposal differs from the opened file: "photo.JPG"
// gives "photo-crazel.JPG". An extension that cannot be saved is replaced: "scan.gif" gives
// "scan-crazel.png".
std::wstring DefaultSavePath(const std::wstring& imagePath) {
  if (imagePath.empty()) return L"untitled.png";
  size_t slash = imagePath.find_last_of(L"\\/:");
  size_t dot = imagePath.find_last_of(L'.');
  // A dot inside a folder name is not an extension; the name is then taken to end without one.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) dot = imagePath.size();
  std::wstring extension = imagePath.substr(dot);
  std::wstring lower = extension;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
  bool known = lower == L".png" || lower == L".jpg" || lower == L".jpeg" || lower == L".tif" || lower == L".tiff" ||
               lower == L".bmp";
  return imagePath.substr(0, dot) + L"-crazel" + (known ? extension : std::wstring(L".png"));
}

void SaveProposal(const HostWindow& host, std::wstring* folder, std::wstring* name) {
  const std::wstring proposed = host.savePath.empty() ? DefaultSavePath(host.imagePath) : host.savePath;
  // Absolute, with the system's separators: the name field takes no folder.
  wchar_t full[MAX_PATH];
  const DWORD length = GetFullPathNameW(proposed.c_str(), MAX_PATH, full, nullptr);
  // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small; in
  // both cases the proposal is used as it stands.
  const std::wstring path = length > 0 && length < MAX_PATH ? std::wstring(full, length) : proposed;
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    folder->clear();
    *name = path;
    return;
  }
  // A drive's top folder keeps its separator ("C:\\").
  *folder = path.substr(0, slash > 0 && path[slash - 1] == L':' ? slash + 1 : slash);
  *name = path.substr(slash + 1);
}

// True means the caller may go on and replace or close the image; false means everything stays as
// it is.
bool ConfirmDiscardChanges(HostWindow* host) {
  if (!host->modified || !host->image.frame) return true;
  std::wstring path = DocumentPath(*host);
  size_t slash = path.find_last_of(L"\\/:");
  std::string name = path.empty() ? std::string("the image")
                                  : AnsiFromWide(path.substr(slash == std::wstring::npos ? 0 : slash + 1));
  std::string question = "Save changes to " + name + "?";
  switch (MessageBoxA(host->window, question.c_str(), kTitle, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: {
      std::wstring target = host->savePath;
      // Yes counts only once the file is written. Cancelling the path dialog or a failed save
      // returns false, so the changes are not lost.
      return (!target.empty() || AskPath(host, true, &target)) && SaveImageInWindow(host, target);
    }
    case IDNO:
      return true;
    // Takes in Cancel as well as a message box that could not be shown.
    default:
      return false;
  }
}

bool SaveImageInWindow(HostWindow* host, const std::wstring& path) {
  std::string error;
  // The path and the modified flag change only after success, so after a failure the title still
  // shows unsaved changes.
  if (!SaveImageFile(path, host->image, &error)) {
    ShowHostMessage(host->window, error);
    return false;
  }
  host->savePath = path;
  host->modified = false;
  UpdateTitle(host);
  return true;
}

bool OpenImageInWindow(HostWindow* host, const std::wstring& path) {
  // Loaded into a local first, so a file that cannot be read leaves the current image, its undo
  // copy and the selection alone.
  HostImage image;
  std::string error;
  if (!LoadImageFile(path, &image, &error)) {
    ShowHostMessage(host->window, error);
    return false;
  }
  FreeImage(&host->image);
  FreeImage(&host->undoImage);
  // The frame changes owner here, so the local is not freed.
  host->image = image;
  host->imagePath = path;
  host->savePath.clear();
  host->modified = false;
  host->hasSelection = false;
  RefreshView(host);
  UpdateMenus(host);
  UpdateTitle(host);
  return true;
}

RunOutcome ApplyEffectInWindow(HostWindow* host, const EffectModule& module, const std::string& parms,
                               HostRect rect) {
  // Serves twice: the effect reads its source pixels from it, and it becomes the undo image or, if
  // the run does not finish, the image again.
  HostImage before;
  if (!CopyImage(host->image, &before)) {
    ShowHostMessage(host->window, "There is not enough memory to apply the effect.");
    return kRunFailed;
  }
  // Stays kRunFailed if the progress window cannot be opened, which leads to the restoring branch
  // below.
  RunOutcome outcome = kRunFailed;
  if (OpenProgressWindow(host->window, module.name.c_str(), &host->progress)) {
    outcome = RunEffectWithProgress(module, parms.c_str(), &host->image, before, rect, &host->progress);
    CloseProgressWindow(&host->progress);
  }
  if (outcome == kRunDone) {
    // Remembered with the pixels, because SaveImageFile writes it into PNG files.
    host->image.parms = parms;
    // One step of undo is kept. The older copy is freed only after success, so a stopped or failed
    // run leaves the previous undo available.
    FreeImage(&host->undoImage);
    host->undoImage = before;
    host->modified = true;
  } else {
    // A stopped or failed run leaves the rectangle part-done; the copy it
    // read from is the image exactly as it was.
    std::swap(host->image, before);
    FreeImage(&before);
  }
  host->lastOutcome = outcome;
  RefreshView(host);
  UpdateMenus(host);
  UpdateTitle(host);
  // A stopped run gets no message, since the user asked for it.
  if (outcome == kRunFailed) ShowHostMessage(host->window, "The effect could not be applied; the image is unchanged.");
  return outcome;
}

bool RunEffectFromWindow(HostWindow* host, size_t index) {
  if (index >= host->modules.size() || !host->image.frame) return false;
  const EffectModule& module = host->modules[index];
  // Fixed before the dialog opens, so the panel and the later run work on the same rectangle.
  HostRect rect = host->hasSelection ? host->selection : WholeImage(host->image);
  EffectDialog dialog;
  if (!OpenEffectDialog(host->window, module, host->image, rect, ReadStoredParms(module.name), &dialog,
                        ReadStoredResolution(module.name))) {
    ShowHostMessage(host->window, module.path + ": the effect's parameter panel could not be opened.");
    return false;
  }
  int result = RunEffectDialogLoop(&dialog);
  // Copied out before CloseEffectDialog, so the run does not depend on what the dialog keeps after
  // closing.
  std::string parms = dialog.acceptedParms;
  CloseEffectDialog(&dialog);
  if (result != IDOK) return false;
  // A run stopped by the user also returns true; false stands for a cancelled or unopened panel, a
  // bad index, no image or a failure.
  return ApplyEffectInWindow(host, module, parms, rect) != kRunFailed;
}

bool UndoLastEffect(HostWindow* host) {
  if (!host->undoImage.frame) return false;
  // After the swap the undone result is freed, so there is no redo and a second call returns false
  // until another effect is applied.
  std::swap(host->image, host->undoImage);
  FreeImage(&host->undoImage);
  host->modified = true;
  // The undo itself needs no window; the view, the menus and the title are refreshed only if there
  // is one.
  if (host->window) {
    RefreshView(host);
    UpdateMenus(host);
    UpdateTitle(host);
  }
  return true;
}

int RunHostApplication(int argc, wchar_t** argv) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Started from a console of its own (not from a shell), the console is
  // only in the way.
  DWORD processes[2];
  // A count of 1 means that this process is alone on the console. Started from a shell, the shell
  // is counted too and the console stays.
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  HostWindow host;
  std::vector<std::string> problems;
  // Must come before CreateHostWindow, which builds the Effects menu from this list.
  host.modules = DiscoverEffectModules(&problems);
  if (!CreateHostWindow(instance, &host)) return kExitFileError;
  ShowWindow(host.window, SW_SHOWDEFAULT);
  UpdateWindow(host.window);
  if (!problems.empty()) {
    std::string text;
    for (const std::string& problem : problems) text += problem + "\n";
    ShowHostMessage(host.window, text);
  }
  // Opened after the window is shown, so an error message has a visible owner.
  if (argc >= 2) OpenImageInWindow(&host, argv[1]);
  ACCEL keys[] = {{FCONTROL | FVIRTKEY, 'O', kMenuOpen},
                  {FCONTROL | FVIRTKEY, 'S', kMenuSave},
                  {FCONTROL | FSHIFT | FVIRTKEY, 'S', kMenuSaveAs},
                  {FCONTROL | FVIRTKEY, 'Z', kMenuUndo},
                  {FCONTROL | FVIRTKEY, 'A', kMenuSelectAll}};
  HACCEL accelerators = CreateAcceleratorTableA(keys, sizeof keys / sizeof keys[0]);
  MSG message;
  // The comparison with 0 ends the loop both on WM_QUIT, which gives 0, and on an error, which
  // gives -1.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    // A translated key has already been sent as a WM_COMMAND and must not be dispatched again. The
    // window is tested first because it is null once WM_DESTROY has run.
    if (host.window && TranslateAcceleratorA(host.window, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DestroyAcceleratorTable(accelerators);
  FreeImage(&host.image);
  FreeImage(&host.undoImage);
  // Unloaded after the message loop has ended, when no menu command can start an effect from them.
  for (EffectModule& module : host.modules) UnloadEffectModule(&module);
  return kExitOk;
}
