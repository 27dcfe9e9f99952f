// Code-page information from the system.
#include <windows.h>

#include <cstring>

#include "text/text.h"

void ReadSystemCodePage(CodePageInfo* info) {
  CPINFO system;
  if (!GetCPInfo(CP_ACP, &system)) {
    // A zero first range makes NextChar step one byte at a time, as on a single-byte code page.
    info->leadByteRanges[0] = 0;
    info->doubleByte = false;
    return;
  }
  static_assert(sizeof info->leadByteRanges == 12, "six lead-byte pairs");
  // Unused pairs are zero, which ends NextChar's scan.
  memcpy(info->leadByteRanges, system.LeadByte, sizeof info->leadByteRanges);
  info->doubleByte = system.MaxCharSize > 1;
}

bool SystemIsLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

// lstrcmpiA folds case by the user's locale, not just ASCII.
int SystemEqualNoCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

