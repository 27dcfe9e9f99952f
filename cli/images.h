// Images through libvips: an input file opened from its header and decoded
// into a host frame (plus an alpha plane), or into a streaming run's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <vips/vips8>

#include "hostframe/hostframe.h"

struct StreamRows;

// Owns its frame and alpha: they go with it (ReleaseImage gives them back
// earlier).
struct LoadedImage {
  CFrame* frame = nullptr;         // 1, 3 or 4 bytes per pixel
  unsigned char* alpha = nullptr;  // width * height bytes, or none
  int width;
  int height;
  int bytesPerPixel;
  VipsInterpretation interpretation;  // B_W, sRGB or CMYK
  int resolution;           // pixels per inch, rounded; 72 when none
  double xres, yres;        // pixels per millimetre, kept on output
  vips::VImage source;      // the file as loaded, for its metadata
  std::string notice;       // a one-line note about a conversion, or ""
  int pages;                // pages (frames) one below the other in `frame`
  int pageHeight;
  bool hasAlpha;            // the file has an alpha band (in `alpha` once decoded)
  bool uprighted;           // turned upright from its EXIF orientation
  std::string jpegSubsample;  // "4:2:0", ... for a JPEG input, or ""

  LoadedImage() = default;
  LoadedImage(const LoadedImage&) = delete;
  LoadedImage& operator=(const LoadedImage&) = delete;
  ~LoadedImage();
};
struct LoadChoices {
  bool allPages;              // every page of a multi-page file, else the first
  const char* firstPageHint;  // said when only the first page is used, or ""
  bool keepOrientation;       // the pixels as stored, whatever the EXIF orientation
};

enum IoOutcome { kIoDone, kIoFailed, kIoCancelled };

// Starts libvips with the loaders this tool reads; false when it can't.
bool StartImageLibrary(const char* argv0);
void StopImageLibrary();
// `path` "-" is standard input.
IoOutcome LoadImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, std::string* reason);
// An image opened from its header: the pipeline that decodes it into the
// frame's bands, built and not yet run.
struct OpenedImage {
  vips::VImage loaded;
  vips::VImage work;
  int orientation = 1;        // to turn it upright from, 1 when it is
  uint64_t decoderBytes = 0;  // what the decoder holds of the whole image

  OpenedImage() = default;
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;
  ~OpenedImage();  // CloseOpenedImage
};
// LoadImage in two steps: the header (every field of `image` but its
// pixels), then the decoding into its frame, turned upright.
IoOutcome OpenImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, OpenedImage* opened,
                    std::string* reason);
IoOutcome DecodeOpenedImage(LoadedImage* image, OpenedImage* opened, std::string* reason);
// Or the decoding into a streaming run's rows, on a thread of its own; the
// rows' decoding has ended when it returns.
IoOutcome DecodeIntoRows(OpenedImage* opened, StreamRows* rows, std::string* reason);
// The pipeline goes (on the command's thread, when no decoding runs).
void CloseOpenedImage(OpenedImage* opened);
// A descriptor of INPUT when it is a regular file; -1 with a reason
// otherwise (input_check.cpp).
int OpenInputFile(const std::string& path, std::string* reason);
// A PPM's header gives its sizes as whole decimal numbers above 0 (libvips
// would take "-5" or "0x4" as some size of its own); true for other formats.
// `header` is the file's first kPortableHeaderBytes (or all of a shorter one).
const size_t kPortableHeaderBytes = 4096;
bool CheckPortableHeader(const std::string& header, std::string* reason);
void ReleaseImage(LoadedImage* image);
