// JPEG files through libjpeg-turbo, the library (and version) the command-line
// tool's libvips decodes them with, called as libvips calls it: libjpeg's
// default decompression settings, grey as one band, CMYK and YCCK as CMYK,
// inverted when an Adobe block says the file stores it inverted. So one
// string gives the same bytes in the editor and the tool, progressive and
// arithmetic-coded files included.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editor/host.h"
// After <cstdio>, which it needs.
#include "jpeglib.h"

namespace {

// Rows decoded between two looks at the stop flag.
const int kRowsPerStep = 16;

struct ErrorTrap {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool warned;
  JSAMPLE* row;  // here, not in a local that a jump could clobber
};

void OnError(j_common_ptr info) {
  ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(info->err);
  trap->manager.format_message(info, trap->message);
  longjmp(trap->jump, 1);
}

// Warnings are libjpeg's recoveries from damaged data (bytes before a
// marker, entropy data cut short, the file ending early). libvips leaves
// them in its error buffer, and the tool refuses a file whose reading left
// anything there: so does the editor, at the first one.
void OnMessage(j_common_ptr info, int level) {
  ErrorTrap* trap = reinterpret_cast<ErrorTrap*>(info->err);
  if (level >= 0 || trap->warned) return;
  trap->warned = true;
  trap->manager.format_message(info, trap->message);
}

// The decoded rows into the host image: grey as it is, RGB as B, G, R,
// CMYK as C, M, Y, K (inverted back for an Adobe file).
void StoreRow(const JSAMPLE* row, int width, int components, bool inverted, unsigned char* out) {
  if (components == 1) {
    std::memcpy(out, row, static_cast<size_t>(width));
  } else if (components == 3) {
    for (int x = 0; x < width; ++x) {
      out[3 * x] = row[3 * x + 2];
      out[3 * x + 1] = row[3 * x + 1];
      out[3 * x + 2] = row[3 * x];
    }
  } else {
    for (int x = 0; x < 4 * width; ++x) out[x] = inverted ? static_cast<unsigned char>(255 - row[x]) : row[x];
  }
}

// Everything between the setjmp and a longjmp is plain data or owned by
// libjpeg, so that a jump skips no destructor.
JpegLoadResult Decode(jpeg_decompress_struct* info, ErrorTrap* trap, const std::vector<uint8_t>& bytes,
                      HostImage* image, const volatile LONG* stop, std::string* error) {
  if (setjmp(trap->jump)) {
    jpeg_destroy_decompress(info);
    std::free(trap->row);
    FreeImage(image);
    *error = std::string("damaged JPEG data (") + trap->message + ")";
    return kJpegLoadFailed;
  }
  jpeg_create_decompress(info);
  jpeg_mem_src(info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(info, TRUE);
  if (trap->warned) longjmp(trap->jump, 1);
  const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
  if (cmyk) info->out_color_space = JCS_CMYK;
  const bool inverted = cmyk && info->saw_Adobe_marker;
  jpeg_start_decompress(info);
  if (trap->warned) longjmp(trap->jump, 1);
  const int width = static_cast<int>(info->output_width), height = static_cast<int>(info->output_height);
  const int components = info->output_components;
  JpegLoadResult result = kJpegLoaded;
  if (components != 1 && components != 3 && components != 4) {
    *error = "a JPEG of " + std::to_string(components) + " colour components";
    result = kJpegLoadFailed;
  } else if (static_cast<uint64_t>(width) * height * (components + 1) > kMaxImageBytes) {
    *error = "the image is too large";
    result = kJpegLoadFailed;
  } else if (!CreateImage(image, width, height, components)) {
    *error = "not enough memory for the image";
    result = kJpegLoadFailed;
  }
  if (result == kJpegLoaded) trap->row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(width) * components));
  if (result == kJpegLoaded && !trap->row) {
    *error = "not enough memory for the image";
    result = kJpegLoadFailed;
  }
  while (result == kJpegLoaded && info->output_scanline < info->output_height) {
    if (info->output_scanline % kRowsPerStep == 0 && stop && *stop) {
      result = kJpegLoadStopped;
      break;
    }
    JSAMPROW rows[1] = {trap->row};
    const int y = static_cast<int>(info->output_scanline);
    if (jpeg_read_scanlines(info, rows, 1) != 1) break;
    StoreRow(trap->row, width, components, inverted, ImageRow(*image, y));
    if (trap->warned) break;
  }
  if (result == kJpegLoaded && !trap->warned) jpeg_finish_decompress(info);
  if (result == kJpegLoaded && trap->warned) {
    *error = std::string("damaged JPEG data (") + trap->message + ")";
    result = kJpegLoadFailed;
  }
  jpeg_destroy_decompress(info);
  std::free(trap->row);
  if (result != kJpegLoaded) FreeImage(image);
  return result;
}

}  // namespace

bool LooksLikeJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

JpegLoadResult LoadJpeg(const std::vector<uint8_t>& bytes, HostImage* image, const volatile LONG* stop,
                        std::string* error) {
  *image = HostImage();
  jpeg_decompress_struct info;
  ErrorTrap trap;
  std::memset(&trap, 0, sizeof trap);
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = OnError;
  trap.manager.emit_message = OnMessage;
  return Decode(&info, &trap, bytes, image, stop, error);
}
