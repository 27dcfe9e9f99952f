#include "cli/sheet_cell.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "cli/vector_programs.h"

using vips::VImage;

namespace {

// An image smaller than this on its longer side is enlarged by a whole
// factor, pixel by pixel, so that a cell is more than a dot.
const int kVisibleSide = 64;

// A frame (and alpha plane) as a libvips image over the frame's own memory:
// valid while the frame lives.
VImage FrameView(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation) {
  const size_t pixels = static_cast<size_t>(frame->width) * frame->height;
  VImage image = VImage::new_from_memory(frame->pixels, pixels * frame->bytesPerPixel, frame->width,
                                         frame->height, frame->bytesPerPixel, VIPS_FORMAT_UCHAR);
  if (alpha) {
    image = image.bandjoin(VImage::new_from_memory(const_cast<unsigned char*>(alpha), pixels, frame->width,
                                                   frame->height, 1, VIPS_FORMAT_UCHAR));
  }
  return image.copy(VImage::option()->set("interpretation", interpretation));
}

}  // namespace

CellView ChooseCellView(int width, int height, int cell, bool crop) {
  CellView view = {0, 0, width, height, 1.0, 1};
  if (crop) {
    view.width = std::min(width, cell);
    view.height = std::min(height, cell);
    view.left = (width - view.width) / 2;
    view.top = (height - view.height) / 2;
  } else {
    view.scale = std::min({1.0, static_cast<double>(cell) / width, static_cast<double>(cell) / height});
  }
  const int longer = std::max(view.width, view.height);
  if (view.scale == 1.0 && longer < kVisibleSide) view.zoom = std::min(kVisibleSide, cell) / longer;
  if (view.zoom < 1) view.zoom = 1;
  return view;
}

VImage MakeCell(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation,
                const CellView& view) {
  // A reduction compiles its vector programs when it is built and frees
  // them when its last image goes, at the end of this scope.
  const std::unique_lock<std::mutex> programs = HoldVectorPrograms();
  VImage image = FrameView(frame, alpha, interpretation);
  if (view.width != frame->width || view.height != frame->height) {
    image = image.extract_area(view.left, view.top, view.width, view.height);
  }
  if (view.scale < 1.0) image = image.resize(view.scale).cast(VIPS_FORMAT_UCHAR);
  if (view.zoom > 1) image = image.zoom(view.zoom, view.zoom);
  return image.copy_memory();
}
