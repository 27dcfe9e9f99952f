// One pass over a file: the decoder's thread hands rows in as libvips
// decodes them, the effect's workers make the result band by band from the
// rows each band reads (regions of the effect's plan), and this thread
// encodes the rows the bands have finished. No thread waits on another that
// waits on it: the decoder waits only for the bands' reading, a worker for
// rows coming in and for an encoder that is busy far behind, the encoder for
// finished rows.
#include "cli/stream_file.h"

#include <cstddef>
#include <system_error>
#include <vector>

#include "cli/cancel.h"
#include "cli/exit_status.h"
#include "cli/image_save.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"
#include "cli/stream_effect.h"
#include "parms/parms.h"

namespace {

// The first failure in the order a user would look for it.
int ReportStreamOutcome(StreamRun* work, IoOutcome saved, const std::string& saveReason, const OutputTarget& target,
                        const std::string& inputName) {
  if (CancelRequested() || work->decoded == kIoCancelled || work->effect == kEffectStopped || saved == kIoCancelled) {
    ReportError(inputName, "cancelled, nothing written");
    return kExitCancelled;
  }
  if (work->decoded != kIoDone) {
    ReportError(inputName, work->decodeReason);
  } else if (work->effect != kEffectDone) {
    ReportError(inputName, work->effectReason);
  } else if (saved != kIoDone) {
    ReportError(target.name, saveReason);
  } else {
    return kExitOk;
  }
  return kExitFailed;
}

std::string NoMemoryFor(const LoadedImage& image) {
  return "not enough memory for a " + std::to_string(image.width) + " x " + std::to_string(image.height) + " image";
}

// The run's figure with `plan` laid out in `bands`: false once the message
// is given.
bool CheckStreamMemory(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                       const CrazelRegionPlan* plan, StreamBands* bands, const std::string& inputName) {
  if (!plan || !LayOutStreamBands(plan, rect, image.bytesPerPixel, StreamWorkers(), bands)) {
    ReportError(inputName, NoMemoryFor(image));
    return false;
  }
  const uint64_t needed = StreamRunMemory(plan, *bands, image.width, image.height, image.bytesPerPixel,
                                          image.hasAlpha, rect) +
                          opened->decoderBytes;
  std::string reason;
  if (needed > work->checkedBytes && !CheckImageSize(image.width, image.height, needed, &reason)) {
    ReportError(inputName, reason);
    return false;
  }
  work->checkedBytes = std::max(work->checkedBytes, needed);
  return true;
}

}  // namespace

StreamRun::~StreamRun() {
  // A command that ends before its effect runs: the decoder stops instead
  // of waiting for the bands to read (or decoding the rest for nobody).
  AbandonStreamRows(&rows);
  if (decoder.joinable()) decoder.join();
  FreeCrazelRegionPlan(plan);
}

int StartStream(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                const RunParameters& sizing, const std::string& inputName) {
  std::string reason;
  // The pixel limit before any plan is made.
  if (!CheckImageSize(image.width, image.height, 0, &reason)) {
    ReportError(inputName, reason);
    return kExitFailed;
  }
  CrazelRegionPlan* plan = PlanRunRegions(sizing, rect, image.bytesPerPixel);
  StreamBands bands;
  const bool fits = CheckStreamMemory(work, image, opened, rect, plan, &bands, inputName);
  FreeCrazelRegionPlan(plan);
  if (!fits) return kExitFailed;
  if (!OpenStreamRows(&work->rows, image.width, image.height, image.bytesPerPixel, image.hasAlpha, rect)) {
    ReportError(inputName, NoMemoryFor(image));
    return kExitFailed;
  }
  try {
    work->decoder = std::thread([work, opened] { work->decoded = DecodeIntoRows(opened, &work->rows, &work->decodeReason); });
  } catch (const std::system_error&) {
    // No thread to be had: every row comes in first.
    RunInTurn(&work->rows);
    work->decoded = DecodeIntoRows(opened, &work->rows, &work->decodeReason);
  }
  return kExitOk;
}

int32_t StreamPictureSeed(StreamRun* work, const LoadedImage& image) {
  const int rows = image.height < kPictureSeedRows ? image.height : kPictureSeedRows;
  const size_t rowBytes = static_cast<size_t>(image.width) * image.bytesPerPixel;
  std::vector<unsigned char> first;
  // Without them the run fails, and its seed does not matter.
  if (!CopyFirstRows(&work->rows, rows, &first)) first.assign(rows * rowBytes, 0);
  return PictureSeed(image.width, image.height, image.bytesPerPixel, first.data(), static_cast<int64_t>(rowBytes));
}

int FinishStream(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                 const RunParameters& run, const OutputTarget& target, int fd, const std::string& inputName) {
  work->plan = PlanRunRegions(run, rect, image.bytesPerPixel);
  StreamBands bands;
  if (!CheckStreamMemory(work, image, opened, rect, work->plan, &bands, inputName)) return kExitFailed;
  UseStreamBands(&work->rows, work->plan, &bands);
  std::thread effect;
  auto makeBands = [work] { work->effect = MakeStreamBands(&work->rows, &work->effectReason); };
  try {
    // The workers come and go with the run: a signal is the command's.
    const CancelSignalsHeld held;
    effect = std::thread(makeBands);
  } catch (const std::system_error&) {
    // Here, before the encoder.
    RunInTurn(&work->rows);
    makeBands();
  }
  std::string reason;
  const IoOutcome saved = SaveStreamedImage(image, &work->rows, fd, target, &reason);
  if (effect.joinable()) effect.join();
  if (work->decoder.joinable()) work->decoder.join();
  CloseOpenedImage(opened);
  return ReportStreamOutcome(work, saved, reason, target, inputName);
}
