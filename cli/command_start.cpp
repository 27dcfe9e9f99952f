// The start every command that writes one file shares.
#include "cli/cli.h"

int StartFileCommand(const std::string& input, const std::string& output, const std::string& progressLabel,
                     bool quiet, const OutputFormat** format, PendingOutput* pending, LoadedImage* image) {
  *format = FindOutputFormat(output);
  if (!*format) {
    ReportError(output, std::string("unknown output format (use ") + KnownOutputExtensions() + ")");
    return kExitFailed;
  }
  std::string reason;
  if (!OpenPendingOutput(output, pending, &reason)) {
    ReportError(output, reason);
    return kExitFailed;
  }
  BeginProgress(progressLabel, !quiet);
  const IoOutcome loaded = LoadImage(input, image, &reason);
  if (loaded != kIoDone) {
    DiscardPendingOutput(pending);
    if (loaded == kIoCancelled || CancelRequested()) {
      ReportError(input, "cancelled, nothing written");
      return kExitCancelled;
    }
    ReportError(input, reason);
    return kExitFailed;
  }
  if (!image->notice.empty() && !quiet) ReportError(input, image->notice);
  return kExitOk;
}
