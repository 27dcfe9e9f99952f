// The single-file run in one pass: an upright one-page image decoded,
// cracked and encoded at once, each row given back when it is done.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "cli/effect_run.h"
#include "cli/images.h"
#include "cli/output_format.h"
#include "cli/parameters.h"
#include "cli/stream_rows.h"
#include "plugin/plugin.h"

struct StreamRun {
  StreamRows rows;
  CrazelRegionPlan* plan = nullptr;
  uint64_t checkedBytes = 0;  // the figure the memory check took
  std::thread decoder;
  IoOutcome decoded = kIoFailed;
  std::string decodeReason;
  EffectOutcome effect = kEffectFailed;
  std::string effectReason;

  StreamRun() = default;
  StreamRun(const StreamRun&) = delete;
  StreamRun& operator=(const StreamRun&) = delete;
  ~StreamRun();  // waits for the decoder
};

// Checks the one pass's memory from the header, with the plan of `sizing`
// (the run's parameters but for the picture's seed, which changes no
// figure), and starts decoding; kExitOk, or the exit status once the
// message is given.
int StartStream(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                const RunParameters& sizing, const std::string& inputName);
// The seed of a run that is given none: the picture's own, from its first
// rows as they come in.
int32_t StreamPictureSeed(StreamRun* work, const LoadedImage& image);
// The effect over `rect` on the rows as they come and the encoder on its
// finished rows; kExitOk once the output is complete (not yet committed),
// or the exit status once the message is given.
int FinishStream(StreamRun* work, const LoadedImage& image, OpenedImage* opened, const HostRect& rect,
                 const RunParameters& run, const OutputTarget& target, int fd, const std::string& inputName);
