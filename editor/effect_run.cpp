// One effect run: the host's records filled as the module expects them, and
// FXBeginEffect / FXApplyEffect / FXEndEffect in their order.
#include <cstdint>
#include <cstring>
#include <vector>

#include "editor/host.h"

volatile LONG stopRequested = 0;

namespace {

// Set while a run's progress function is the host's; a stop is only a stop
// when the progress function gave that answer.
FXProgressProc runProgress = nullptr;
bool runGaveStop = false;

int WatchedProgress(int value, int total, int flag) {
  int answer = runProgress ? runProgress(value, total, flag) : 0;
  if (answer != 0) runGaveStop = true;
  return answer;
}

}  // namespace

HostRect WholeImage(const HostImage& image) { return HostRect{0, 0, image.width - 1, image.height - 1}; }

bool RectInsideImage(const HostRect& rect, const HostImage& image) {
  return rect.left >= 0 && rect.top >= 0 && rect.left <= rect.right && rect.top <= rect.bottom &&
         rect.right < image.width && rect.bottom < image.height;
}

RunOutcome RunModuleEffect(const EffectModule& module, const char* parms, CFrame* source, CFrame* destination,
                           int bytesPerPixel, int resolution, HostRect rect, FXProgressProc progress) {
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(rect.right - rect.left + 1) * bytesPerPixel + 16);
  FXEffectContext context =
      EffectContextFor(source, destination, rect, bytesPerPixel, lineBuffer.data(), resolution, WatchedProgress);
  // White outside the rectangle, in each pixel form's own terms.
  context.fillColor[4] = 255;
  std::memset(context.fillColor + 8, 255, 3);
  std::memset(context.fillColor + 14, 0, 4);

  FXProgressProc outerProgress = runProgress;
  bool outerStop = runGaveStop;
  runProgress = progress;
  runGaveStop = false;
  RunOutcome outcome = kRunFailed;
  if (module.beginEffect(&context, parms)) {
    int applied = module.applyEffect(&context);
    outcome = applied ? kRunDone : (runGaveStop ? kRunStopped : kRunFailed);
  }
  module.endEffect(&context);
  runProgress = outerProgress;
  runGaveStop = outerStop;
  return outcome;
}
