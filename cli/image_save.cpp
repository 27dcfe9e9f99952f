// Encoding a frame (or a picture made here) with the input's
// interpretation and metadata, rows taken as the encoder asks for them.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli/cancel.h"
#include "cli/image_save.h"
#include "cli/images.h"
#include "cli/memory_limit.h"
#include "cli/output_format.h"
#include "cli/output_target.h"
#include "cli/progress.h"
#include "cli/recipe.h"
#include "cli/row_gate.h"
#include "cli/library_errors.h"
#include "cli/stream_rows.h"
#include "cli/vector_programs.h"

using vips::VError;
using vips::VImage;
using vips::VTarget;

namespace {

// Metadata that travels from the input to the output.
const char* const kKeptFields[] = {"icc-profile-data", "exif-data", "xmp-data",  "iptc-data", "orientation",
                                   "resolution-unit",  "delay",     "loop",      "gif-delay"};

// A frame (and alpha plane) as a libvips image, made row strip by row strip
// when a saver asks; a cancel ends it with an error.
struct FrameSource {
  CFrame* frame;
  const unsigned char* alpha;
  RowGate* gate;  // rows still being made, or none
  StreamRows* rows;  // a streaming run's rows instead of the frame's, or none
  int width, height, colourBands;
  bool showProgress;
  std::atomic<int> rowsServed;
};

// The rows of `frame` (and `alpha`), or of a streaming run's `rows`.
void InitFrameSource(FrameSource* source, CFrame* frame, const unsigned char* alpha, RowGate* gate,
                     bool showProgress, StreamRows* rows = nullptr) {
  source->frame = frame;
  source->alpha = alpha;
  source->gate = gate;
  source->rows = rows;
  source->width = rows ? rows->width : frame->width;
  source->height = rows ? rows->height : frame->height;
  source->colourBands = rows ? rows->colourBands : frame->bytesPerPixel;
  source->showProgress = showProgress;
  source->rowsServed = 0;
}

int GenerateRows(VipsRegion* region, void*, void* a, void*, gboolean*) {
  FrameSource* source = static_cast<FrameSource*>(a);
  const VipsRect* r = &region->valid;
  if (source->gate && !WaitForRows(source->gate, r->top + r->height)) return -1;
  if (CancelRequested()) return -1;
  const int colour = source->colourBands;
  if (source->rows && !TakeFinishedRows(source->rows, r->left, r->top, r->width, r->height,
                                        VIPS_REGION_ADDR(region, r->left, r->top), VIPS_REGION_LSKIP(region)))
    return -1;
  for (int y = r->top; y < r->top + r->height && !source->rows; ++y) {
    const unsigned char* in = HostFramePixel(source->frame, r->left, y);
    unsigned char* out = reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, r->left, y));
    if (!in) return -1;
    if (!source->alpha) {
      std::memcpy(out, in, static_cast<size_t>(r->width) * colour);
      continue;
    }
    const unsigned char* alpha = source->alpha + static_cast<size_t>(y) * source->width + r->left;
    for (int x = 0; x < r->width; ++x) {
      for (int c = 0; c < colour; ++c) *out++ = in[c];
      *out++ = alpha[x];
      in += colour;
    }
  }
  const int served = source->rowsServed.fetch_add(r->height) + r->height;
  if (source->showProgress) {
    ShowProgress("writing", static_cast<double>(served) / source->height);
  }
  return 0;
}

VImage FrameImage(FrameSource* source, VipsInterpretation interpretation, double xres, double yres) {
  const bool alpha = source->alpha || (source->rows && source->rows->hasAlpha);
  VipsImage* raw = vips_image_new();
  vips_image_init_fields(raw, source->width, source->height, source->colourBands + (alpha ? 1 : 0),
                         VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, interpretation, xres, yres);
  if (vips_image_pipelinev(raw, VIPS_DEMAND_STYLE_THINSTRIP, nullptr) ||
      vips_image_generate(raw, nullptr, GenerateRows, nullptr, source, nullptr)) {
    g_object_unref(raw);
    throw VError();
  }
  return VImage(raw);
}

bool WriteWhole(int fd, const char* bytes, size_t length, int* error) {
  while (length > 0) {
    const ssize_t wrote = write(fd, bytes, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = wrote < 0 ? errno : EIO;
      return false;
    }
    bytes += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}


}  // namespace

// Byte blocks (ICC, EXIF, XMP, IPTC) are copied, not shared: this libvips'
// HEIF loader keeps them in memory of its decoding image, freed when that
// image goes, while the blocks shared with other images still point there.
void CopyMetadata(VImage from, VImage to) {
  for (const char* field : kKeptFields) {
    const GType type = from.get_typeof(field);
    if (!type) continue;
    if (type == VIPS_TYPE_BLOB) {
      size_t length = 0;
      const void* bytes = from.get_blob(field, &length);
      vips_image_set_blob_copy(to.get_image(), field, bytes, length);
      continue;
    }
    GValue value = G_VALUE_INIT;
    if (vips_image_get(from.get_image(), field, &value) == 0) {
      vips_image_set(to.get_image(), field, &value);
      g_value_unset(&value);
    }
  }
}

IoOutcome SaveImage(const LoadedImage& image, CFrame* pixels, const unsigned char* alpha, RowGate* gate, int fd,
                    const OutputTarget& target, std::string* reason) {
  FrameSource source;
  InitFrameSource(&source, pixels, alpha, gate, true);
  try {
    VImage picture = FrameImage(&source, image.interpretation, image.xres, image.yres);
    return SavePicture(image, picture, fd, target, reason);
  } catch (const VError& error) {
    *reason = LibraryReason(error, "cannot write the image");
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

IoOutcome SaveStreamedImage(const LoadedImage& image, StreamRows* rows, int fd, const OutputTarget& target,
                            std::string* reason) {
  FrameSource source;
  InitFrameSource(&source, nullptr, nullptr, nullptr, true, rows);
  IoOutcome outcome = kIoFailed;
  try {
    VImage picture = FrameImage(&source, image.interpretation, image.xres, image.yres);
    outcome = SavePicture(image, picture, fd, target, reason, true);
  } catch (const VError& error) {
    *reason = LibraryReason(error, "cannot write the image");
    outcome = CancelRequested() ? kIoCancelled : kIoFailed;
  }
  EncoderEnded(rows);
  return outcome;
}

IoOutcome SavePicture(const LoadedImage& image, VImage picture, int fd, const OutputTarget& target,
                      std::string* reason, bool decoderRunning) {
  // The saver builds its conversions and frees them before it returns.
  const std::unique_lock<std::mutex> programs = HoldVectorPrograms();
  const OutputFormat& format = *target.format;
  int writeError = 0;  // what the system said of a failed write
  try {
    picture = picture.copy();
    CopyMetadata(image.source, picture);
    // The pixels were turned upright: so is the file.
    if (image.uprighted) picture.set("orientation", 1);
    PutRecipeFields(target.recipe, format.name, &picture);
    if (image.pages > 1 && picture.height() == image.pageHeight * image.pages) {
      picture.set("page-height", image.pageHeight);
    }
    if (image.interpretation == VIPS_INTERPRETATION_CMYK && !format.holdsCmyk) {
      // This format has no CMYK: convert through the image's own profile
      // (or libvips' CMYK profile) and keep no CMYK profile on the result.
      picture = picture.colourspace(VIPS_INTERPRETATION_sRGB);
      picture = picture.copy();
      picture.remove("icc-profile-data");
    }
    const uint64_t encoderBytes = EncoderMemory(format, picture.width(), picture.height());
    if (encoderBytes && !CheckImageSize(picture.width(), picture.height(), encoderBytes, reason)) return kIoFailed;
    VTarget output = RecipeTarget(target.recipe, format.name, DescriptorTarget(fd, &writeError));
    vips::VOption* options = VImage::option();
    SetSaveDefaults(target, image.jpegSubsample, options);
    const std::string saver = target.saveOptions.empty() ? format.suffix
                                                         : std::string(format.suffix) + "[" + target.saveOptions + "]";
    // A decoder on another thread tells its failures by what it leaves in
    // libvips' one error buffer: that is not cleared under it.
    if (!decoderRunning) vips_error_clear();
    if (std::string(format.name) == "TIFF" && lseek(fd, 0, SEEK_CUR) < 0) {
      // TIFF is written by going back over it: through memory into a pipe.
      void* bytes = nullptr;
      size_t length = 0;
      picture.write_to_buffer(saver.c_str(), &bytes, &length, options);
      const bool whole = WriteWhole(fd, static_cast<const char*>(bytes), length, &writeError);
      g_free(bytes);
      if (!whole) throw VError("cannot write the image");
    } else {
      picture.write_to_target(saver.c_str(), output, options);
    }
    // As when reading: an error a worker met may not reach the result.
    if (vips_error_buffer()[0] != '\0') {
      *reason = WriteReason(LibraryReason("cannot write the image"), writeError);
      return CancelRequested() ? kIoCancelled : kIoFailed;
    }
    return kIoDone;
  } catch (const VError& error) {
    *reason = WriteReason(LibraryReason(error, "cannot write the image"), writeError);
    return CancelRequested() ? kIoCancelled : kIoFailed;
  }
}

vips::VImage FrameToVips(CFrame* frame, const unsigned char* alpha, VipsInterpretation interpretation) {
  FrameSource source;
  InitFrameSource(&source, frame, alpha, nullptr, false);
  return FrameImage(&source, interpretation, 1.0, 1.0).copy_memory();
}

