// Any bytes through the parameter-string reader and back through the writer:
// no crash, leak or out-of-bounds read, and every record in range.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "parms/parms.h"
#include "plugin/plugin.h"
#include "text/text.h"

namespace {
const int kResolutions[] = {72, 1200, 0, 1, -300, 2147483647};
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  // The first byte picks a resolution and, every other time, a double-byte page.
  const unsigned char choice = size > 0 ? data[0] : 0;
  static const unsigned char kShiftJisRanges[] = {0x81, 0x9f, 0xe0, 0xfc};
  SetNativeCodePageForTesting((choice & 0x80) ? kShiftJisRanges : nullptr, sizeof kShiftJisRanges);
  const int resolution = kResolutions[(choice & 0x7f) % (sizeof kResolutions / sizeof kResolutions[0])];

  std::vector<char> text(data, data + size);
  text.push_back('\0');
  FXParms* record = ReadParms(text.data(), nullptr, resolution);
  if (!record) return 0;
  const ParmInfo& spacing = kParms[kParmCrackSpacing];
  if (!ParmInRange(spacing, record->crackSpacing)) std::abort();

  char* written = WriteParms(record, resolution);
  if (!written) std::abort();
  if (std::strlen(written) >= 265) std::abort();
  FXParms* again = ReadParms(written, nullptr, resolution);
  if (!again || !ParmInRange(spacing, again->crackSpacing)) std::abort();
  // Everything but the spacing survives the round trip exactly.
  if (again->direction != record->direction || again->crackDepth != record->crackDepth ||
      again->brightness != record->brightness || again->seed != record->seed)
    std::abort();

  int answer = -1;
  FXQueryBlock query{resolution, text.data()};
  if (FXQuery(2, &query, &answer) != 1 || (answer != 0 && answer != 1)) std::abort();

  // The check of a typed string: its message always ends inside the buffer,
  // and a string it takes is read with every field in its range.
  char message[kParmTextMessageSize];
  const int messageSize = 1 + choice % kParmTextMessageSize;
  std::memset(message, 'x', sizeof message);
  const bool taken = CheckParmText(text.data(), message, messageSize);
  if (!std::memchr(message, '\0', messageSize) || (taken && message[0] != '\0')) std::abort();
  if (taken) {
    for (const ParmInfo& parm : kParms)
      if (parm.textForm != kTextScaled && !ParmInRange(parm, record->*parm.field)) std::abort();
  }
  // The seed from a picture of these bytes, rows of some width.
  const int32_t bytesPerPixel = 1 + choice % 4, width = 1 + choice % 13;
  const int32_t height = static_cast<int32_t>(size / (bytesPerPixel * width));
  const uint8_t* pixels = height > 0 ? data : nullptr;
  if (PictureSeed(width, height, bytesPerPixel, pixels, width * bytesPerPixel) !=
      PictureSeed(width, height, bytesPerPixel, pixels, width * bytesPerPixel))
    std::abort();

  FreeBlock(again);
  FreeBlock(written);
  FreeBlock(record);
  return 0;
}
