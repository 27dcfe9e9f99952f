// The workers of a streaming run: each takes the next band, copies in the
// source rows it reads, makes its result with the plan and hands it on.
#include "cli/stream_effect.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/cancel.h"
#include "cli/progress.h"
#include "effect/effect.h"

namespace {

// One worker's bands until none is left or the run can't go on; false when
// memory ran out.
bool MakeBands(StreamRows* rows) {
  StreamBandWork work;
  work.sourceCopy = static_cast<unsigned char*>(std::malloc(std::max<size_t>(1, rows->bands.largestSourceBytes)));
  if (!work.sourceCopy) {
    FinishBand(rows, &work, false);
    return false;
  }
  bool made = true;
  while (made && StartBand(rows, &work)) {
    made = RenderCrazelRegion(rows->plan, work.sourceCopy, work.sourceStride, work.out, work.outStride,
                              work.region) == 1;
    FinishBand(rows, &work, made);
    if (made) ShowProgress("cracking", static_cast<double>(BandsDone(rows)) / rows->bands.count);
  }
  std::free(work.sourceCopy);
  return made;
}

}  // namespace

CrazelRegionPlan* PlanRunRegions(const RunParameters& run, const HostRect& rect, int colourBands) {
  // A host's context starts zeroed, its fill colour too (EffectContextFor).
  const uint8_t fill[sizeof(FXEffectContext::fillColor)] = {};
  const int64_t columns = static_cast<int64_t>(rect.right) - rect.left + 1;
  const int64_t lines = static_cast<int64_t>(rect.bottom) - rect.top + 1;
  return PlanCrazelRegions(run.text.c_str(), run.resolution, columns, lines, colourBands, run.crackScale, fill);
}

int StreamWorkers() { return EffectThreadCount(); }

uint64_t StreamRunMemory(const CrazelRegionPlan* plan, const StreamBands& bands, int width, int height,
                         int colourBands, bool hasAlpha, const HostRect& rect) {
  const int64_t columns = static_cast<int64_t>(rect.right) - rect.left + 1;
  return CrazelRegionPlanBytes(plan) + StreamRowsMemory(width, height, colourBands, hasAlpha, rect, bands) +
         static_cast<uint64_t>(bands.workers) * CrazelRegionWorkingBytes(plan, columns, bands.bandRows);
}

EffectOutcome MakeStreamBands(StreamRows* rows, std::string* reason) {
  const int workers = std::min(rows->bands.workers, rows->bands.count);
  std::vector<std::thread> others;
  for (int i = 1; i < workers; ++i) {
    try {
      others.emplace_back([rows] { MakeBands(rows); });
    } catch (const std::system_error&) {
      break;  // fewer workers: the bands take longer
    }
  }
  MakeBands(rows);
  for (std::thread& other : others) other.join();
  const bool completed = BandsDone(rows) == rows->bands.count;
  EffectEnded(rows, completed);
  if (CancelRequested()) return kEffectStopped;
  if (!completed) {
    *reason = "the effect did not complete (out of memory?)";
    return kEffectFailed;
  }
  FinishEffectProgress();
  return kEffectDone;
}
