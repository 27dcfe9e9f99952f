// Public face of editor/: crazelhost.exe, a small image editor that finds its
// effect modules in the registry and drives them through their exports only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostframe/hostframe.h"
#include "contract/fx_records.h"

// ---- Effect modules (effect_module.cpp) ----
typedef int (*FXQueryProc)(int query, FXQueryBlock* block, int* answer);
typedef int (*FXBeginParmsProc)(FXParmsContext* context, const char* text);
typedef char* (*FXGetParmsProc)(FXParmsContext* context);
typedef int (*FXEndParmsProc)(FXParmsContext* context);
typedef int (*FXBeginEffectProc)(FXEffectContext* context, const char* text);
typedef int (*FXApplyEffectProc)(FXEffectContext* context);
typedef int (*FXEndEffectProc)(FXEffectContext* context);

// One loaded module and its entry points.
struct EffectModule {
  HMODULE library = nullptr;
  std::string path;
  std::string category;  // "Catagory" of its registry key
  std::string name;      // "Name" of its registry key
  FXQueryProc query = nullptr;
  FXBeginParmsProc beginParms = nullptr;
  FXGetParmsProc getParms = nullptr;
  FXEndParmsProc endParms = nullptr;
  FXBeginEffectProc beginEffect = nullptr;
  FXApplyEffectProc applyEffect = nullptr;
  FXEndEffectProc endEffect = nullptr;
};

// The host's registry branch under HKEY_LOCAL_MACHINE, with its trailing
// backslash; modules describe themselves in its "Effect\N" keys.
extern const char kEffectBranch[];

// Loads the module and finds all seven FX exports; on failure nothing stays
// loaded and `error` says why.
bool LoadEffectModule(const std::string& path, EffectModule* module, std::string* error);
void UnloadEffectModule(EffectModule* module);
// Every module named in the branch that loads, each once; one line per module
// that was skipped, or for a missing branch, goes to `problems`.
std::vector<EffectModule> DiscoverEffectModules(std::vector<std::string>* problems);
// Calls the module's DllRegisterServer, as a setup program would.
bool RegisterEffectModule(const std::string& path, std::string* error);
// Releases a parameter string from FXGetParms (a locked global memory block).
void FreeModuleText(char* text);

// ---- Images (host_image.cpp, image_file.cpp) ----
// A host frame of 1 (grey), 3 (B, G, R) or 4 (C, M, Y, K) bytes per pixel,
// the alpha plane kept apart, and the file's resolution.
struct HostImage {
  CFrame* frame = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  std::vector<uint8_t> alpha;  // width x height, empty when the file had none
  int resolution = 72;         // pixels per inch
  std::string parms;           // the parameter string of the effect that made it; empty for a file as read
};

bool CreateImage(HostImage* image, int width, int height, int bytesPerPixel);
void FreeImage(HostImage* image);
// A deep copy (frame and alpha); false when no frame can be had.
bool CopyImage(const HostImage& from, HostImage* to);
// Copies the pixels of a frame of the same size and format.
void CopyFramePixels(CFrame* from, CFrame* to, int height, int rowBytes);
bool SameImagePixels(const HostImage& a, const HostImage& b);
unsigned char* ImageRow(const HostImage& image, int y);
// The seed the tool takes for this picture when it is given none.
int32_t ImageSeed(const HostImage& image);

// Frames above this many bytes (with their alpha) are refused before
// anything is allocated.
const uint64_t kMaxImageBytes = 1024ull * 1024 * 1024;

// The whole file, when it is no larger than kMaxImageBytes; false with the
// reason in words otherwise or when it cannot be read.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes, std::string* reason);
// Turns an image stored with EXIF `orientation` upright (1 leaves it as it
// is); false when there is no memory for the turned image.
bool TurnUpright(HostImage* image, int orientation);

// Loading: JPEG through libjpeg-turbo (jpeg_file.cpp), PNG, TIFF and BMP
// through WIC by the file's content; the resolution and the EXIF
// orientation of JPEG, PNG and TIFF files from imagetags/, as the
// command-line tool reads them, and the image turned upright, so that one
// string gives one result. Saving through WIC by the extension. COM must
// be initialised on the calling thread. A save is encoded and read back in
// memory, then written whole through WriteFileReplacing: a failure leaves an
// existing file as it was. Both end early, false with "stopped", when
// `stop` points at a non-zero value.
bool LoadImageFile(const std::wstring& path, HostImage* image, std::string* error,
                   const volatile LONG* stop = nullptr);
bool SaveImageFile(const std::wstring& path, const HostImage& image, std::string* error,
                   const volatile LONG* stop = nullptr);
// `png` with the recipe of a result made with `parms` at `resolution`, as the
// tool writes it (text chunks after IHDR); false when `png` has no IHDR first.
bool AddPngRecipe(const uint8_t* png, size_t size, const std::string& parms, int resolution,
                  std::vector<uint8_t>* out);

// A JPEG file's bytes decoded as the command-line tool's libvips decodes
// them, not yet turned upright (the resolution is left to the caller);
// kJpegLoadFailed with `error` saying why for a file the tool refuses too.
enum JpegLoadResult { kJpegLoaded, kJpegLoadStopped, kJpegLoadFailed };
bool LooksLikeJpeg(const std::vector<uint8_t>& bytes);
JpegLoadResult LoadJpeg(const std::vector<uint8_t>& bytes, HostImage* image, const volatile LONG* stop,
                        std::string* error);

// ---- Files (output_file.cpp) and error texts (error_text.cpp) ----
// Writes `bytes` to a temporary file of a unique name created beside `path`,
// reads them back from the disk, then moves the file over `path`. On any
// failure or stop the temporary file is removed and `path` is untouched;
// `error` says why in words.
bool WriteFileReplacing(const std::wstring& path, const uint8_t* bytes, size_t size, const volatile LONG* stop,
                        std::string* error);
// Error codes in words ("no space left on the device").
std::string Win32ErrorText(DWORD code);
std::string HresultErrorText(HRESULT result);

// 32-bit BGRX pixels for display, `width` x `height`, top-down.
struct DisplayPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
// The image scaled to fit in maxWidth x maxHeight (never enlarged), each
// display pixel the mean of the image pixels it covers.
void ScaleImageToFit(const HostImage& image, int maxWidth, int maxHeight, DisplayPixels* out);
// The image region (left, top) of width x height at 1:1, clipped to the image.
void CropImage(const HostImage& image, int left, int top, int width, int height, DisplayPixels* out);
void DrawDisplayPixels(HDC dc, int x, int y, const DisplayPixels& display);

// ---- Effect runs (effect_run.cpp) ----
enum RunOutcome { kRunDone, kRunStopped, kRunFailed };

// FXBeginEffect, FXApplyEffect, FXEndEffect over `rect` (inclusive) of the
// frames; `destination` must already hold a copy of `source`. A run counts as
// stopped when the progress function asked to stop.
RunOutcome RunModuleEffect(const EffectModule& module, const char* parms, CFrame* source, CFrame* destination,
                           int bytesPerPixel, int resolution, HostRect rect, FXProgressProc progress);
// The whole image as a rectangle.
HostRect WholeImage(const HostImage& image);
bool RectInsideImage(const HostRect& rect, const HostImage& image);
// The progress function's stop answer for the current run: set by whoever
// wants the run to end (Cancel, Ctrl-C), read by the progress functions.
extern volatile LONG stopRequested;

// ---- Stored parameter strings (stored_parms.cpp) ----
// The last accepted parameter string of an effect for this user, under
// HKEY_CURRENT_USER; empty when none was stored.
extern const char kStoredParmsKey[];
std::string ReadStoredParms(const std::string& effectName);
// The resolution the stored string was written at: its spacing is pixels
// over that resolution. 0 when none is stored.
int ReadStoredResolution(const std::string& effectName);
void StoreParms(const std::string& effectName, const std::string& parms, int resolution);
void ForgetStoredParms(const std::string& effectName);

// ---- Scripted mode (scripted_mode.cpp) ----
enum ExitStatus { kExitOk = 0, kExitFileError = 1, kExitUsage = 2, kExitStopped = 3 };
// Whether the arguments ask for scripted mode (their first is a /command).
bool IsScriptedCommand(int argc, wchar_t** argv);
// Runs /apply, /query or /register; messages go to standard error.
int RunScripted(int argc, wchar_t** argv);
// ANSI text in the system code page from UTF-16, and back.
std::string AnsiFromWide(const std::wstring& text);
std::wstring WideFromAnsi(const std::string& text);

// ---- Progress window (progress_window.cpp) ----
// A pane with a bar and a Cancel button in the middle of `owner` while an
// effect runs; the bar follows the progress function and Cancel gives the
// stop answer. The owner's menu bar is off meanwhile.
struct ProgressWindow {
  HWND window = nullptr;
  HWND bar = nullptr;
  HWND cancelButton = nullptr;
  HWND owner = nullptr;
  HWND focusBefore = nullptr;
  int reports = 0;         // calls of the progress function so far
  int stopReport = 0;      // the call that gave the stop answer, 0 when none
  int lastValue = 0;
  int lastTotal = 0;
  int barTotal = 0;        // the bar's range
  DWORD lastPump = 0;      // when the bar was set and messages handled last
};
extern const char kProgressWindowClass[];
bool OpenProgressWindow(HWND owner, const char* title, ProgressWindow* progress);
void CloseProgressWindow(ProgressWindow* progress);
// Runs the effect with `progress` showing; the outcome of RunModuleEffect.
RunOutcome RunEffectWithProgress(const EffectModule& module, const char* parms, HostImage* image,
                                 const HostImage& source, HostRect rect, ProgressWindow* progress);
// Handles pending messages of the thread without waiting (the progress
// function's pump); returns false after WM_QUIT, which it posts again.
bool PumpPendingMessages();

// ---- Effect dialog (effect_dialog.cpp, preview.cpp) ----
enum { kPreviewWidth = 320, kPreviewHeight = 260 };
enum PreviewMode { kPreviewFit, kPreviewActualPixels };

// The host's effect dialog: the module's panel at the left, the live preview
// at the right, the host's OK and Cancel below.
struct EffectDialog {
  HWND window = nullptr;
  HWND panelParent = nullptr;  // the parent window handed to FXBeginParms
  HWND preview = nullptr;
  HWND actualPixels = nullptr;  // the "1:1" check box
  HWND okButton = nullptr;
  HWND cancelButton = nullptr;
  HWND seedText = nullptr;       // "Seed: N", the seed of currentParms
  HWND newCracksButton = nullptr;
  const EffectModule* module = nullptr;
  const HostImage* image = nullptr;
  HostRect rect{};
  FXParmsContext context{};
  bool sessionOpen = false;
  HFONT font = nullptr;
  // Preview: the effect at full resolution, then shown scaled to fit or 1:1.
  HostImage rendered;            // the last complete result
  HostImage work;                // the render in progress
  std::string renderedParms;     // the parameter string it was made with
  std::string currentParms;      // the latest from FXGetParms
  PreviewMode mode = kPreviewFit;
  int regionLeft = 0;            // 1:1 region, image pixels
  int regionTop = 0;
  DisplayPixels shown;           // what the preview window paints
  bool rendering = false;
  bool renderDue = false;        // a newer render waits; drops one running
  bool checkDue = false;         // input reached the panel during a render
  bool okPending = false;        // OK pressed during a render
  bool newCracksDue = false;     // "New cracks" pressed during a render
  int renders = 0;               // completed renders
  int droppedRenders = 0;
  int result = 0;                // IDOK or IDCANCEL once closed, else 0
  std::string acceptedParms;     // the string kept on OK
};
extern const char kEffectDialogClass[];
extern const char kPreviewClass[];

// Opens the dialog modeless over `owner` and starts the parameter session
// with `storedParms` (empty: the module's defaults with the picture's seed,
// as the tool takes it), written at `storedResolution` (0: the
// image's), so that its pixel spacing stays on an image of another
// resolution. False when FXBeginParms fails; the session is then ended and
// nothing stays open.
bool OpenEffectDialog(HWND owner, const EffectModule& module, const HostImage& image, HostRect rect,
                      const std::string& storedParms, EffectDialog* dialog, int storedResolution = 0);
// Message handling of a dialog's loop: notices parameter changes caused by
// input to the panel. Returns true when the message was consumed.
bool FilterEffectDialogMessage(EffectDialog* dialog, MSG* message);
// Runs the dialog's loop until OK or Cancel; returns IDOK or IDCANCEL.
int RunEffectDialogLoop(EffectDialog* dialog);
// Ends the session (FXEndParms) and destroys the dialog; call once closed.
void CloseEffectDialog(EffectDialog* dialog);
// Reads the parameters now and schedules a render when they changed.
void CheckParmsChanged(EffectDialog* dialog);
// Renders the preview now with the current parameter string (drops and
// restarts when a newer one is due). Returns true when a render completed.
bool RenderPreview(EffectDialog* dialog);
// "New cracks": the session starts again with the same settings and a new
// random seed. False when the module refuses the new session (the dialog
// then closes as cancelled).
bool DrawNewCracks(EffectDialog* dialog);
// Rebuilds `shown` from `rendered` for the mode and region.
void UpdateShownPreview(EffectDialog* dialog);

// ---- Main window (main_window.cpp) ----
// The editor window's whole life; argv[1], when given, is an image to open.
int RunHostApplication(int argc, wchar_t** argv);
struct HostWindow {
  HWND window = nullptr;
  std::vector<EffectModule> modules;
  HostImage image;
  HostImage undoImage;  // the image before the last effect, empty when none
  bool hasSelection = false;
  HostRect selection{};
  std::wstring imagePath;  // the file opened
  std::wstring savePath;   // the file saved to last, empty until then
  bool modified = false;   // changed since opened or saved
  DisplayPixels shown;
  int shownLeft = 0;
  int shownTop = 0;
  bool dragging = false;
  POINT dragStart{};
  // The last effect run from the window.
  RunOutcome lastOutcome = kRunDone;
  ProgressWindow progress;
};
extern const char kHostWindowClass[];
enum {
  kMenuOpen = 100,
  kMenuSave,
  kMenuSaveAs,
  kMenuExit,
  kMenuUndo,
  kMenuSelectAll,
  kMenuFirstEffect = 1000
};

bool RegisterHostClasses(HINSTANCE instance);
HWND CreateHostWindow(HINSTANCE instance, HostWindow* host);
bool OpenImageInWindow(HostWindow* host, const std::wstring& path);
bool SaveImageInWindow(HostWindow* host, const std::wstring& path);
// The name Save proposes for an image from `imagePath`: beside it, never the
// file itself ("photo.jpg" gives "photo-crazel.jpg").
std::wstring DefaultSavePath(const std::wstring& imagePath);
// Where the Save dialog opens and the name it proposes there: the folder of
// the file saved to last, else of the image (as an absolute path), and the
// bare file name; no folder when there is none.
void SaveProposal(const HostWindow& host, std::wstring* folder, std::wstring* name);
// Before the image is given up (Exit, Open): asks "Save changes to NAME?"
// when it has unsaved changes. True when it may go (saved or not wanted).
bool ConfirmDiscardChanges(HostWindow* host);
// Opens the effect dialog for module `index` and, on OK, applies it with the
// progress window; false when nothing was applied.
bool RunEffectFromWindow(HostWindow* host, size_t index);
// Applies `parms` over `rect` with the progress window; the image before
// becomes the Undo image. A stopped or failed run leaves the image exactly
// as it was.
RunOutcome ApplyEffectInWindow(HostWindow* host, const EffectModule& module, const std::string& parms,
                               HostRect rect);
bool UndoLastEffect(HostWindow* host);
void ShowHostMessage(HWND owner, const std::string& text);
