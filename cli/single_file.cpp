// One INPUT to one OUTPUT: read, run the effect, write through a temporary
// file. Every failure is one line "crazel: FILE: reason" and nothing is left.
#include <cstdio>
#include <system_error>
#include <thread>

#include "cli/cli.h"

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
    *rect = {0, 0, image.width - 1, image.height - 1};
    return true;
  }
  const std::string asked = std::to_string(options.rectX) + "," + std::to_string(options.rectY) + "," +
                            std::to_string(options.rectWidth) + "," + std::to_string(options.rectHeight);
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
  if (options.rectX >= image.width || options.rectY >= image.height) {
    *problem = "--rect " + asked + " lies outside the " + size + " image";
    return false;
  }
  const int64_t right = static_cast<int64_t>(options.rectX) + options.rectWidth - 1;
  const int64_t bottom = static_cast<int64_t>(options.rectY) + options.rectHeight - 1;
  rect->left = options.rectX;
  rect->top = options.rectY;
  rect->right = right < image.width ? static_cast<int32_t>(right) : image.width - 1;
  rect->bottom = bottom < image.height ? static_cast<int32_t>(bottom) : image.height - 1;
  *clipped = rect->right != right || rect->bottom != bottom;
  if (*clipped) *problem = "--rect " + asked + " clipped to the " + size + " image";
  return true;
}

// The parameter line, and a note when the string can't hold the spacing.
void ReportParameters(const std::string& subject, const RunParameters& run) {
  ReportNote(subject + "parameters " + DescribeParameters(run));
  if (run.spacingMoved) {
    ReportNote(subject + "at " + std::to_string(run.resolution) + " ppi the parameter string holds spacing " +
               std::to_string(run.spacingAsked) + " as " + std::to_string(run.asRead.crackSpacing) + " px");
  }
}

int Cancelled(const std::string& input) {
  ReportError(input, "cancelled, nothing written");
  return kExitCancelled;
}

}  // namespace

int ProcessOneFile(const CliOptions& options, const std::string& input, const std::string& output) {
  const std::string subject = options.labelWithInput ? input + ": " : "";
  const OutputFormat* format = nullptr;
  PendingOutput pending;
  LoadedImage image;
  const int started = StartFileCommand(input, output, BaseName(input), options.quiet, &format, &pending, &image);
  if (started != kExitOk) return started;
  std::string reason;

  const int resolution = options.resolution.given ? options.resolution.value : image.resolution;
  RunParameters run;
  HostRect rect;
  bool clipped = false;
  std::string problem;
  if (!ChooseRect(options, image, &rect, &problem, &clipped)) {
    DiscardPendingOutput(&pending);
    ReleaseImage(&image);
    ReportError(input, problem);
    return kExitFailed;
  }
  if (clipped && !options.quiet) ReportError(input, problem);
  const std::string lost = FormatLossNote(image, *format);
  if (!lost.empty() && !options.quiet) ReportError(output, lost);
  if (!ChooseParameters(options, resolution, 0, &run)) {
    DiscardPendingOutput(&pending);
    ReleaseImage(&image);
    ReportError(input, "cannot make the parameter string");
    return kExitFailed;
  }
  if (!options.quiet) ReportParameters(subject, run);

  CFrame* result = CreateDestinationFrame(image.frame);
  if (!result) {
    DiscardPendingOutput(&pending);
    ReleaseImage(&image);
    ReportError(input, "not enough memory for the effect (" + std::to_string(image.width) + " x " +
                           std::to_string(image.height) + ")");
    return kExitFailed;
  }
  // The effect runs on a thread of its own while the encoder takes the rows
  // it has finished; the gate says which those are.
  RowGate gate;
  OpenRowGate(&gate, rect, image.height, run.asRead.crackSpacing);
  EffectOutcome effect = kEffectFailed;
  std::string effectReason;
  auto runEffect = [&]() {
    effect = RunEffectOnFrames(image.frame, result, rect, resolution, run.text.c_str(), &effectReason);
    CloseRowGate(&gate, effect == kEffectDone);
  };
  std::thread effectThread;
  try {
    effectThread = std::thread(runEffect);
  } catch (const std::system_error&) {
    runEffect();  // no thread to be had: one step after the other
  }
  const int quality = options.quality.given ? options.quality.value : 0;
  const IoOutcome saved = SaveImage(image, result, image.alpha, &gate, pending.fd, *format, quality, &reason);
  if (effectThread.joinable()) effectThread.join();
  DestroyHostFrame(result);
  ReleaseImage(&image);
  if (effect != kEffectDone || saved != kIoDone || CancelRequested()) {
    DiscardPendingOutput(&pending);
    if (effect == kEffectStopped || saved == kIoCancelled || CancelRequested()) return Cancelled(input);
    if (effect != kEffectDone) {
      ReportError(input, effectReason);
    } else {
      ReportError(output, reason);
    }
    return kExitFailed;
  }
  if (!CommitPendingOutput(&pending, &reason)) {
    ReportError(output, reason);
    return kExitFailed;
  }
  EndProgress();
  return kExitOk;
}

int PrintParametersOnly(const CliOptions& options) {
  std::vector<std::string> inputs = options.inputs;
  if (inputs.empty()) inputs.push_back("");
  int status = kExitOk;
  for (const std::string& input : inputs) {
    int resolution = options.resolution.given ? options.resolution.value : 0;
    std::string reason;
    if (!options.resolution.given && !ReadImageResolution(input, &resolution, &reason)) {
      ReportError(input, reason);
      status = kExitFailed;
      continue;
    }
    RunParameters run;
    if (!ChooseParameters(options, resolution, 0, &run)) {
      ReportError(input, "cannot make the parameter string");
      status = kExitFailed;
      continue;
    }
    std::printf("%s\n", run.text.c_str());
    if (!options.quiet) ReportParameters(input.empty() ? "" : input + ": ", run);
  }
  std::fflush(stdout);
  return status;
}
