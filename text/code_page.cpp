// The module-wide code-page description and the character steps over it.
#include "text/text.h"

namespace {
CodePageInfo ReadCodePageAtLoad() {
  CodePageInfo info{};
  ReadSystemCodePage(&info);
  return info;
}
}  // namespace

CodePageInfo codePageInfo = ReadCodePageAtLoad();

bool IsLeadByte(unsigned char byte) { return codePageInfo.doubleByte && SystemIsLeadByte(byte); }

const char* NextChar(const char* p) {
  if (!p) return nullptr;
  if (*p == '\0') return p;
  const unsigned char byte = static_cast<unsigned char>(*p);
  const unsigned char* ranges = codePageInfo.leadByteRanges;
  if (ranges[0] == 0 || byte < ranges[0]) return p + 1;
  for (int pair = 0; pair < 6 && ranges[2 * pair] != 0; ++pair) {
    if (byte >= ranges[2 * pair] && byte <= ranges[2 * pair + 1])
      return p[1] == '\0' ? p + 1 : p + 2;  // a lone lead byte before the end counts as one byte
  }
  return p + 1;
}

unsigned CharCode(const char* p) {
  if (!p) return 0;
  const unsigned char byte = static_cast<unsigned char>(*p);
  if (byte != 0 && IsLeadByte(byte) && p[1] != '\0')
    return byte + 256u * static_cast<unsigned char>(p[1]);
  return byte;
}

int EqualNoCase(const char* a, const char* b) { return a && b && SystemEqualNoCase(a, b) ? 1 : 0; }
