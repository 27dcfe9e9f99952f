// JPEG through libjpeg-turbo with libjpeg's default settings, as the tool's
// image library reads it: the colour space libjpeg picks from the file's
// markers and component ids, full scale, its default IDCT and upsampling.
// Any warning of libjpeg's refuses the file as the tool refuses it: corrupt
// data it would recover from, extraneous bytes, running out of data (the
// tool reads with fail-on-truncated, and its library reports the first
// warning as an error, which fails the run).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "web/module/page_image.h"

extern "C" {
#include <jpeglib.h>
#include <jerror.h>
}

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;
  jmp_buf jump;
  PageImage* image;
};

// libjpeg's message refuses the file; back to Decode's setjmp.
void Fail(j_common_ptr info) {
  JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  const int status = info->err->msg_code == JERR_OUT_OF_MEMORY ? kPageImageNoMemory : kPageImageDamaged;
  RefuseImage(errors->image, status, text);
  std::longjmp(errors->jump, 1);
}

// A warning is an error; trace messages are dropped.
void OnMessage(j_common_ptr info, int level) {
  if (level < 0) Fail(info);
}

void NoOutput(j_common_ptr) {}

// Reads into image->pixels; false (after the longjmp) on any error. Kept
// apart so that nothing with a destructor lives between setjmp and longjmp.
bool Decode(j_decompress_ptr info, JpegErrors* errors, const uint8_t* bytes, size_t size, bool withPixels) {
  PageImage* image = errors->image;
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(info, TRUE);
  jpeg_calc_output_dimensions(info);
  image->width = static_cast<int>(info->output_width);
  image->height = static_cast<int>(info->output_height);
  if (info->out_color_space == JCS_CMYK) {
    RefuseImage(image, kPageImageCmyk, "a CMYK JPEG");
    return false;
  }
  // The tool's frame: grey for one or two components, colour for more; the
  // component after the colour is alpha, any further ones are dropped.
  const int components = info->output_components;
  image->colourBytes = components <= 2 ? 1 : 3;
  image->hasAlpha = components > image->colourBytes;
  if (!withPixels) return true;
  if (!AllocateFrames(image)) {
    RefuseImage(image, kPageImageNoMemory, "no memory for the pixels");
    return false;
  }
  jpeg_start_decompress(info);
  const size_t rowBytes = static_cast<size_t>(image->width) * image->colourBytes;
  // Rows with other components than the frame's go through a row of libjpeg's own.
  JSAMPARRAY all = components == image->colourBytes ? nullptr
      : (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, info->output_width * components, 1);
  // The tool's reader stops after the last row: what follows is not read.
  while (info->output_scanline < info->output_height) {
    const size_t y = info->output_scanline;
    JSAMPROW row = all ? all[0] : image->pixels + rowBytes * y;
    jpeg_read_scanlines(info, &row, 1);
    if (all) {
      SplitRow(all[0], image->width, image->colourBytes, components, 1, image->pixels + rowBytes * y,
               image->hasAlpha ? image->alpha + static_cast<size_t>(image->width) * y : nullptr);
    }
  }
  return true;
}

}  // namespace

bool ReadJpegImage(const uint8_t* bytes, size_t size, bool withPixels, PageImage* image) {
  image->format = kPageImageJpeg;
  jpeg_decompress_struct info = {};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = Fail;
  errors.manager.emit_message = OnMessage;
  errors.manager.output_message = NoOutput;
  errors.image = image;
  const bool read = Decode(&info, &errors, bytes, size, withPixels);
  jpeg_destroy_decompress(&info);
  if (!read) FreeFrames(image);
  return read;
}
