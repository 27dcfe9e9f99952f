// A single-byte code page, unless a test plays a double-byte one.
#include <strings.h>

#include <cstring>

#include "text/text.h"

// Works from the lead-byte table in codePageInfo, which is all zeros by default, so no byte counts
// as a lead byte. Lookups read that global on each call, so replaced ranges take effect at once.
void ReadSystemCodePage(CodePageInfo* info) {
  std::memset(info->leadByteRanges, 0, sizeof info->leadByteRanges);
  info->doubleByte = false;
}

bool SystemIsLeadByte(unsigned char byte) {
  const unsigned char* ranges = codePageInfo.leadByteRanges;
  // A zero first byte ends the list early; a full table stops at six pairs.
  for (int pair = 0; pair < 6 && ranges[2 * pair] != 0; ++pair)
    if (byte >= ranges[2 * pair] && byte <= ranges[2 * pair + 1]) return true;
  return false;
}

int SystemEqualNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void SetNativeCodePageForTesting(const unsigned char* ranges, int rangeBytes) {
  std::memset(codePageInfo.leadByteRanges, 0, sizeof codePageInfo.leadByteRanges);
  if (rangeBytes > 12) rangeBytes = 12;
  if (ranges && rangeBytes > 0) std::memcpy(codePageInfo.leadByteRanges, ranges, static_cast<size_t>(rangeBytes));
  codePageInfo.doubleByte = codePageInfo.leadByteRanges[0] != 0;
}
