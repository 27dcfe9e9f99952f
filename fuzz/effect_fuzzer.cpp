// Feeds small frames, rectangles (degenerate and outside the frame too),
// parameter records, host refusals and stop points into FXApplyEffect.
// Besides the sanitizers it checks that nothing outside the rectangle
// changes in the destination, and that the run gives what the reference
// path gives (destination, line buffer, result, progress calls) at a thread
// count and way of walking the cracks the input picks, unless a row is
// refused in the middle of the run.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/effect_internal.h"
#include "effect/parallel_walk.h"
#include "effect/run_paths.h"
#include "plugin/plugin.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
};

struct Refusal {
  CFrame* frame;
  int row, operations, atReport;
};

int stopAt = -1;
int reports = 0;
Refusal lateRefusal = {nullptr, 0, 0, -1};
std::vector<int32_t> calls;

int Progress(int value, int total, int flag) {
  if (reports == lateRefusal.atReport && lateRefusal.frame)
    RefuseHostFrameRow(lateRefusal.frame, lateRefusal.row, lateRefusal.operations);
  calls.push_back(value);
  calls.push_back(total);
  calls.push_back(flag);
  return reports++ == stopAt ? 1 : 0;
}

struct Outcome {
  int result = -1;
  bool lateRefusal = false;
  std::vector<uint8_t> destination, lineBuffer;
  std::vector<int32_t> calls;
};

// One run of the input, through FXApplyEffect or step by step.
Outcome RunInput(const uint8_t* data, size_t size, bool stepByStep) {
  Outcome outcome;
  Input in{data, size};
  // The thread count, whether even these small walks go unit by unit on
  // the threads (the parallel walk) or whole on one, and whether its
  // pre-pass goes in chunks, and whether the bands' rows go in chunks of a
  // few columns.
  const uint8_t threads = in.Byte();
  SetEffectThreads(threads % 15 + 1);
  SetSmallestParallelWalkForTesting(threads & 0x80 ? 0 : -1);
  SetPrePassChunkStepsForTesting(threads & 0x40 ? 200 : 0);
  SetWorkChunkColumnsForTesting(threads & 0x20 ? 5 : 0);
  // Whether its bands go in strips of columns and its batches in pieces of
  // lines (4 to 7 of them), with a short lead or none.
  if (threads & 0x10)
    SetWalkSplitForTesting(4 + (threads & 3), 4 + ((threads >> 2) & 3), threads & 0x08 ? 0 : 6);
  else
    SetWalkSplitForTesting(0, 0, -1);
  // A stop during placement re-stamped up to a short tail.
  SetStopTailForTesting(threads & 0x04 ? 40 : 0);
  static const int kPixelSizes[8] = {1, 3, 4, 1, 3, 4, 2, 0};
  const int bpp = kPixelSizes[in.Byte() % 8];
  const int frameBpp = bpp > 0 ? bpp : 1;
  const int width = in.Byte() % 32 + 1;
  const int height = in.Byte() % 32 + 1;
  const uint8_t sourceMode = in.Byte();

  CFrame* destination = CreateHostFrame(width, height, frameBpp);
  if (!destination) return outcome;
  CFrame* source = nullptr;
  switch (sourceMode % 5) {
    case 0: source = CreateHostFrame(width, height, frameBpp); break;
    case 1: source = CreateHostFrame(width > 1 ? width - 1 : 1, height, frameBpp); break;
    case 2: source = CreateHostFrame(width, height, frameBpp == 4 ? 3 : 4); break;
    case 3: source = destination; break;
    default: source = nullptr; break;
  }

  HostRect rect;
  int32_t* bounds[4] = {&rect.left, &rect.top, &rect.right, &rect.bottom};
  for (int32_t* bound : bounds) *bound = static_cast<int8_t>(in.Byte());
  const uint8_t extremes = in.Byte();
  for (int k = 0; k < 4; ++k)
    if (extremes & (1 << k)) *bounds[k] = extremes & (16 << k) ? INT_MAX : INT_MIN;

  FXParms parms;
  parms.direction = 204 + in.Byte() % 18;
  parms.crackSpacing = static_cast<int8_t>(in.Byte());
  parms.crackDepth = static_cast<int8_t>(in.Byte()) % 14;
  parms.brightness = static_cast<int8_t>(in.Byte()) % 14;
  parms.seed = in.Word();

  const uint8_t stop = in.Byte();
  stopAt = stop < 200 ? stop : -1;
  reports = 0;
  FXProgressRange range = {static_cast<int16_t>(in.Word()), in.Word(), in.Word()};
  const bool useRange = in.Byte() & 1;

  const uint8_t refusalFlags = in.Byte();
  CFrame* refused = refusalFlags & 1 ? source : destination;
  if (refused == nullptr) refused = destination;
  const int refusedRow = in.Byte() % 40;
  const int refusedOperations = (refusalFlags >> 1) & 3;
  const uint8_t refusalReport = in.Byte();
  lateRefusal = {nullptr, 0, 0, -1};
  if (refusalFlags & 8) {
    if (refusalReport == 255)
      RefuseHostFrameRow(refused, refusedRow, refusedOperations);
    else
      lateRefusal = {refused, refusedRow, refusedOperations, refusalReport};
  }

  uint8_t fillColor[sizeof FXEffectContext::fillColor];
  for (uint8_t& b : fillColor) b = in.Byte();

  // The rest paints the source (and through the copy, the destination).
  if (source && source != destination) {
    const size_t bytes = static_cast<size_t>(source->rowBytes) * source->height;
    for (size_t i = 0; i < bytes; ++i) source->pixels[i] = size > in.at ? data[in.at + i % (size - in.at)] : 0;
  }
  const size_t destinationBytes = static_cast<size_t>(destination->rowBytes) * destination->height;
  for (size_t i = 0; i < destinationBytes; ++i)
    destination->pixels[i] = static_cast<uint8_t>(size > in.at ? data[in.at + (i * 7) % (size - in.at)] : i);
  const std::vector<uint8_t> before(destination->pixels, destination->pixels + destinationBytes);

  // The host's line buffer holds exactly what the rectangle needs, as far as
  // the frame can serve it.
  const int64_t rectWidth = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t bufferPixels = rectWidth < 1 ? 1 : (rectWidth > width ? width : rectWidth);
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(bufferPixels) * frameBpp, 0);

  FXEffectContext context = EffectContextFor(source, destination, rect, bpp, lineBuffer.data(), 72, Progress);
  context.progressRange = useRange ? &range : nullptr;
  std::memcpy(context.fillColor, fillColor, sizeof fillColor);

  calls.clear();
  if (FXBeginEffect(&context, nullptr)) {
    *context.parms = parms;
    outcome.result = stepByStep ? RunEffectStepByStep(&context, context.parms) : FXApplyEffect(&context);
    FXEndEffect(&context);
  }
  outcome.lateRefusal = lateRefusal.frame != nullptr;
  outcome.destination.assign(destination->pixels, destination->pixels + destinationBytes);
  outcome.lineBuffer = lineBuffer;
  outcome.calls = calls;

  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
      const size_t at = (static_cast<size_t>(y) * width + x) * frameBpp;
      if (!inside && std::memcmp(destination->pixels + at, before.data() + at, frameBpp) != 0) __builtin_trap();
    }

  if (source != destination) DestroyHostFrame(source);
  DestroyHostFrame(destination);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome fast = RunInput(data, size, false);
  const Outcome reference = RunInput(data, size, true);
  SetEffectThreads(0);
  SetSmallestParallelWalkForTesting(-1);
  SetPrePassChunkStepsForTesting(0);
  SetWalkSplitForTesting(0, 0, -1);
  SetStopTailForTesting(0);
  SetWorkChunkColumnsForTesting(0);
  // A row refused in the middle of a run is not compared: the run in module
  // memory has read every source row before its first report.
  if (fast.lateRefusal) return 0;
  if (fast.result != reference.result || fast.calls != reference.calls || fast.destination != reference.destination ||
      fast.lineBuffer != reference.lineBuffer)
    __builtin_trap();
  return 0;
}
