// Image files through libvips: decoding straight into a host frame (plus a
// separate alpha plane), and encoding a frame back with the file's
// interpretation and metadata. Rows stream in both directions, so the whole
// run holds little more than the source and destination frames.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli/cli.h"

using vips::VError;
using vips::VImage;
using vips::VSource;
using vips::VTarget;

namespace {

const uint64_t kMaxFrameBytes = 0x7fffffffu;  // the host frame's own limit
const int kDefaultResolution = 72;

// Loaders of the formats this tool reads; every other loader stays blocked,
// so a file of some other kind is never parsed.
const char* const kAllowedLoaders[] = {"VipsForeignLoadPng", "VipsForeignLoadJpeg", "VipsForeignLoadTiff",
                                       "VipsForeignLoadWebp", "VipsForeignLoadPpm"};

const OutputFormat kFormats[] = {
    {".png", "PNG", false, false, true},   {".jpg", "JPEG", true, true, false},  {".jpeg", "JPEG", true, true, false},
    {".tif", "TIFF", false, true, true},   {".tiff", "TIFF", false, true, true}, {".webp", "WebP", true, false, true},
    {".ppm", "PPM", false, false, false}, {".pgm", "PPM", false, false, false}, {".pnm", "PPM", false, false, false},
};

// Metadata that travels from the input to the output.
const char* const kKeptFields[] = {"icc-profile-data", "exif-data", "xmp-data", "iptc-data", "orientation",
                                   "resolution-unit"};

void DropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The last line of a libvips message, without the operation's name in front.
std::string LastLine(std::string text, const char* fallback) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const size_t newline = text.rfind('\n');
  if (newline != std::string::npos) text = text.substr(newline + 1);
  const size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text = text.substr(colon + 2);
  return text.empty() ? fallback : text;
}

// What libvips reported last (its error buffer, then cleared).
std::string LibraryReason(const char* fallback) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  return LastLine(text, fallback);
}

std::string LibraryReason(const VError& error, const char* fallback) {
  vips_error_clear();
  return LastLine(error.what(), fallback);
}

// Memory the system can still give, in bytes; 0 when unknown.
uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0, total = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:" || key == "SwapFree:") total += kilobytes * 1024;
  }
  return total;
}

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

// 8-bit `work` (colour bands, then an optional alpha band) into a new frame.
IoOutcome DecodeIntoFrame(VImage work, int colourBands, CFrame** frame, unsigned char** alpha, std::string* reason) {
  *frame = nullptr;
  *alpha = nullptr;
  const int width = work.width();
  const int height = work.height();
  const uint64_t frameBytes = static_cast<uint64_t>(width) * height * colourBands;
  if (frameBytes > kMaxFrameBytes) {
    *reason = "image too large: " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels (a frame holds at most 2 GB)";
    return kIoFailed;
  }
  const bool hasAlpha = work.bands() > colourBands;
  // Source and destination frames and the alpha plane must fit at once.
  const uint64_t needed = 2 * frameBytes + (hasAlpha ? frameBytes / colourBands : 0);
  const uint64_t available = AvailableMemory();
  if (available && needed > available) {
    *reason = "image too large for memory: " + std::to_string(width) + " x " + std::to_string(height) +
              " needs " + std::to_string(needed >> 20) + " MB, " + std::to_string(available >> 20) + " MB free";
    return kIoFailed;
  }
  *frame = CreateHostFrame(width, height, colourBands);
  if (hasAlpha) *alpha = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height));
  if (!*frame || (hasAlpha && !*alpha)) {
    DestroyHostFrame(*frame);
    std::free(*alpha);
    *frame = nullptr;
    *alpha = nullptr;
    *reason = "not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
    return kIoFailed;
  }
  RowSink sink = {*frame, *alpha, colourBands, work.bands(), width, height};
  vips_error_clear();
  // A reading error in a worker thread does not always reach the result of
  // the sink: a message left in the error buffer counts as failure too.
  const int sunk = vips_sink_disc(work.get_image(), WriteRows, &sink);
  if (sunk != 0 || vips_error_buffer()[0] != '\0') {
    const bool cancelled = CancelRequested();
    *reason = "damaged or truncated image data (" + LibraryReason("no detail") + ")";
    DestroyHostFrame(*frame);
    std::free(*alpha);
    *frame = nullptr;
    *alpha = nullptr;
    return cancelled ? kIoCancelled : kIoFailed;
  }
  return kIoDone;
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
// (PPM, WebP, TIFF without the tags), so that value counts as none.
void TakeResolution(VImage image, LoadedImage* loaded) {
  const double xres = image.xres();
  const bool none = xres <= 0.0 || xres == 1.0;
  const long ppi = none ? kDefaultResolution : std::lround(xres * 25.4);
  loaded->resolution = ppi >= 1 ? (ppi <= 100000 ? static_cast<int>(ppi) : 100000) : kDefaultResolution;
  loaded->xres = none ? kDefaultResolution / 25.4 : xres;
  loaded->yres = none || image.yres() <= 0.0 ? loaded->xres : image.yres();
}

// A frame (and alpha plane) as a libvips image, made row strip by row strip
// when a saver asks; a cancel ends it with an error.
struct FrameSource {
  CFrame* frame;
  const unsigned char* alpha;
  RowGate* gate;  // rows still being made, or none
  int height;
  bool showProgress;
  std::atomic<int> rowsServed;
};

void InitFrameSource(FrameSource* source, CFrame* frame, const unsigned char* alpha, RowGate* gate,
                     bool showProgress) {
  source->frame = frame;
  source->alpha = alpha;
  source->gate = gate;
  source->height = frame->height;
  source->showProgress = showProgress;
  source->rowsServed = 0;
}

int GenerateRows(VipsRegion* region, void*, void* a, void*, gboolean*) {
  FrameSource* source = static_cast<FrameSource*>(a);
  const VipsRect* r = &region->valid;
  if (source->gate && !WaitForRows(source->gate, r->top + r->height)) return -1;
  if (CancelRequested()) return -1;
  const int colour = source->frame->bytesPerPixel;
  for (int y = r->top; y < r->top + r->height; ++y) {
    const unsigned char* in = HostFramePixel(source->frame, r->left, y);
    unsigned char* out = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, r->left, y));
    if (!in) return -1;
    if (!source->alpha) {
      std::memcpy(out, in, static_cast<size_t>(r->width) * colour);
      continue;
    }
    const unsigned char* alpha = source->alpha + static_cast<size_t>(y) * source->frame->width + r->left;
    for (int x = 0; x < r->width; ++x) {
      for (int c = 0; c < colour; ++c) *out++ = in[c];
      *out++ = alpha[x];
      in += colour;
    }
  }
  const int served = source->rowsServed.fetch_add(r->height) + r->height;
  // While the effect runs, its own reports feed the bar.
  if (source->showProgress && (!source->gate || source->gate->state.load() == kGateDone)) {
    ShowProgress("writing", static_cast<double>(served) / source->height);
  }
  return 0;
}

VImage FrameImage(FrameSource* source, VipsInterpretation interpretation, double xres, double yres) {
  CFrame* frame = source->frame;
  VipsImage* raw = vips_image_new();
  vips_image_init_fields(raw, frame->width, frame->height, frame->bytesPerPixel + (source->alpha ? 1 : 0),
                         VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, interpretation, xres, yres);
  if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
      vips_image_generate(raw, nullptr, GenerateRows, nullptr, source, nullptr)) {
    g_object_unref(raw);
    throw VError();
  }
  return VImage(raw);
}

void CopyMetadata(VImage from, VImage to) {
  for (const char* field : kKeptFields) {
    if (!from.get_typeof(field)) continue;
    GValue value = G_VALUE_INIT;
    if (vips_image_get(from.get_image(), field, &value) == 0) {
      vips_image_set(to.get_image(), field, &value);
      g_value_unset(&value);
    }
  }
}

}  // namespace

bool StartImageLibrary(const char* argv0) {
  if (VIPS_INIT(argv0)) return false;
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const char* loader : kAllowedLoaders) vips_operation_block_set(loader, FALSE);
  // Nothing is computed twice; the cache would only keep frames alive.
  vips_cache_set_max(0);
  // The codecs here run one thread each; more workers only hold more buffers.
  if (!std::getenv("VIPS_CONCURRENCY") && vips_concurrency_get() > 4) vips_concurrency_set(4);
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                    DropLibraryMessage, nullptr);
  return true;
}

void StopImageLibrary() { vips_shutdown(); }

const OutputFormat* FindOutputFormat(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OutputFormat& format : kFormats) {
    if (extension == format.suffix) return &format;
  }
  return nullptr;
}

std::string FormatLossNote(const LoadedImage& image, const OutputFormat& format) {
  std::string note;
  if (image.interpretation == VIPS_INTERPRETATION_CMYK && !format.holdsCmyk) {
    note = std::string(format.name) + " has no CMYK: written as RGB";
  }
  if (image.alpha && !format.holdsAlpha) {
    note += (note.empty() ? "" : "; ") + std::string(format.name) + " has no alpha channel: alpha dropped";
  }
  return note;
}

const char* KnownOutputExtensions() { return ".png .jpg .jpeg .tif .tiff .webp .ppm .pgm .pnm"; }

namespace {

// Opens `path` as an image (its header only); false with a reason.
bool OpenImageFile(const std::string& path, VImage* loaded, std::string* reason) {
  const int fd = OpenInputFile(path, reason);
  if (fd < 0) return false;
  // Through a source on the descriptor checked (libvips keeps its own
  // copy), so that a name with brackets is never read as options.
  VSource source = VSource::new_from_descriptor(fd);
  close(fd);
  if (!vips_foreign_find_load_source(source.get_source())) {
    vips_error_clear();
    *reason = "not a PNG, JPEG, TIFF, WebP or PPM image, or damaged";
    return false;
  }
  *loaded = VImage::new_from_source(
      source, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
  return true;
}

}  // namespace

IoOutcome LoadImage(const std::string& path, LoadedImage* image, std::string* reason) {
  image->frame = nullptr;
  image->alpha = nullptr;
  image->notice.clear();
  try {
    VImage loaded;
    if (!OpenImageFile(path, &loaded, reason)) return kIoFailed;
    VImage work = ToFrameBands(loaded, &image->bytesPerPixel, &image->interpretation, &image->notice);
    image->width = work.width();
    image->height = work.height();
    TakeResolution(loaded, image);
    const IoOutcome outcome = DecodeIntoFrame(work, image->bytesPerPixel, &image->frame, &image->alpha, reason);
    // Only the metadata stays: the decoder and its buffers go now.
    image->source = VImage::black(1, 1).copy();
    CopyMetadata(loaded, image->source);
    return outcome;
  } catch (const VError& error) {
    *reason = "damaged or unreadable image (" + LibraryReason(error, "no detail") + ")";
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

bool ReadImageResolution(const std::string& path, int* resolution, std::string* reason) {
  try {
    VImage loaded;
    if (!OpenImageFile(path, &loaded, reason)) return false;
    LoadedImage header;
    TakeResolution(loaded, &header);
    *resolution = header.resolution;
    return true;
  } catch (const VError& error) {
    *reason = LibraryReason(error, "not a readable image");
    return false;
  }
}

void ReleaseImage(LoadedImage* image) {
  DestroyHostFrame(image->frame);
  std::free(image->alpha);
  image->frame = nullptr;
  image->alpha = nullptr;
  image->source = VImage();
}

IoOutcome SaveImage(const LoadedImage& image, CFrame* pixels, const unsigned char* alpha, RowGate* gate, int fd,
                    const OutputFormat& format, int quality, std::string* reason) {
  FrameSource source;
  InitFrameSource(&source, pixels, alpha, gate, true);
  try {
    VImage picture = FrameImage(&source, image.interpretation, image.xres, image.yres);
    return SavePicture(image, picture, fd, format, quality, reason);
  } catch (const VError& error) {
    *reason = LibraryReason(error, "cannot write the image");
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

IoOutcome SavePicture(const LoadedImage& image, VImage picture, int fd, const OutputFormat& format, int quality,
                      std::string* reason) {
  int writeError = 0;  // what the system said of a failed write
  try {
    picture = picture.copy();
    CopyMetadata(image.source, picture);
    if (image.interpretation == VIPS_INTERPRETATION_CMYK && !format.holdsCmyk) {
      // This format has no CMYK: convert through the image's own profile
      // (or libvips' CMYK profile) and keep no CMYK profile on the result.
      picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
      picture = picture.copy();
      picture.remove("icc-profile-data");
    }
    VTarget target = DescriptorTarget(fd, &writeError);
    vips::VOption* options = VImage::option();
    if (format.lossy && quality > 0) options->set("Q", quality);
    vips_error_clear();
    picture.write_to_target(format.suffix, target, options);
    // As when reading: an error a worker met may not reach the result.
    if (vips_error_buffer()[0] != '\0') {
      *reason = LibraryReason("cannot write the image");
      if (writeError) *reason = SystemErrorText(writeError);
      return CancelRequested() ? kIoCancelled : kIoFailed;
    }
    return kIoDone;
  } catch (const VError& error) {
    *reason = LibraryReason(error, "cannot write the image");
    if (writeError) *reason = SystemErrorText(writeError);
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

vips::VImage FrameToVips(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation) {
  FrameSource source;
  InitFrameSource(&source, frame, alpha, nullptr, false);
  return FrameImage(&source, interpretation, 1.0, 1.0).copy_memory();
}

IoOutcome VipsToFrame(VImage image, int colourBands, CFrame** frame, unsigned char** alpha, std::string* reason) {
  try {
    return DecodeIntoFrame(image, colourBands, frame, alpha, reason);
  } catch (const VError& error) {
    *reason = LibraryReason(error, "cannot scale the image");
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}
