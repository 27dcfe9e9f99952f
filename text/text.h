// Public face of text/: double-byte-aware reading of blank-separated tokens,
// integers and real numbers in the system's ANSI code page.
#pragma once

#include <cstdint>

// The ANSI code page's lead-byte ranges, filled once at load by a static
// initialiser and never changed afterwards.
struct CodePageInfo {
  unsigned char leadByteRanges[12];  // up to six (first, last) pairs; first 0 ends the list
  bool doubleByte;                   // maximum character size above one byte
};
extern CodePageInfo codePageInfo;

bool IsLeadByte(unsigned char byte);
// Position of the next character; never steps past the terminator.
const char* NextChar(const char* p);
// Character code: the byte, or lead + 256 * trail for a double-byte character.
unsigned CharCode(const char* p);
const char* SkipBlanks(const char* p);
const char* FindChar(const char* p, unsigned character);
int32_t ParseInt(const char* p);
const char* FindToken(const char* text, int index);
int32_t GetTokenInt(const char* text, int index, bool* found = nullptr);
double GetTokenReal(const char* text, int index, bool* found = nullptr);
int EqualNoCase(const char* a, const char* b);

// The candidate nearest to `word` (a likely mistyping of it: at most two
// edits, fewer than half its letters; leading dashes and slashes aside), or
// nullptr when none is that near. Null candidates are skipped.
const char* NearestWord(const char* word, const char* const* candidates, int count);

// Platform layer (text/code_page_*.cpp).
void ReadSystemCodePage(CodePageInfo* info);
bool SystemIsLeadByte(unsigned char byte);
int SystemEqualNoCase(const char* a, const char* b);

// Native builds only: play a double-byte code page with these lead-byte
// ranges (none restores the single-byte page).
void SetNativeCodePageForTesting(const unsigned char* ranges, int rangeBytes);
