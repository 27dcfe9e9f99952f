// crazel: the Crazel effect on image files, driving the effect module's
// entry points as a host does.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cancel.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/images.h"
#include "cli/memory_limit.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_format.h"
#include "cli/recipe.h"
#include "cli/usage.h"

#ifndef CRAZEL_VERSION
#define CRAZEL_VERSION "0"
#endif

// The steps run in a fixed order: the command line and limits are settled first, so usage errors
// cost nothing, then streams, allocator and signal handling, and libvips last.
int main(int argc, char** argv) {
  CliOptions options;
  std::string error;
  if (!ParseCommandLine(argc, argv, &options, &error)) {
    std::fprintf(stderr, "crazel: %s\nTry 'crazel --help'.\n", error.c_str());
    return kExitUsage;
  }
  if (options.mode == kModeHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (options.mode == kModeVersion) {
    std::printf("crazel %s (libvips %s)\n", CRAZEL_VERSION, vips_version_string());
    return kExitOk;
  }
  // Help and version have returned by now, so a malformed limit variable cannot block them.
  if (!TakeLimitSettings(options, &error)) {
    std::fprintf(stderr, "crazel: %s\nTry 'crazel --help'.\n", error.c_str());
    return kExitUsage;
  }
  SetQuietMessages(options.quiet);
  // The call stands first so that it runs for any command; a closed standard output ends the run
  // only when something is to be written there.
  if (!KeepStandardStreams() && (options.printParams || WritesStandardOutput(options.output))) {
    ReportError(options.printParams ? "" : "-", std::string(options.printParams ? "cannot print the parameter string"
                                                                                 : "cannot write") +
                                                  ": standard output is closed");
    return kExitFailed;
  }
  // The arena setting has to be in place before libvips starts threads that allocate.
  FitAllocatorToAddressSpace();
  InstallCancelHandlers();
  // Batch children start libvips themselves, after the fork.
  if (options.mode == kModeBatch && !options.printParams) {
    if (!TakeRecipeFile(&options)) return kExitUsage;
    const int status = RunBatch(options);
    return status == kExitCancelled ? CancelExitStatus() : status;
  }

  if (!StartImageLibrary(argv[0])) {
    std::fprintf(stderr, "crazel: cannot start libvips\n");
    return kExitFailed;
  }
  // Once libvips has started, each return below stops it first.
  if (!TakeRecipeFile(&options)) {
    StopImageLibrary();
    return kExitUsage;
  }
  int status;
  // Tested before the others because inputs may be empty here, and the last branch reads
  // inputs[0].
  if (options.printParams) {
    status = PrintParametersOnly(options);
  } else if (options.mode == kModeSheet) {
    status = MakeContactSheet(options);
  } else {
    status = ProcessOneFile(options, options.inputs[0], options.output);
  }
  StopImageLibrary();
  return status == kExitCancelled ? CancelExitStatus() : status;
}
