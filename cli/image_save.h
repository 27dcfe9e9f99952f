// Encoding: a frame, a streaming run's rows or a picture made here, with the
// input's interpretation and metadata.
#pragma once

#include <string>

#include <vips/vips8>

#include "cli/images.h"
#include "cli/output_format.h"
#include "cli/row_gate.h"
#include "hostframe/hostframe.h"

// Writes `pixels` (a frame like image's, alpha as image's) to `fd`, with the
// image's interpretation and metadata. With a gate, rows are taken as the
// gate releases them.
IoOutcome SaveImage(const LoadedImage& image, CFrame* pixels, const unsigned char* alpha, RowGate* gate, int fd,
                    const OutputTarget& target, std::string* reason);
// The same for a streaming run's rows, taken as the effect finishes them.
IoOutcome SaveStreamedImage(const LoadedImage& image, StreamRows* rows, int fd, const OutputTarget& target,
                            std::string* reason);
// The same for an image made here (the contact sheet), 8-bit in the
// image's interpretation; `decoderRunning` while a decoder runs on another
// thread (libvips' error buffer holds its failures too).
IoOutcome SavePicture(const LoadedImage& image, vips::VImage picture, int fd, const OutputTarget& target,
                      std::string* reason, bool decoderRunning = false);
// The input's metadata that the output keeps, from `from` onto `to`.
void CopyMetadata(vips::VImage from, vips::VImage to);
// A frame's pixels (copied) as a libvips image, plus the alpha band when given.
vips::VImage FrameToVips(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation);
