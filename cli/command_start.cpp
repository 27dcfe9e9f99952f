// The start every command that writes one file shares.
#include <string>

#include "cli/cancel.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/images.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_format.h"
#include "cli/progress.h"
#include "cli/save_options.h"

// The cancel flag is tested as well as the outcome, because a load interrupted by a cancel can
// come back as kIoFailed; the run then exits with 130 and `reason` is not shown.
int ReportLoadFailure(const std::string& input, IoOutcome outcome, const std::string& reason) {
  const std::string subject = input == "-" ? "standard input" : input;
  if (outcome == kIoCancelled || CancelRequested()) {
    ReportError(subject, "cancelled, nothing written");
    return kExitCancelled;
  }
  ReportError(subject, reason);
  return kExitFailed;
}

// The output is settled before the input is touched, so a bad format or save option ends the run
// before any decoding. `target` feeds the later steps: its path picks the destination, its format
// decides how many pages to load.
int StartFileCommand(const CliOptions& options, const std::string& input, const std::string& output,
                     const std::string& progressLabel, OutputTarget* target, PendingOutput* pending,
                     LoadedImage* image, OpenedImage* opened) {
  std::string reason;
  if (!ResolveOutputTarget(options.format, options.quality.value, output, target, &reason)) {
    ReportError(output, reason);
    return kExitFailed;
  }
  if (!CheckSaveOptions(*target, &reason)) {
    ReportUsageError(target->name, reason);
    return kExitUsage;
  }
  // A quality of 0 gives no message; this one is only a warning, and the run goes on.
  if (target->quality && !target->format->lossy && !options.quiet) {
    ReportError(target->name, "--quality " + std::to_string(target->quality) + " ignored: " + target->format->name +
                                  " is written without loss (--quality is for JPEG and WebP)");
  }
  if (target->path == "-") {
    UseStandardOutput(pending);
  } else if (!OpenPendingOutput(target->path, pending, &reason)) {
    ReportError(target->name, reason);
    return kExitFailed;
  }
  // Must precede the load, whose decoder already reports "reading" progress.
  BeginProgress(progressLabel, !options.quiet);
  LoadChoices choices;
  // A three-page TIFF going to a format without pages loads page one only, and the hint ends the
  // notice about it.
  choices.allPages = target->format->holdsPages && options.mode != kModeSheet;
  choices.firstPageHint = options.mode == kModeSheet ? "" : " (a TIFF or WebP OUTPUT keeps them all)";
  choices.keepOrientation = options.keepOrientation;
  // On the OpenImage path `image->frame` is still null and a stored orientation is not yet
  // applied.
  const IoOutcome loaded =
      opened ? OpenImage(input, choices, image, opened, &reason) : LoadImage(input, choices, image, &reason);
  const std::string subject = input == "-" ? "standard input" : input;
  if (loaded != kIoDone) return ReportLoadFailure(input, loaded, reason);
  if (!image->notice.empty() && !options.quiet) ReportError(subject, image->notice);
  return kExitOk;
}
