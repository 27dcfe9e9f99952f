// The commands: one file, a batch, a contact sheet, the parameter string only.
#pragma once

#include <string>

#include "cli/images.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_format.h"

// What every command that writes one file starts with: the output's format,
// its temporary file and the input image. kExitOk, or the exit status once
// the message is given and nothing is left behind.
// With `opened`, the image is only opened from its header, for the caller
// to decode.
int StartFileCommand(const CliOptions& options, const std::string& input, const std::string& output,
                     const std::string& progressLabel, OutputTarget* target, PendingOutput* pending,
                     LoadedImage* image, OpenedImage* opened = nullptr);
// The message of a failed load; returns the exit status.
int ReportLoadFailure(const std::string& input, IoOutcome outcome, const std::string& reason);
// One INPUT to one OUTPUT; prints its own messages; returns an exit status.
int ProcessOneFile(const CliOptions& options, const std::string& input, const std::string& output);
int PrintParametersOnly(const CliOptions& options);
int RunBatch(const CliOptions& options);
int MakeContactSheet(const CliOptions& options);
