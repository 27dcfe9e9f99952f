// The contact sheet: a 3 x 3 grid with the eight light directions in the
// places of the panel's direction buttons around the untouched image, every
// cell labelled. Large images are scaled down first (cells of at most 800
// pixels a side, so the sheet stays about 2400 pixels wide) and the effect
// runs on the scaled image, so the cracks look as they do at full size.
#include <algorithm>
#include <cstdio>

#include "cli/cli.h"
#include "plugin/plugin.h"

using vips::VError;
using vips::VImage;

namespace {

const int kMaxCell = 800;
const int kMargin = 12;
const int kLabelHeight = 24;

// Grid place (row, column) of each direction 210..217, as the buttons are laid out.
const int kPlaces[8][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};

struct Cell {
  CFrame* frame;
  unsigned char* alpha;
};

std::vector<double> Paper(VipsInterpretation interpretation, int colourBands, bool alpha) {
  // White paper: full light, or no ink for CMYK; opaque.
  std::vector<double> value(colourBands, interpretation == VIPS_INTERPRETATION_CMYK ? 0.0 : 255.0);
  if (alpha) value.push_back(255.0);
  return value;
}

// Black text on the paper, in the sheet's bands.
VImage Label(const char* text, VipsInterpretation interpretation, int colourBands, bool alpha) {
  VImage mask = VImage::text(text, VImage::option()->set("font", "sans 12")->set("dpi", 96));
  std::vector<VImage> bands;
  for (int c = 0; c < colourBands; ++c) {
    if (interpretation == VIPS_INTERPRETATION_CMYK) {
      bands.push_back(c == 3 ? mask : mask * 0);
    } else {
      bands.push_back(mask * -1 + 255);
    }
  }
  if (alpha) bands.push_back(mask * 0 + 255);
  return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR);
}

// The image the cells show: the loaded one, or a scaled copy.
IoOutcome CellSource(LoadedImage* image, Cell* cell, bool* scaled, std::string* reason) {
  const double scale = std::min({1.0, static_cast<double>(kMaxCell) / image->width,
                                 static_cast<double>(kMaxCell) / image->height});
  *scaled = scale < 1.0;
  if (!*scaled) {
    cell->frame = image->frame;
    cell->alpha = image->alpha;
    return kIoDone;
  }
  try {
    VImage full = FrameToVips(image->frame, image->alpha, image->interpretation);
    VImage small = full.resize(scale).cast(VIPS_FORMAT_UCHAR);
    return VipsToFrame(small, image->bytesPerPixel, &cell->frame, &cell->alpha, reason);
  } catch (const VError& error) {
    *reason = std::string("cannot scale the image: ") + error.what();
    return kIoFailed;
  }
}

}  // namespace

int MakeContactSheet(const CliOptions& options) {
  const std::string& input = options.inputs[0];
  const std::string& output = options.output;
  OutputTarget target;
  PendingOutput pending;
  LoadedImage image;
  const int started = StartFileCommand(options, input, output, "sheet", &target, &pending, &image);
  if (started != kExitOk) return started;
  std::string reason;
  const int resolution = options.resolution.given ? options.resolution.value : image.resolution;
  const std::string lost = FormatLossNote(image, *target.format);
  if (!lost.empty() && !options.quiet) ReportError(output, lost);

  RunParameters base;
  if (!ChooseParameters(options, resolution, 0, &base)) {
    DiscardPendingOutput(&pending);
    ReleaseImage(&image);
    ReportError(input, "cannot make the parameter string");
    return kExitFailed;
  }
  if (!options.quiet) ReportNote("parameters " + DescribeParameters(base) + ", each direction in its cell");

  Cell source = {nullptr, nullptr};
  bool scaled = false;
  IoOutcome prepared = CellSource(&image, &source, &scaled, &reason);
  const int colourBands = image.bytesPerPixel;
  const bool alpha = image.alpha != nullptr;
  const VipsInterpretation interpretation = image.interpretation;
  int status = kExitOk;
  VImage sheet;
  if (prepared == kIoDone) {
    const int w = source.frame->width;
    const int h = source.frame->height;
    const int width = 3 * w + 4 * kMargin;
    const int height = 3 * (h + kLabelHeight) + 4 * kMargin;
    try {
      sheet = (VImage::black(width, height, VImage::option()->set("bands", colourBands + (alpha ? 1 : 0))) +
               Paper(interpretation, colourBands, alpha))
                  .cast(VIPS_FORMAT_UCHAR);
      auto place = [&](VImage cell, int row, int column, const char* label) {
        const int x = kMargin + column * (w + kMargin);
        const int y = kMargin + row * (h + kLabelHeight + kMargin);
        sheet = sheet.insert(cell, x, y);
        try {
          VImage text = Label(label, interpretation, colourBands, alpha);
          // No wider than the cell, no taller than the strip below it.
          text = text.crop(0, 0, std::min(w, text.width()), std::min(kLabelHeight, text.height()));
          const int tx = x + (w - text.width()) / 2;
          const int ty = y + h + (kLabelHeight - text.height()) / 2;
          sheet = sheet.insert(text, tx, ty);
        } catch (const VError&) {
          // No fonts: the grid places still tell the directions apart.
        }
      };
      place(FrameToVips(source.frame, source.alpha, interpretation), 1, 1, "original");
      for (int i = 0; i < 8 && status == kExitOk; ++i) {
        const int direction = kFirstDirection + i;
        RunParameters run;
        if (!ChooseParameters(options, resolution, direction, &run)) {
          ReportError(input, "cannot make the parameter string");
          status = kExitFailed;
          break;
        }
        SetEffectProgressShare(i / 8.0, 1.0 / 8.0);
        CFrame* result = nullptr;
        const HostRect whole = {0, 0, w - 1, h - 1};
        const EffectOutcome effect = ApplyEffectToFrame(source.frame, whole, resolution, run.text.c_str(), &result,
                                                        &reason);
        if (effect != kEffectDone) {
          status = effect == kEffectStopped ? kExitCancelled : kExitFailed;
          if (effect == kEffectFailed) ReportError(input, reason);
          break;
        }
        place(FrameToVips(result, source.alpha, interpretation), kPlaces[i][0], kPlaces[i][1],
              DirectionName(direction));
        DestroyHostFrame(result);
      }
      if (status == kExitOk) {
        sheet = sheet.copy(VImage::option()
                               ->set("interpretation", interpretation)
                               ->set("xres", image.xres)
                               ->set("yres", image.yres));
      }
    } catch (const VError& error) {
      ReportError(input, std::string("cannot make the sheet: ") + error.what());
      status = kExitFailed;
    }
  } else {
    status = prepared == kIoCancelled ? kExitCancelled : kExitFailed;
    if (status == kExitFailed) ReportError(input, reason);
  }
  if (scaled) {
    DestroyHostFrame(source.frame);
    std::free(source.alpha);
  }

  if (status == kExitOk && !CancelRequested()) {
    const IoOutcome saved = SavePicture(image, sheet, pending.fd, target, &reason);
    if (saved != kIoDone) {
      status = saved == kIoCancelled ? kExitCancelled : kExitFailed;
      if (status == kExitFailed) ReportError(output, reason);
    }
  }
  if (CancelRequested()) status = kExitCancelled;
  sheet = VImage();
  ReleaseImage(&image);
  if (status != kExitOk) {
    DiscardPendingOutput(&pending);
    if (status == kExitCancelled) ReportError(input, "cancelled, nothing written");
    return status;
  }
  if (!CommitPendingOutput(&pending, &reason)) {
    ReportError(output, reason);
    return kExitFailed;
  }
  EndProgress();
  return kExitOk;
}
