// A contact sheet's cell: a full-size image reduced to fit, cut out 1:1 or
// enlarged pixel by pixel. Cells are made on several threads at once.
#pragma once

#include <vips/vips8>

#include "hostframe/hostframe.h"

// How a full-size image becomes its cell.
struct CellView {
  int left, top, width, height;  // the part of the image shown
  double scale;                  // below 1: reduced by libvips' resize
  int zoom;                      // each pixel repeated zoom x zoom times
};

// The view of a width x height image in a cell of at most `cell` pixels a
// side: reduced to fit, or with `crop` its centre 1:1; small images enlarged.
CellView ChooseCellView(int width, int height, int cell, bool crop);
// The cell of a full-size frame (and alpha plane), in memory of its own.
// Safe to call on several threads at once; throws vips::VError.
vips::VImage MakeCell(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation,
                      const CellView& view);
