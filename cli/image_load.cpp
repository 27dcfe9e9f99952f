// Image files through libvips: decoding straight into a host frame (plus a
// separate alpha plane), with the file's interpretation, resolution and
// metadata kept for the output.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cli/cancel.h"
#include "cli/image_save.h"
#include "cli/images.h"
#include "cli/input_formats.h"
#include "cli/memory_limit.h"
#include "cli/orientation.h"
#include "cli/png_checksums.h"
#include "cli/png_resolution.h"
#include "cli/progress.h"
#include "cli/library_errors.h"
#include "cli/standard_input.h"
#include "cli/stream_rows.h"
#include "cli/vector_programs.h"

using vips::VError;
using vips::VImage;
using vips::VSource;

namespace {

const uint64_t kMaxFrameBytes = 0x7fffffffu;  // the host frame's own limit
const int kDefaultResolution = 72;

struct RowSink {
  CFrame* frame;
  unsigned char* alpha;
  int colourBands;
  int bands;
  int width;
  int height;
};

// libvips hands the decoded image over strip by strip, top to bottom.
int WriteRows(VipsRegion* region, VipsRect* area, void* a) {
  RowSink* sink = static_cast<RowSink*>(a);
  if (CancelRequested()) return -1;
  const int colour = sink->colourBands;
  for (int y = area->top; y < area->top + area->height; ++y) {
    const unsigned char* in = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, area->left, y));
    unsigned char* out = HostFramePixel(sink->frame, area->left, y);
    if (!out) return -1;
    if (sink->bands == colour) {
      std::memcpy(out, in, static_cast<size_t>(area->width) * colour);
      continue;
    }
    unsigned char* alpha = sink->alpha + static_cast<size_t>(y) * sink->width + area->left;
    for (int x = 0; x < area->width; ++x) {
      for (int c = 0; c < colour; ++c) out[c] = in[c];
      alpha[x] = in[colour];
      out += colour;
      in += sink->bands;
    }
  }
  ShowProgress("reading", static_cast<double>(area->top + area->height) / sink->height);
  return 0;
}

// A frame holds at most 2 GB.
bool FrameFits(int width, int height, int colourBands, std::string* reason) {
  if (static_cast<uint64_t>(width) * height * colourBands <= kMaxFrameBytes) return true;
  *reason = "image too large: " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels (a frame holds at most 2 GB)";
  return false;
}

// Runs the decoder, which hands the rows to `write` strip by strip; kIoDone,
// or the outcome with the reason. The strips are read through one region on
// this thread, and only each read's own result says whether its rows are
// real: libvips' error buffer is shared by every thread (another one's
// clearing empties it), and a strip a sequential loader failed on comes
// back from its cache as black rows, without an error, to any other worker
// of a sink that asks for it.
IoOutcome RunDecoder(VImage work, VipsRegionWrite write, void* sink, std::string* reason) {
  int tileWidth = 0, tileHeight = 0, stripRows = 0;
  vips_get_tile_size(work.get_image(), &tileWidth, &tileHeight, &stripRows);
  stripRows = std::max(stripRows, 1);
  VipsRegion* region = vips_region_new(work.get_image());
  bool read = region != nullptr;
  for (int top = 0; read && top < work.height(); top += stripRows) {
    VipsRect area = {0, top, work.width(), std::min(stripRows, work.height() - top)};
    read = vips_region_prepare(region, &area) == 0 && write(region, &area, sink) == 0;
  }
  if (region) g_object_unref(region);
  if (read) return kIoDone;
  const bool cancelled = CancelRequested();
  const std::string detail = LibraryReason("no detail");
  *reason = (ShortOfResources(detail) ? "not enough memory to read the image (" : "damaged or truncated image data (") +
            detail + ")";
  return cancelled ? kIoCancelled : kIoFailed;
}

// 8-bit `work` (colour bands, then an optional alpha band) into a new frame;
// the decoder holds `decoderBytes` of its own meanwhile.
IoOutcome DecodeIntoFrame(VImage work, int colourBands, uint64_t decoderBytes, CFrame** frame, unsigned char** alpha,
                          std::string* reason) {
  *frame = nullptr;
  *alpha = nullptr;
  const int width = work.width();
  const int height = work.height();
  if (!FrameFits(width, height, colourBands, reason)) return kIoFailed;
  const bool hasAlpha = work.bands() > colourBands;
  const uint64_t needed = RunMemory(width, height, colourBands, hasAlpha) + decoderBytes;
  if (!CheckImageSize(width, height, needed, reason)) return kIoFailed;
  *frame = CreateHostFrame(width, height, colourBands);
  if (hasAlpha) *alpha = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height));
  IoOutcome outcome = kIoFailed;
  if (!*frame || (hasAlpha && !*alpha)) {
    *reason = "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
  } else {
    RowSink sink = {*frame, *alpha, colourBands, work.bands(), width, height};
    outcome = RunDecoder(work, WriteRows, &sink, reason);
  }
  if (outcome != kIoDone) {
    DestroyHostFrame(*frame);
    std::free(*alpha);
    *frame = nullptr;
    *alpha = nullptr;
  }
  return outcome;
}

// The decoder's rows into a streaming run's rows, published row by row once
// their strip was read.
struct StreamSink {
  StreamRows* rows;
  int bands;
};

int WriteStreamRows(VipsRegion* region, VipsRect* area, void* a) {
  StreamSink* sink = static_cast<StreamSink*>(a);
  StreamRows* rows = sink->rows;
  if (CancelRequested()) return -1;
  const int colour = rows->colourBands;
  for (int y = area->top; y < area->top + area->height; ++y) {
    const unsigned char* in = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, 0, y));
    unsigned char* out = NewSourceRow(rows, y);
    unsigned char* alpha = rows->hasAlpha ? NewAlphaRow(rows, y) : nullptr;
    if (!out || (rows->hasAlpha && !alpha)) {
      vips_error("crazel", "out of memory");
      return -1;
    }
    if (!alpha) {
      std::memcpy(out, in, static_cast<size_t>(rows->width) * colour);
    } else {
      for (int x = 0; x < rows->width; ++x) {
        for (int c = 0; c < colour; ++c) out[c] = in[c];
        alpha[x] = in[colour];
        out += colour;
        in += sink->bands;
      }
    }
    // The strip was read whole: each row goes on at once, so that the next
    // one never waits for room on rows of its own strip.
    PublishDecodedRows(rows, y + 1);
  }
  ShowProgress("reading", static_cast<double>(area->top + area->height) / rows->height);
  return 0;
}

bool IsFloatFormat(VipsBandFormat format) {
  return format == VIPS_FORMAT_FLOAT || format == VIPS_FORMAT_DOUBLE || format == VIPS_FORMAT_COMPLEX ||
         format == VIPS_FORMAT_DPCOMPLEX;
}

bool IsColourSpace(VipsInterpretation kind) {
  switch (kind) {
    case VIPS_INTERPRETATION_XYZ:
    case VIPS_INTERPRETATION_LAB:
    case VIPS_INTERPRETATION_LABS:
    case VIPS_INTERPRETATION_LCH:
    case VIPS_INTERPRETATION_CMC:
    case VIPS_INTERPRETATION_YXY:
    case VIPS_INTERPRETATION_HSV:
    case VIPS_INTERPRETATION_scRGB:
      return true;
    default:
      return false;
  }
}

// The loaded image as 8-bit grey, RGB or CMYK, each with an optional alpha
// band; `notice` says what was converted.
VImage ToFrameBands(VImage image, int* colourBands, VipsInterpretation* interpretation, std::string* notice) {
  if (image.coding() == VIPS_CODING_LABQ) image = image.LabQ2Lab();
  if (image.coding() == VIPS_CODING_RAD) image = image.rad2float();
  VipsInterpretation kind = image.interpretation();
  const VipsBandFormat format = image.format();
  if (IsColourSpace(kind)) {
    image = image.colourspace(VIPS_INTERPRETATION_sRGB);  // Lab, XYZ, scRGB, ... as 8-bit sRGB
    kind = VIPS_INTERPRETATION_sRGB;
  }
  if (image.format() == VIPS_FORMAT_USHORT) {
    image = (image >> 8).cast(VIPS_FORMAT_UCHAR);  // the high byte of every sample
  } else if (image.format() == VIPS_FORMAT_CHAR) {
    image = (image + 128).cast(VIPS_FORMAT_UCHAR);
  } else if (image.format() != VIPS_FORMAT_UCHAR) {
    image = image.cast(VIPS_FORMAT_UCHAR);  // clipped to 0..255
  }
  if (format != VIPS_FORMAT_UCHAR) {
    *notice = IsFloatFormat(format) ? "floating-point samples converted to 8 bits"
              : (format == VIPS_FORMAT_USHORT || format == VIPS_FORMAT_SHORT)
                  ? "16-bit samples converted to 8 bits"
                  : "samples converted to 8 bits";
  }
  if (kind == VIPS_INTERPRETATION_CMYK && image.bands() >= 4) {
    *colourBands = 4;
    *interpretation = VIPS_INTERPRETATION_CMYK;
  } else if (image.bands() <= 2) {
    *colourBands = 1;
    *interpretation = VIPS_INTERPRETATION_B_W;
  } else {
    *colourBands = 3;
    *interpretation = VIPS_INTERPRETATION_sRGB;
  }
  if (image.bands() > *colourBands + 1) {
    if (!notice->empty()) *notice += "; ";
    *notice += "bands beyond " + std::to_string(*colourBands + 1) + " dropped";
    image = image.extract_band(0, VImage::option()->set("n", *colourBands + 1));
  }
  return image.copy(VImage::option()->set("interpretation", *interpretation));
}

// The file's resolution in pixels per inch; 72 when it has none. libvips
// reports exactly 1 pixel per millimetre for files without a resolution
// (PPM, WebP, TIFF without the tags), so that value counts as none. A PNG's
// is the tags reader's, which gives none for a pHYs in no unit.
void TakeResolution(VImage image, const std::string& path, LoadedImage* loaded) {
  double xres = image.xres(), yres = image.yres();
  const char* loader = nullptr;
  ImageTags png;
  if (vips_image_get_typeof(image.get_image(), "vips-loader") &&
      vips_image_get_string(image.get_image(), "vips-loader", &loader) == 0 && std::strncmp(loader, "pngload", 7) == 0 &&
      ReadPngTags(path, &png)) {
    xres = png.xres;
    yres = png.yres;
  }
  loaded->resolution = ImageTagsPixelsPerInch(xres);
  const bool none = xres <= 0.0 || xres == 1.0;
  loaded->xres = none ? kDefaultResolution / 25.4 : xres;
  loaded->yres = none || yres <= 0.0 ? loaded->xres : yres;
}


// What a decoder keeps of the whole image while it hands rows over: an
// interlaced PNG is held whole, and the WebP decoder holds its picture
// twice (decoded, and as the frame it hands over).
uint64_t DecoderMemory(VImage loaded) {
  const char* loader = nullptr;
  if (vips_image_get_typeof(loaded.get_image(), "vips-loader")) {
    vips_image_get_string(loaded.get_image(), "vips-loader", &loader);
  }
  int interlaced = 0;
  if (vips_image_get_typeof(loaded.get_image(), "interlaced")) {
    vips_image_get_int(loaded.get_image(), "interlaced", &interlaced);
  }
  const bool webp = loader && std::strstr(loader, "webp");
  if (!webp && !interlaced) return 0;
  const uint64_t pixels = static_cast<uint64_t>(loaded.width()) * loaded.height();
  if (webp) return 2 * 4 * pixels;  // RGBA
  return pixels * loaded.bands() * vips_format_sizeof(loaded.format());
}


ssize_t ReadFromString(void* context, void* buffer, size_t size, uint64_t offset) {
  const std::string& bytes = *static_cast<const std::string*>(context);
  if (offset >= bytes.size()) return 0;
  const size_t count = std::min<uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, count);
  return static_cast<ssize_t>(count);
}

ssize_t ReadFromDescriptor(void* context, void* buffer, size_t size, uint64_t offset) {
  return pread(*static_cast<int*>(context), buffer, size, static_cast<off_t>(offset));
}

// A source on the file (or standard input for "-"), and its first bytes
// for telling formats apart when `header` is given; false with a reason.
bool OpenSource(const std::string& path, VSource* source, std::string* header, std::string* reason) {
  if (path == "-") {
    const std::string* bytes = StandardInput(reason);
    if (!bytes) return false;
    if (!CheckPortableHeader(bytes->substr(0, kPortableHeaderBytes), reason)) return false;
    if (!CheckPngChecksums(ReadFromString, const_cast<std::string*>(bytes), reason)) return false;
    if (header) *header = bytes->substr(0, kHeaderBytes);
    *source = VSource::new_from_memory(bytes->data(), bytes->size());
    return true;
  }
  const int fd = OpenInputFile(path, reason);
  if (fd < 0) return false;
  char buffer[kPortableHeaderBytes];
  const ssize_t got = pread(fd, buffer, sizeof buffer, 0);
  const std::string start(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  int descriptor = fd;
  if (!CheckPortableHeader(start, reason) || !CheckPngChecksums(ReadFromDescriptor, &descriptor, reason)) {
    close(fd);
    return false;
  }
  if (header) *header = start.substr(0, kHeaderBytes);
  // Through a source on the descriptor checked (libvips keeps its own
  // copy), so that a name with brackets is never read as options.
  *source = VSource::new_from_descriptor(fd);
  close(fd);
  return true;
}


// A BMP file whole in memory, through the ImageMagick loader's buffer form.
bool LoadBmp(const std::string& path, VImage* loaded, std::string* reason) {
  std::string bytes;
  if (!ReadWholeInput(path, &bytes, reason)) return false;
  VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
  try {
    *loaded = VImage::magickload_buffer(blob, VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  } catch (const VError&) {
    vips_area_unref(VIPS_AREA(blob));
    throw;
  }
  vips_area_unref(VIPS_AREA(blob));
  return true;
}

vips::VOption* LoadOptions() {
  return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

// Opens `path` as an image (its header only): every page of it when
// asked for and the pages are alike, else the first; false with a reason.
bool OpenImageFile(const std::string& path, const LoadChoices& choices, VImage* loaded, int* pages,
                   std::string* notice, std::string* reason) {
  std::string header;
  VSource source(nullptr);
  if (!OpenSource(path, &source, &header, reason)) return false;
  const char* loader = vips_foreign_find_load_source(source.get_source());
  vips_error_clear();
  if (!LoaderAllowed(loader) && ReadAsBmp(header)) {
    *pages = 1;
    return LoadBmp(path, loaded, reason);
  }
  if (!LoaderAllowed(loader)) {
    *reason = RefusedReason(header);
    return false;
  }
  *loaded = VImage::new_from_source(source, "", LoadOptions());
  *pages = 1;
  const int stored = loaded->get_typeof("n-pages") ? loaded->get_int("n-pages") : 1;
  if (stored <= 1) return true;
  std::string why = choices.firstPageHint;
  if (choices.allPages && LoaderTakesPages(loader)) {
    try {
      VSource again(nullptr);
      if (!OpenSource(path, &again, nullptr, reason)) return false;
      VImage all = VImage::new_from_source(again, "", LoadOptions()->set("n", -1));
      if (all.get_typeof("page-height") && all.height() == all.get_int("page-height") * stored) {
        *loaded = all;
        *pages = stored;
        return true;
      }
    } catch (const VError&) {
      vips_error_clear();
    }
    why = ": its pages differ in size";
  }
  *notice = "only the first of " + std::to_string(stored) + " pages is used" + why;
  return true;
}


// The EXIF orientation of the file as stored, 1 (upright) when none.
int StoredOrientation(VImage image) {
  if (!image.get_typeof("orientation")) return 1;
  const int orientation = image.get_int("orientation");
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void AddNotice(std::string* notice, const std::string& text) {
  if (text.empty()) return;
  if (!notice->empty()) *notice += "; ";
  *notice += text;
}


}  // namespace

IoOutcome OpenImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, OpenedImage* opened,
                    std::string* reason) {
  image->frame = nullptr;
  image->alpha = nullptr;
  image->notice.clear();
  image->pages = 1;
  image->uprighted = false;
  image->jpegSubsample.clear();
  const std::unique_lock<std::mutex> programs = HoldVectorPrograms();
  try {
    VImage& loaded = opened->loaded;
    std::string pageNotice;
    if (!OpenImageFile(path, choices, &loaded, &image->pages, &pageNotice, reason)) return kIoFailed;
    opened->work = ToFrameBands(loaded, &image->bytesPerPixel, &image->interpretation, &image->notice);
    AddNotice(&image->notice, pageNotice);
    image->width = opened->work.width();
    image->height = opened->work.height();
    image->pageHeight = image->height / image->pages;
    image->hasAlpha = opened->work.bands() > image->bytesPerPixel;
    TakeResolution(loaded, path, image);
    if (loaded.get_typeof("jpeg-chroma-subsample")) image->jpegSubsample = loaded.get_string("jpeg-chroma-subsample");
    opened->orientation = choices.keepOrientation ? 1 : StoredOrientation(loaded);
    opened->decoderBytes = DecoderMemory(loaded);
    image->source = VImage::black(1, 1).copy();
    CopyMetadata(loaded, image->source);
    // Some loaders leave a message of a step they recovered from (a seek
    // past the end); the header is read, so it says nothing of the run.
    vips_error_clear();
    return FrameFits(image->width, image->height, image->bytesPerPixel, reason) ? kIoDone : kIoFailed;
  } catch (const VError& error) {
    *reason = "damaged or unreadable image (" + LibraryReason(error, "no detail") + ")";
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

OpenedImage::~OpenedImage() { CloseOpenedImage(this); }

void CloseOpenedImage(OpenedImage* opened) {
  if (opened->work.is_null() && opened->loaded.is_null()) return;
  const std::unique_lock<std::mutex> programs = HoldVectorPrograms();
  opened->work = VImage();
  opened->loaded = VImage();
}

IoOutcome DecodeOpenedImage(LoadedImage* image, OpenedImage* opened, std::string* reason) {
  IoOutcome outcome = kIoFailed;
  try {
    outcome = DecodeIntoFrame(opened->work, image->bytesPerPixel, opened->decoderBytes, &image->frame,
                              &image->alpha, reason);
  } catch (const VError& error) {
    *reason = "damaged or unreadable image (" + LibraryReason(error, "no detail") + ")";
    outcome = CancelRequested() ? kIoCancelled : kIoFailed;
  }
  // Only the metadata stays: the decoder and its buffers go now.
  CloseOpenedImage(opened);
  if (outcome == kIoDone && opened->orientation != 1) {
    outcome = TurnUpright(image, opened->orientation, reason);
    image->uprighted = outcome == kIoDone;
  }
  return outcome;
}

IoOutcome LoadImage(const std::string& path, const LoadChoices& choices, LoadedImage* image, std::string* reason) {
  OpenedImage opened;
  const IoOutcome outcome = OpenImage(path, choices, image, &opened, reason);
  if (outcome != kIoDone) return outcome;
  return DecodeOpenedImage(image, &opened, reason);
}

IoOutcome DecodeIntoRows(OpenedImage* opened, StreamRows* rows, std::string* reason) {
  // The pipeline was built on the command's thread; running it here builds
  // no operation.
  StreamSink sink = {rows, opened->work.bands()};
  const IoOutcome outcome = RunDecoder(opened->work, WriteStreamRows, &sink, reason);
  DecodeEnded(rows);
  return outcome;
}

LoadedImage::~LoadedImage() { ReleaseImage(this); }

void ReleaseImage(LoadedImage* image) {
  DestroyHostFrame(image->frame);
  std::free(image->alpha);
  image->frame = nullptr;
  image->alpha = nullptr;
  image->source = VImage();
}
