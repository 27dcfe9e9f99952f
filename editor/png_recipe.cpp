// The recipe of an effect's result in the PNG the editor saves, as the tool
// writes it: tEXt chunks "Crazel parameters", "Crazel scale" and "Crazel
// resolution" right after IHDR (the system's encoder writes pHYs itself).
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/host.h"

namespace {

const size_t kSignatureBytes = 8;
const size_t kIhdrChunkBytes = 4 + 4 + 13 + 4;  // length, type, data, CRC

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void AppendTextChunk(std::vector<uint8_t>* out, const char* keyword, const std::string& text) {
  std::vector<uint8_t> body = {'t', 'E', 'X', 't'};
  body.insert(body.end(), keyword, keyword + std::strlen(keyword));
  body.push_back(0);
  body.insert(body.end(), text.begin(), text.end());
  PutBigEndian(out, static_cast<uint32_t>(body.size() - 4));
  out->insert(out->end(), body.begin(), body.end());
  PutBigEndian(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

bool AddPngRecipe(const uint8_t* png, size_t size, const std::string& parms, int resolution,
                  std::vector<uint8_t>* out) {
  static const uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const size_t afterIhdr = kSignatureBytes + kIhdrChunkBytes;
  if (size < afterIhdr || std::memcmp(png, kSignature, kSignatureBytes) != 0 ||
      std::memcmp(png + kSignatureBytes + 4, "IHDR", 4) != 0) {
    return false;
  }
  out->assign(png, png + afterIhdr);
  AppendTextChunk(out, "Crazel parameters", parms);
  AppendTextChunk(out, "Crazel scale", "1");  // the module's own run
  AppendTextChunk(out, "Crazel resolution", std::to_string(resolution));
  out->insert(out->end(), png + afterIhdr, png + size);
  return true;
}
