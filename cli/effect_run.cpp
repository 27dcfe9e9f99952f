// One effect run through the module's entry points, set up as a host sets
// it up: the destination starts as a copy of the source, a zero-filled line
// buffer of a whole line, a zeroed fill colour, and the progress function.
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "plugin/plugin.h"

EffectOutcome ApplyEffectToFrame(CFrame* source, const HostRect& rect, int resolution,
                                 const char* parameterString, CFrame** result, std::string* reason) {
  *result = nullptr;
  const int width = source->width;
  const int height = source->height;
  const int bytesPerPixel = source->bytesPerPixel;
  CFrame* destination = CreateHostFrame(width, height, bytesPerPixel);
  unsigned char* lineBuffer =
      static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * bytesPerPixel, 1));
  if (!destination || !lineBuffer) {
    DestroyHostFrame(destination);
    std::free(lineBuffer);
    *reason = "not enough memory for the effect (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return kEffectFailed;
  }
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
  for (int y = 0; y < height; ++y) {
    std::memcpy(HostFramePixel(destination, 0, y), HostFramePixel(source, 0, y), rowBytes);
  }

  FXEffectContext context;
  std::memset(&context, 0, sizeof context);
  context.progressProc = EffectProgress;
  context.progressRange = nullptr;
  context.srcFrame = source;
  context.dstFrame = destination;
  context.resolution = resolution;
  context.bytesPerPixel = bytesPerPixel;
  context.lineBuffer = lineBuffer;
  context.rect = rect;

  int applied = 0;
  if (FXBeginEffect(&context, parameterString)) applied = FXApplyEffect(&context);
  FXEndEffect(&context);
  std::free(lineBuffer);

  if (!applied || CancelRequested()) {
    DestroyHostFrame(destination);
    if (CancelRequested()) return kEffectStopped;
    *reason = "the effect did not complete (out of memory?)";
    return kEffectFailed;
  }
  *result = destination;
  return kEffectDone;
}
