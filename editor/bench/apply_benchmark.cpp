// Times the editor's Apply (the progress window, its bar and message pump)
// against the same run as scripted mode makes it (no window), and scripted
// mode's whole /apply, on one image file. Prints medians in milliseconds.
//
//   apply_benchmark.exe IMAGE [RUNS]
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/host.h"

namespace {

const char kParms[] = "2 0.208 6 9 12345";

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int NoProgress(int, int, int) { return stopRequested ? 1 : 0; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: apply_benchmark IMAGE [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::string> problems;
  HostWindow host;
  host.modules = DiscoverEffectModules(&problems);
  if (host.modules.empty()) {
    std::fprintf(stderr, "no effect registered (crazelhost /register crazel.dll first)\n");
    return 1;
  }
  std::string error;
  HostImage original;
  if (!LoadImageFile(WideFromAnsi(argv[1]), &original, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!CreateHostWindow(GetModuleHandleA(nullptr), &host)) return 1;
  ShowWindow(host.window, SW_SHOW);
  UpdateWindow(host.window);
  const EffectModule& module = host.modules[0];
  std::vector<double> windowTimes, plainTimes, copyTimes, viewTimes;
  for (int i = 0; i < runs; ++i) {
    // Scripted mode's run: a copy, then the effect with a progress function
    // that only answers.
    HostImage result;
    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    CopyImage(original, &result);
    RunOutcome plain = RunModuleEffect(module, kParms, original.frame, result.frame, original.bytesPerPixel,
                                       original.resolution, WholeImage(original), NoProgress);
    QueryPerformanceCounter(&t1);
    FreeImage(&result);
    // The editor's Apply.
    FreeImage(&host.image);
    FreeImage(&host.undoImage);
    CopyImage(original, &host.image);
    LARGE_INTEGER s;
    QueryPerformanceCounter(&s);
    RunOutcome windowed = ApplyEffectInWindow(&host, module, kParms, WholeImage(host.image));
    QueryPerformanceCounter(&t2);
    if (plain != kRunDone || windowed != kRunDone) {
      std::fprintf(stderr, "a run failed\n");
      return 1;
    }
    plainTimes.push_back(Milliseconds(t0, t1));
    windowTimes.push_back(Milliseconds(s, t2));
    // Two parts of Apply besides the run: the copy kept for Undo and the
    // window's scaled view of the new image.
    LARGE_INTEGER c0, c1, c2;
    HostImage copy;
    RECT area;
    GetClientRect(host.window, &area);
    DisplayPixels view;
    QueryPerformanceCounter(&c0);
    CopyImage(host.image, &copy);
    QueryPerformanceCounter(&c1);
    ScaleImageToFit(host.image, area.right - 16, area.bottom - 16, &view);
    QueryPerformanceCounter(&c2);
    FreeImage(&copy);
    copyTimes.push_back(Milliseconds(c0, c1));
    viewTimes.push_back(Milliseconds(c1, c2));
    std::printf("run %d: scripted run %.0f ms, Apply %.0f ms, %d progress reports\n", i + 1, plainTimes.back(),
                windowTimes.back(), host.progress.reports);
  }
  std::printf("%dx%d, %d bytes per pixel, medians of %d: scripted run %.0f ms, Apply %.0f ms (%.2fx); "
              "of Apply: the copy for Undo %.0f ms, the scaled view %.0f ms\n",
              original.width, original.height, original.bytesPerPixel, runs, Median(plainTimes), Median(windowTimes),
              Median(windowTimes) / Median(plainTimes), Median(copyTimes), Median(viewTimes));
  // Closing the effect dialog, which comes before Apply: a top-level window
  // that, under Wine without a window manager, waits up to 2 s to go.
  EffectDialog dialog;
  if (OpenEffectDialog(host.window, module, original, WholeImage(original), kParms, &dialog)) {
    LARGE_INTEGER d0, d1;
    dialog.result = IDCANCEL;
    QueryPerformanceCounter(&d0);
    CloseEffectDialog(&dialog);
    QueryPerformanceCounter(&d1);
    std::printf("closing the effect dialog: %.0f ms\n", Milliseconds(d0, d1));
  }
  DestroyWindow(host.window);
  FreeImage(&host.image);
  FreeImage(&host.undoImage);
  FreeImage(&original);
  for (EffectModule& m : host.modules) UnloadEffectModule(&m);
  return 0;
}
