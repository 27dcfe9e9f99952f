// One INPUT to one OUTPUT: read, run the effect, write through a temporary
// file. Every failure is one line "crazel: FILE: reason" and nothing is left.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cancel.h"
#include "cli/commands.h"
#include "cli/effect_run.h"
#include "cli/exit_status.h"
#include "cli/image_save.h"
#include "cli/images.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_format.h"
#include "cli/parameters.h"
#include "cli/progress.h"
#include "cli/recipe.h"
#include "cli/row_gate.h"
#include "cli/stream_file.h"
#include "plugin/plugin.h"

namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The effect's rectangle: --rect clipped to the image, else the whole image.
bool ChooseRect(const CliOptions& options, const LoadedImage& image, HostRect* rect, std::string* problem,
                bool* clipped) {
  *clipped = false;
  if (!options.haveRect) {
    *rect = {0, 0, image.width - 1, image.pageHeight - 1};
    return true;
  }
  const std::string asked = std::to_string(options.rectX) + "," + std::to_string(options.rectY) + "," +
                            std::to_string(options.rectWidth) + "," + std::to_string(options.rectHeight);
  const int height = image.pageHeight;  // each page on its own
  const std::string size = std::to_string(image.width) + " x " + std::to_string(height);
  if (options.rectX >= image.width || options.rectY >= height) {
    *problem = "--rect " + asked + " lies outside the " + size + " image";
    return false;
  }
  const int64_t right = static_cast<int64_t>(options.rectX) + options.rectWidth - 1;
  const int64_t bottom = static_cast<int64_t>(options.rectY) + options.rectHeight - 1;
  rect->left = options.rectX;
  rect->top = options.rectY;
  rect->right = right < image.width ? static_cast<int32_t>(right) : image.width - 1;
  rect->bottom = bottom < height ? static_cast<int32_t>(bottom) : height - 1;
  *clipped = rect->right != right || rect->bottom != bottom;
  if (*clipped) *problem = "--rect " + asked + " clipped to the " + size + " image";
  return true;
}

// A line that says which parameters a run takes, and a note when the
// string can't hold the spacing.
void ReportParameters(const std::string& subject, const RunParameters& run, const std::string& line) {
  ReportNote(subject + line);
  const std::string note = SpacingNote(run);
  if (!note.empty()) ReportNote(subject + note);
}

int Cancelled(const std::string& input) {
  ReportError(input, "cancelled, nothing written");
  return kExitCancelled;
}

// Every page of a multi-page image as an image of its own, with the same
// parameters (and so the same seed), into `result`.
EffectOutcome RunEffectOnPages(const LoadedImage& image, CFrame* result, const HostRect& rect,
                               const RunParameters& run, std::string* reason) {
  const int width = image.width, pageHeight = image.pageHeight, bytes = image.bytesPerPixel;
  const size_t pageBytes = static_cast<size_t>(width) * pageHeight * bytes;
  CFrame* page = CreateHostFrame(width, pageHeight, bytes);
  if (!page) {
    *reason = "not enough memory for the effect";
    return kEffectFailed;
  }
  EffectOutcome outcome = kEffectDone;
  for (int p = 0; p < image.pages && outcome == kEffectDone; ++p) {
    std::memcpy(HostFramePixel(page, 0, 0), HostFramePixel(image.frame, 0, p * pageHeight), pageBytes);
    CFrame* done = nullptr;
    SetEffectProgressShare(static_cast<double>(p) / image.pages, 1.0 / image.pages);
    outcome = ApplyEffectToFrame(page, rect, run, &done, reason);
    if (outcome != kEffectDone) break;
    std::memcpy(HostFramePixel(result, 0, p * pageHeight), HostFramePixel(done, 0, 0), pageBytes);
    DestroyHostFrame(done);
  }
  SetEffectProgressShare(0.0, 1.0);
  DestroyHostFrame(page);
  return outcome;
}

int CommitOutput(PendingOutput* pending, const OutputTarget& target) {
  std::string reason;
  if (!CommitPendingOutput(pending, &reason)) {
    ReportError(target.name, reason);
    return kExitFailed;
  }
  EndProgress();
  return kExitOk;
}

// The run's parameters and crack scale with the given seed when the options
// leave it to the picture; false when no string can be made.
bool RunParametersWithSeed(const CliOptions& options, const LoadedImage& image, int32_t pictureSeed,
                           RunParameters* run) {
  const int resolution = options.resolution.given ? options.resolution.value : image.resolution;
  if (!ChooseParameters(options, resolution, 0, pictureSeed, run)) return false;
  run->crackScale = ChooseCrackScale(options, image.width, image.pageHeight);
  return true;
}

// The run's parameters and crack scale, reported; false once the message
// is given.
bool MakeRunParameters(const CliOptions& options, const LoadedImage& image, int32_t pictureSeed,
                       const std::string& subject, const std::string& inputName, RunParameters* run) {
  if (!RunParametersWithSeed(options, image, pictureSeed, run)) {
    ReportError(inputName, "cannot make the parameter string");
    return false;
  }
  // The scale is shown when given or above 1: a small image's line stays the module's string alone.
  const bool showScale = options.scale.given || run->crackScale != 1;
  if (!options.quiet) ReportParameters(subject, *run, "parameters " + DescribeParameters(*run, showScale));
  return true;
}

// The run on whole frames, the image decoded first: the effect on a thread
// of its own while the encoder takes the rows it has finished (every page
// in turn for a multi-page image).
int RunOnWholeFrames(LoadedImage* image, const HostRect& rect, const RunParameters& run, const OutputTarget& target,
                     PendingOutput* pending, const std::string& inputName) {
  std::string reason;
  CFrame* result = CreateDestinationFrame(image->frame);
  if (!result) {
    ReportError(inputName, "not enough memory for the effect (" + std::to_string(image->width) + " x " +
                               std::to_string(image->height) + ")");
    return kExitFailed;
  }
  EffectOutcome effect = kEffectFailed;
  std::string effectReason;
  IoOutcome saved = kIoFailed;
  if (image->pages > 1) {
    effect = RunEffectOnPages(*image, result, rect, run, &effectReason);
    if (effect == kEffectDone) saved = SaveImage(*image, result, image->alpha, nullptr, pending->fd, target, &reason);
  } else {
    // The effect runs on a thread of its own while the encoder takes the
    // rows it has finished; the gate says which those are.
    RowGate gate;
    OpenRowGate(&gate, rect, image->height, run.asRead.crackSpacing, run.crackScale);
    auto runEffect = [&]() {
      effect = RunEffectOnFrames(image->frame, result, rect, run, &effectReason);
      CloseRowGate(&gate, effect == kEffectDone);
    };
    std::thread effectThread;
    try {
      effectThread = std::thread(runEffect);
    } catch (const std::system_error&) {
      runEffect();  // no thread to be had: one step after the other
    }
    saved = SaveImage(*image, result, image->alpha, &gate, pending->fd, target, &reason);
    if (effectThread.joinable()) effectThread.join();
  }
  DestroyHostFrame(result);
  ReleaseImage(image);  // the memory back before the file is committed
  if (effect != kEffectDone || saved != kIoDone || CancelRequested()) {
    if (effect == kEffectStopped || saved == kIoCancelled || CancelRequested()) return Cancelled(inputName);
    if (effect != kEffectDone) {
      ReportError(inputName, effectReason);
    } else {
      ReportError(target.name, reason);
    }
    return kExitFailed;
  }
  return CommitOutput(pending, target);
}

}  // namespace

int ProcessOneFile(const CliOptions& options, const std::string& input, const std::string& output) {
  const std::string subject = options.labelWithInput ? input + ": " : "";
  const std::string inputName = input == "-" ? "standard input" : input;
  OutputTarget target;
  PendingOutput pending;
  LoadedImage image;
  OpenedImage opened;
  const int started =
      StartFileCommand(options, input, output, BaseName(inputName), &target, &pending, &image, &opened);
  if (started != kExitOk) return started;
  std::string reason;
  // Nothing needs the whole image at once, unless it is turned upright or
  // has several pages: then one pass, else the image is decoded first.
  const bool streaming = image.pages == 1 && opened.orientation == 1;
  if (!streaming) {
    const IoOutcome decoded = DecodeOpenedImage(&image, &opened, &reason);
    if (decoded != kIoDone) return ReportLoadFailure(input, decoded, reason);
  }
  HostRect rect;
  bool clipped = false;
  std::string problem;
  if (!ChooseRect(options, image, &rect, &problem, &clipped)) {
    ReportUsageError(inputName, problem);
    return kExitUsage;
  }
  if (clipped && !options.quiet) ReportError(inputName, problem);
  const std::string lost = FormatLossNote(image, *target.format);
  if (!lost.empty() && !options.quiet) ReportError(target.name, lost);
  StreamRun stream;  // ends before `opened`, whose pipeline its decoder runs
  if (streaming) {
    // The run's parameters but for the seed, which waits for the first rows.
    RunParameters sizing;
    if (!RunParametersWithSeed(options, image, 0, &sizing)) {
      ReportError(inputName, "cannot make the parameter string");
      return kExitFailed;
    }
    const int status = StartStream(&stream, image, &opened, rect, sizing, inputName);
    if (status != kExitOk) return status;
  }
  const int32_t pictureSeed = streaming ? StreamPictureSeed(&stream, image) : SeedFromPicture(image);
  RunParameters run;
  if (!MakeRunParameters(options, image, pictureSeed, subject, inputName, &run)) return kExitFailed;
  target.recipe = RecipeOfRun(run);
  if (streaming) {
    const int streamed = FinishStream(&stream, image, &opened, rect, run, target, pending.fd, inputName);
    ReleaseImage(&image);
    return streamed == kExitOk ? CommitOutput(&pending, target) : streamed;
  }
  return RunOnWholeFrames(&image, rect, run, target, &pending, inputName);
}

int PrintParametersOnly(const CliOptions& options) {
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.push_back("");
  int status = kExitOk;
  for (const std::string& input : inputs) {
    // The image as a run reads it, for its resolution and its seed; without
    // one, the clock.
    LoadedImage image;
    std::string reason;
    const LoadChoices choices = {false, "", options.keepOrientation};
    if (!input.empty() && LoadImage(input, choices, &image, &reason) != kIoDone) {
      if (CancelRequested()) return kExitCancelled;
      ReportError(input == "-" ? "standard input" : input, reason);
      status = kExitFailed;
      continue;
    }
    const int resolution = options.resolution.given ? options.resolution.value : image.resolution;
    const int32_t seed = input.empty() ? options.clockSeed : SeedFromPicture(image);
    // Without an image only a scale given is known; auto waits for one.
    const bool scaleKnown = !input.empty() || (options.scale.given && options.scale.value > 0);
    const std::string scale = scaleKnown ? std::to_string(ChooseCrackScale(options, image.width, image.pageHeight))
                                         : "auto";
    ReleaseImage(&image);
    RunParameters run;
    if (!ChooseParameters(options, resolution, 0, seed, &run)) {
      ReportError(input, "cannot make the parameter string");
      status = kExitFailed;
      continue;
    }
    std::printf("\"%s\" --scale %s --resolution %d\n", run.text.c_str(), scale.c_str(), run.resolution);
    // The string itself is on standard output: the line says only what it holds.
    if (!options.quiet) ReportParameters(input.empty() ? "" : input + ": ", run, "the string holds " + DescribeFields(run));
  }
  // The string is the command's result: losing it is a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    ReportError("", "cannot print the parameter string: " + SystemErrorText(errno));
    return CancelRequested() ? kExitCancelled : kExitFailed;  // SIGPIPE: a closed pipe ends it as a signal
  }
  return status;
}
