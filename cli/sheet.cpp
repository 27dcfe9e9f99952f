// The contact sheet: a 3 x 3 grid with the eight light directions in the
// places of the panel's direction buttons around the untouched image (the
// grid of kDirections, parms/parms.h). Every
// direction runs at full resolution (several at once, with the same seed),
// and every cell, the centre included, comes from its full-size image by one
// operation: reduced to fit the cell, or with --crop the centre cut out 1:1.
// So the cells show what the real result looks like at that scale; cracks
// the size of a few pixels fade when reduced, as they do in any viewer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <cstdio>
#include <cstdlib>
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
#include "cli/memory_limit.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_format.h"
#include "cli/parameters.h"
#include "cli/progress.h"
#include "cli/sheet_cell.h"
#include "effect/effect.h"
#include "parms/parms.h"
#include "plugin/plugin.h"

using vips::VError;
using vips::VImage;

namespace {

const int kDefaultCell = 800;
const int kMargin = 12;
const int kLabelHeight = 24;
const int kRuns = kDirectionCount;  // one a direction, in the order of kDirections

std::vector<double> Paper(VipsInterpretation interpretation, int colourBands, bool alpha) {
  // White paper: full light, or no ink for CMYK; opaque.
  std::vector<double> value(colourBands, interpretation == VIPS_INTERPRETATION_CMYK ? 0.0 : 255.0);
  if (alpha) value.push_back(255.0);
  return value;
}

// Black text on the paper, in the sheet's bands, wrapped at `width` pixels
// when given; an empty image when no font can be used.
VImage Label(const std::string& text, int width, VipsInterpretation interpretation, int colourBands, bool alpha) {
  try {
    vips::VOption* options = VImage::option()->set("font", "sans 12")->set("dpi", 96);
    if (width > 0) options->set("width", width);
    VImage mask = VImage::text(text.c_str(), options);
    std::vector<VImage> bands;
    for (int c = 0; c < colourBands; ++c) {
      if (interpretation == VIPS_INTERPRETATION_CMYK) {
        bands.push_back(c == 3 ? mask : mask * 0);
      } else {
        bands.push_back(mask * -1 + 255);
      }
    }
    if (alpha) bands.push_back(mask * 0 + 255);
    return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy_memory();
  } catch (const VError&) {
    return VImage();  // no fonts: the grid places still tell the directions apart
  }
}

std::string DescribeView(const CellView& view, int width, int height) {
  char text[96];
  if (view.width != width || view.height != height) {
    std::snprintf(text, sizeof text, "cells: the centre %d x %d cut out 1:1", view.width, view.height);
  } else if (view.scale < 1.0) {
    std::snprintf(text, sizeof text, "cells: reduced to %.3g %%", view.scale * 100.0);
  } else if (view.zoom > 1) {
    std::snprintf(text, sizeof text, "cells: enlarged %dx, pixel by pixel", view.zoom);
  } else {
    std::snprintf(text, sizeof text, "cells: 1:1");
  }
  return text;
}

// What makes one cell again (the cell of the direction the options give),
// ready to paste, and what the other cells change.
std::string SheetTitle(const RunParameters& shown, const CellView& view, int width, int height) {
  const FXParms& p = shown.asRead;
  std::string text = "crazel --params \"" + PrintableText(shown.text) + "\" --scale " +
                     std::to_string(shown.crackScale) + " gives the " + DirectionName(p.direction) +
                     " cell; the others differ in the first field, the direction, as labelled. ";
  text += "Spacing " + std::to_string(p.crackSpacing) + " px at " + std::to_string(shown.resolution) + " ppi";
  text += ", depth " + std::to_string(p.crackDepth) + ", brightness " + std::to_string(p.brightness);
  text += ", seed " + std::to_string(p.seed) + ", crack scale " + std::to_string(shown.crackScale) + "; " +
          DescribeView(view, width, height);
  return text;
}

// ---- The eight runs, several at once ----
struct DirectionRun {
  RunParameters parameters;
  EffectOutcome outcome;
  VImage cell;
};

struct SheetRuns {
  CFrame* source;
  const unsigned char* alpha;
  VipsInterpretation interpretation;
  CellView view;
  DirectionRun runs[kRuns];
  std::atomic<int> next;
  std::mutex failureLock;
  std::string failure;  // the first run's reason; the others then stop
};

std::atomic<bool> stopRuns(false);
std::atomic<int> runPermille[kRuns];
thread_local int currentRun = 0;

void ShowRunsProgress() {
  int sum = 0;
  for (const std::atomic<int>& permille : runPermille) sum += permille.load(std::memory_order_relaxed);
  ShowProgress("cracking", sum / (1000.0 * kRuns));
}

// The host progress function of every run: one bar for all eight.
int SheetProgress(int value, int total, int) {
  if (total > 0) {
    const long long permille = 1000LL * value / total;
    runPermille[currentRun].store(permille < 1000 ? static_cast<int>(permille) : 1000, std::memory_order_relaxed);
    ShowRunsProgress();
  }
  return CancelRequested() || stopRuns.load() ? 1 : 0;
}

void NoteFailure(SheetRuns* work, const std::string& reason) {
  {
    std::lock_guard<std::mutex> hold(work->failureLock);
    if (work->failure.empty()) work->failure = reason;
  }
  stopRuns.store(true);
}

void RunDirections(SheetRuns* work) {
  for (;;) {
    const int i = work->next.fetch_add(1);
    if (i >= kRuns) return;
    currentRun = i;
    DirectionRun& run = work->runs[i];
    run.outcome = kEffectStopped;
    if (stopRuns.load()) continue;
    const HostRect whole = {0, 0, work->source->width - 1, work->source->height - 1};
    CFrame* result = nullptr;
    std::string reason;
    run.outcome = ApplyEffectToFrame(work->source, whole, run.parameters, &result, &reason, SheetProgress);
    if (run.outcome == kEffectDone) {
      // The effect's last report comes before its last line: the run is whole now.
      runPermille[i].store(1000, std::memory_order_relaxed);
      ShowRunsProgress();
      try {
        run.cell = MakeCell(result, work->alpha, work->interpretation, work->view);
      } catch (const VError& error) {
        run.outcome = kEffectFailed;
        reason = std::string("cannot scale the result: ") + error.what();
      }
      DestroyHostFrame(result);
    }
    if (run.outcome == kEffectFailed) NoteFailure(work, reason);
  }
}

// Runs at once: one per processor, as many as eight full-size runs fit in
// the memory this command may still take, and at least one: loading the
// image made sure that one fits. The source frame is shared; each run holds
// its destination and the effect's working memory.
int ChooseRunCount(const CFrame* source, int processors) {
  std::string limitSource;
  const uint64_t limit = MemoryLimit(&limitSource);
  const uint64_t sourceBytes = static_cast<uint64_t>(source->width) * source->height * source->bytesPerPixel;
  const uint64_t perRun = RunMemory(source->width, source->height, source->bytesPerPixel, false) - sourceBytes;
  uint64_t count = static_cast<uint64_t>(std::min(kRuns, processors));
  const uint64_t room = limit > sourceBytes ? limit - sourceBytes : 0;
  if (perRun > 0 && room / perRun < count) count = room / perRun;
  return count < 1 ? 1 : static_cast<int>(count);
}

// Returns kExitOk with every run's cell made, or the exit status once the
// message is given.
int RunAllDirections(SheetRuns* work, const std::string& input) {
  stopRuns.store(false);
  for (std::atomic<int>& permille : runPermille) permille.store(0);
  work->next.store(0);
  std::vector<std::thread> helpers;
  const int processors = EffectThreadCount();
  const int count = ChooseRunCount(work->source, processors);
  // The processors are shared out among the runs, each of which would
  // otherwise start a worker on every one.
  SetEffectThreads((processors + count - 1) / count);
  try {
    for (int i = 1; i < count; ++i) helpers.emplace_back(RunDirections, work);
  } catch (const std::system_error&) {
    // Fewer threads: this one takes the rest.
  }
  RunDirections(work);
  for (std::thread& helper : helpers) helper.join();
  SetEffectThreads(0);
  if (CancelRequested()) return kExitCancelled;
  if (!work->failure.empty()) {
    ReportError(input, work->failure);
    return kExitFailed;
  }
  return kExitOk;
}

// ---- The sheet's layout ----
VImage ComposeSheet(const SheetRuns& work, VImage centre, const std::string& title, int colourBands) {
  const VipsInterpretation interpretation = work.interpretation;
  const bool alpha = work.alpha != nullptr;
  VImage labels[kRuns + 1];
  for (int i = 0; i < kRuns; ++i) {
    const std::string text = std::string(kDirections[i].name) + " (" + std::to_string(i) + ")";
    labels[i] = Label(text, 0, interpretation, colourBands, alpha);
  }
  labels[kRuns] = Label("original", 0, interpretation, colourBands, alpha);

  // Each cell is centred in a slot that is wide enough for its label too.
  const int cellWidth = centre.width();
  const int cellHeight = centre.height();
  int slotWidth = cellWidth;
  for (const VImage& label : labels) {
    if (!label.is_null()) slotWidth = std::max(slotWidth, label.width());
  }
  const int width = kDirectionGridSide * slotWidth + (kDirectionGridSide + 1) * kMargin;
  VImage heading = Label(title, width - 2 * kMargin, interpretation, colourBands, alpha);
  const int gridTop = !heading.is_null() ? 2 * kMargin + heading.height() : kMargin;
  const int height = gridTop + kDirectionGridSide * (cellHeight + kLabelHeight + kMargin);

  VImage sheet = (VImage::black(width, height, VImage::option()->set("bands", colourBands + (alpha ? 1 : 0))) +
                  Paper(interpretation, colourBands, alpha))
                     .cast(VIPS_FORMAT_UCHAR);
  if (!heading.is_null()) sheet = sheet.insert(heading, kMargin, kMargin);
  auto place = [&](VImage cell, VImage label, int row, int column) {
    const int slotLeft = kMargin + column * (slotWidth + kMargin);
    const int y = gridTop + row * (cellHeight + kLabelHeight + kMargin);
    sheet = sheet.insert(cell, slotLeft + (slotWidth - cellWidth) / 2, y);
    if (label.is_null()) return;
    if (label.height() > kLabelHeight) label = label.crop(0, 0, label.width(), kLabelHeight);
    sheet = sheet.insert(label, slotLeft + (slotWidth - label.width()) / 2,
                         y + cellHeight + (kLabelHeight - label.height()) / 2);
  };
  place(centre, labels[kRuns], kDirectionGridCentre, kDirectionGridCentre);
  for (int i = 0; i < kRuns; ++i) place(work.runs[i].cell, labels[i], kDirections[i].row, kDirections[i].column);
  return sheet;
}

}  // namespace

int MakeContactSheet(const CliOptions& options) {
  const std::string& input = options.inputs[0];
  const std::string inputName = input == "-" ? "standard input" : input;
  const std::string& output = options.output;
  OutputTarget target;
  PendingOutput pending;
  LoadedImage image;
  const int started = StartFileCommand(options, input, output, "sheet", &target, &pending, &image);
  if (started != kExitOk) return started;
  std::string reason;
  const int resolution = options.resolution.given ? options.resolution.value : image.resolution;
  const std::string lost = FormatLossNote(image, *target.format);
  if (!lost.empty() && !options.quiet) ReportError(target.name, lost);

  SheetRuns work;
  work.source = image.frame;
  work.alpha = image.alpha;
  work.interpretation = image.interpretation;
  work.view = ChooseCellView(image.width, image.height, options.cell.given ? options.cell.value : kDefaultCell,
                             options.crop);
  int status = kExitOk;
  const int32_t seed = SeedFromPicture(image);  // one for all directions: the same cracks
  RunParameters own;  // the direction of --params, or the default one
  status = ChooseParameters(options, resolution, 0, seed, &own) ? kExitOk : kExitFailed;
  for (int i = 0; i < kRuns && status == kExitOk; ++i) {
    if (!ChooseParameters(options, resolution, kDirections[i].value, seed, &work.runs[i].parameters)) status = kExitFailed;
    work.runs[i].parameters.crackScale = ChooseCrackScale(options, image.width, image.height);
  }
  if (status != kExitOk) ReportError(inputName, "cannot make the parameter string");
  const int shown = FindDirection(own.asRead.direction) ? own.asRead.direction - kFirstDirection : 0;
  const std::string title =
      status == kExitOk ? SheetTitle(work.runs[shown].parameters, work.view, image.width, image.height) : "";
  if (status == kExitOk && !options.quiet) ReportNote(title);
  if (status == kExitOk) target.recipe = RecipeOfRun(work.runs[shown].parameters);  // the cell the caption names

  if (status == kExitOk) status = RunAllDirections(&work, inputName);
  VImage sheet;
  if (status == kExitOk) {
    try {
      VImage centre = MakeCell(image.frame, image.alpha, image.interpretation, work.view);
      sheet = ComposeSheet(work, centre, title, image.bytesPerPixel)
                  .copy(VImage::option()
                            ->set("interpretation", image.interpretation)
                            ->set("xres", image.xres)
                            ->set("yres", image.yres));
    } catch (const VError& error) {
      ReportError(inputName, std::string("cannot make the sheet: ") + error.what());
      status = kExitFailed;
    }
  }

  if (status == kExitOk && !CancelRequested()) {
    const IoOutcome saved = SavePicture(image, sheet, pending.fd, target, &reason);
    if (saved == kIoDone) ShowProgress("writing", 1.0);
    if (saved != kIoDone) {
      status = saved == kIoCancelled ? kExitCancelled : kExitFailed;
      if (status == kExitFailed) ReportError(target.name, reason);
    }
  }
  if (CancelRequested()) status = kExitCancelled;
  ReleaseImage(&image);  // the memory back before the file is committed
  if (status != kExitOk) {
    if (status == kExitCancelled) ReportError(inputName, "cancelled, nothing written");
    return status;
  }
  if (!CommitPendingOutput(&pending, &reason)) {
    ReportError(target.name, reason);
    return kExitFailed;
  }
  EndProgress();
  return kExitOk;
}
