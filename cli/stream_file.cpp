// One pass over a file: the decoder's thread hands rows in as libvips
// decodes them, the effect's thread runs the module on frames of those rows
// (its crack walk starts at once on threads of its own), and this thread
// encodes the rows the effect has finished. No thread waits on another that
// waits on it: the decoder waits on nobody, the effect only on rows coming
// in and on an encoder that lags far behind, the encoder on finished rows.
#include "cli/stream_file.h"

#include <cstddef>
#include <mutex>
#include <system_error>
#include <vector>

#include "cli/cancel.h"
#include "cli/exit_status.h"
#include "cli/image_save.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"
#include "parms/parms.h"

namespace {

void RunEffectOnRows(StreamRun* work, const HostRect& rect, const RunParameters& run) {
  work->effect =
      RunEffectOnFrames(work->rows.sourceFrame, work->rows.destinationFrame, rect, run, &work->effectReason);
  EffectEnded(&work->rows);
  CloseRowGate(&work->gate, work->effect == kEffectDone && !RowWasLost(&work->rows));
}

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
  } else if (RowWasLost(&work->rows)) {
    ReportError(inputName, "the effect asked for a row it had already given back");
  } else if (saved != kIoDone) {
    ReportError(target.name, saveReason);
  } else {
    return kExitOk;
  }
  return kExitFailed;
}

}  // namespace

StreamRun::~StreamRun() {
  // A command that ends before its effect runs: the decoder must not wait
  // for the effect to read.
  RunInTurn(&rows);
  if (decoder.joinable()) decoder.join();
}

int StartStream(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                const std::string& inputName) {
  const int lines = rect.bottom - rect.top + 1;
  const int columns = rect.right - rect.left + 1;
  const uint64_t needed = EffectMemory(columns, lines, image.bytesPerPixel) + opened->decoderBytes +
                          StreamRowsMemory(image.width, image.height, image.bytesPerPixel, image.hasAlpha, rect);
  std::string reason;
  if (!CheckImageSize(image.width, image.height, needed, &reason)) {
    ReportError(inputName, reason);
    return kExitFailed;
  }
  if (!OpenStreamRows(&work->rows, image.width, image.height, image.bytesPerPixel, image.hasAlpha, rect,
                      &work->gate)) {
    ReportError(inputName, "not enough memory for a " + std::to_string(image.width) + " x " +
                               std::to_string(image.height) + " image");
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
  OpenRowGate(&work->gate, rect, image.height, run.asRead.crackSpacing, run.crackScale);
  {
    std::lock_guard<std::mutex> hold(work->rows.lock);
    work->rows.crackScale = run.crackScale;  // before the effect asks for its first row
  }
  std::thread effect;
  try {
    effect = std::thread([work, &rect, &run] { RunEffectOnRows(work, rect, run); });
  } catch (const std::system_error&) {
    // Here, before the encoder.
    RunInTurn(&work->rows);
    RunEffectOnRows(work, rect, run);
  }
  std::string reason;
  const IoOutcome saved = SaveStreamedImage(image, &work->rows, fd, target, &reason);
  if (effect.joinable()) effect.join();
  if (work->decoder.joinable()) work->decoder.join();
  CloseOpenedImage(opened);
  return ReportStreamOutcome(work, saved, reason, target, inputName);
}
