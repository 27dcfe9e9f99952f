// Helpers shared by the host's tests: paths of the built programs, child
// processes, generated images and the module's own result for a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/host.h"

std::string TestBinDir();
std::string ModulePath();      // crazel.dll beside the test
std::string HostProgramPath();  // crazelhost.exe at the build tree's top
std::wstring TempFolder();     // a fresh folder for one test program
std::wstring TempFile(const wchar_t* name);

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};
// Runs crazelhost.exe with `arguments` (already quoted as needed).
ProcessResult RunHost(const std::wstring& arguments);
std::wstring Quoted(const std::wstring& text);

// A deterministic picture with edges and gradients, so that relief and
// cracks both show; with alpha when asked (3-byte images only).
bool MakePatternImage(int width, int height, int bytesPerPixel, bool withAlpha, HostImage* image);

// The module's own result: FXBeginEffect / FXApplyEffect / FXEndEffect called
// directly on a copy of `source` with a plain context.
bool ApplyWithModule(const EffectModule& module, const char* parms, const HostImage& source, HostRect rect,
                     int resolution, HostImage* result);

// Writes a BMP without resolution fields (24-bit, bottom-up).
bool WriteBmpWithoutResolution(const std::wstring& path, int width, int height);

// Writes an uncompressed CMYK TIFF of `pixels` (4 bytes each, C M Y K) at
// `resolution` pixels per inch, for encoders that cannot write CMYK.
bool WriteCmykTiff(const std::wstring& path, int width, int height, const std::vector<uint8_t>& pixels,
                   int resolution);

// As ApplyWithModule, with a progress function that answers stop on its
// `stopAt`-th call; the frame is left as the module leaves it.
bool ApplyWithModuleStoppingAt(const EffectModule& module, const char* parms, const HostImage& source, HostRect rect,
                               int resolution, int stopAt, HostImage* result);

// Pumps the thread's messages, through the effect dialog's filter when one
// is given, until `done` holds or `milliseconds` pass; returns `done`'s last
// answer.
template <typename Done>
bool PumpUntil(EffectDialog* dialog, Done done, DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog && FilterEffectDialogMessage(dialog, &message)) continue;
      if (dialog && dialog->window && IsDialogMessageA(dialog->window, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (done()) return true;
    if (GetTickCount() - start > milliseconds) return done();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}
