// One effect run through the module's entry points, set up as a host sets
// it up: the destination starts as a copy of the source, a zero-filled line
// buffer of a whole line, a zeroed fill colour, and the progress function.
#include <cstdlib>
#include <cstring>

#include "cli/cancel.h"
#include "cli/effect_run.h"
#include "cli/parameters.h"
#include "cli/progress.h"
#include "plugin/plugin.h"

// Copies row by row through HostFramePixel, so neither frame's rows need to lie back to back in
// memory. Only pixel bytes are copied: 100 pixels of 3 bytes make 300 per row.
CFrame* CreateDestinationFrame(CFrame* source) {
  CFrame* destination = CreateHostFrame(source->width, source->height, source->bytesPerPixel);
  if (!destination) return nullptr;
  const size_t rowBytes = static_cast<size_t>(source->width) * source->bytesPerPixel;
  for (int y = 0; y < source->height; ++y) {
    std::memcpy(HostFramePixel(destination, 0, y), HostFramePixel(source, 0, y), rowBytes);
  }
  return destination;
}

// Both frames stay the caller's, whatever the outcome; `reason` is set on kEffectFailed only.
EffectOutcome RunEffectOnFrames(CFrame* source, CFrame* destination, const HostRect& rect, const RunParameters& run,
                                std::string* reason, FXProgressProc progress) {
  const int bytesPerPixel = source->bytesPerPixel;
  // Sized by the source's width, even when `rect` is narrower.
  unsigned char* lineBuffer =
      static_cast<unsigned char*>(std::calloc(static_cast<size_t>(source->width) * bytesPerPixel, 1));
  if (!lineBuffer) {
    *reason = "not enough memory for the effect";
    return kEffectFailed;
  }
  FXEffectContext context =
      EffectContextFor(source, destination, rect, bytesPerPixel, lineBuffer, run.resolution, progress);
  const int applied = ApplyEffectAtCrackScale(&context, run.text.c_str(), run.crackScale);
  // Freed before the outcome is looked at, so every return below is free of cleanup.
  std::free(lineBuffer);
  // Must come before the test of `applied`: a cancelled run that returns 0 would otherwise be
  // reported as out of memory. A cancel that arrives after the last row also counts as stopped.
  if (CancelRequested()) return kEffectStopped;
  if (!applied) {
    *reason = "the effect did not complete (out of memory?)";
    return kEffectFailed;
  }
  // Only the default progress function is finished here; a caller that passes its own ends its
  // display itself.
  if (progress == EffectProgress) FinishEffectProgress();
  return kEffectDone;
}

// `*result` is null on every path but success, so the caller has a frame to destroy only after
// kEffectDone.
EffectOutcome ApplyEffectToFrame(CFrame* source, const HostRect& rect, const RunParameters& run, CFrame** result,
                                 std::string* reason, FXProgressProc progress) {
  *result = nullptr;
  CFrame* destination = CreateDestinationFrame(source);
  if (!destination) {
    *reason = "not enough memory for the effect (" + std::to_string(source->width) + " x " +
              std::to_string(source->height) + ")";
    return kEffectFailed;
  }
  const EffectOutcome outcome = RunEffectOnFrames(source, destination, rect, run, reason, progress);
  // A stopped or failed run may leave the copy partly changed, so it is destroyed here and not
  // handed out.
  if (outcome != kEffectDone) {
    DestroyHostFrame(destination);
    return outcome;
  }
  *result = destination;
  return kEffectDone;
}
