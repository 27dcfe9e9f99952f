// The font block of an in-memory DLGTEMPLATE: the host's (or the system's
// double-byte) face put in place of the template's placeholder.
#include <cstdint>
#include <cstring>

#include "panel/panel.h"

namespace {

const size_t kHeaderSize = 18;      // style, extended style, item count, x, y, cx, cy
const size_t kItemCountOffset = 8;
const size_t kWideFaceSize = kFaceFieldSize;

size_t AlignUp4(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

uint16_t ReadWord(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void WriteWord(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Steps over a NUL-terminated UTF-16 text; false when it runs out of the template.
bool SkipText(const uint8_t* bytes, size_t size, size_t* offset) {
  for (;;) {
    if (*offset + 2 > size) return false;
    uint16_t word = ReadWord(bytes, *offset);
    *offset += 2;
    if (word == 0) return true;
  }
}

// The menu and class fields: 0xFFFF and an ordinal, or a text.
bool SkipNameOrOrdinal(const uint8_t* bytes, size_t size, size_t* offset) {
  if (*offset + 2 > size) return false;
  if (ReadWord(bytes, *offset) != 0xFFFF) return SkipText(bytes, size, offset);
  if (*offset + 4 > size) return false;
  *offset += 4;
  return true;
}

// At most 31 bytes of the face field, never half a double-byte character.
size_t CutFaceName(const char* face, UINT codePage, char* out) {
  size_t length = 0;
  while (length < kFaceFieldSize - 1 && face[length] != '\0') {
    if (IsDBCSLeadByteEx(codePage, static_cast<BYTE>(face[length]))) {
      if (length + 2 > kFaceFieldSize - 1 || face[length + 1] == '\0') break;
      length += 2;
    } else {
      length += 1;
    }
  }
  std::memcpy(out, face, length);
  out[length] = '\0';
  return length;
}

// The face in UTF-16 with its NUL; the number of characters without the NUL.
size_t ConvertFaceName(const char* face, UINT codePage, WCHAR* wide) {
  char cut[kFaceFieldSize];
  size_t length = face ? CutFaceName(face, codePage, cut) : 0;
  int converted = 0;
  if (length > 0)
    converted = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, cut, static_cast<int>(length), wide,
                                    static_cast<int>(kWideFaceSize - 1));
  if (converted < 0) converted = 0;
  wide[converted] = 0;
  return static_cast<size_t>(converted);
}

}  // namespace

int SetTemplateFont(void* dialogTemplate, size_t templateSize, size_t capacity, const char* faceName,
                    UINT codePage, WORD pointSize) {
  uint8_t* bytes = static_cast<uint8_t*>(dialogTemplate);
  if (!bytes || templateSize < kHeaderSize || capacity < templateSize) return 0;

  DWORD style;
  std::memcpy(&style, bytes, sizeof style);
  const bool hadFont = (style & DS_SETFONT) != 0;

  size_t fontStart = kHeaderSize;
  if (!SkipNameOrOrdinal(bytes, templateSize, &fontStart) || !SkipNameOrOrdinal(bytes, templateSize, &fontStart) ||
      !SkipText(bytes, templateSize, &fontStart))
    return 0;
  size_t oldFontEnd = fontStart;
  if (hadFont) {
    oldFontEnd += 2;
    if (!SkipText(bytes, templateSize, &oldFontEnd)) return 0;
  }

  WCHAR face[kWideFaceSize];
  const size_t faceLength = ConvertFaceName(faceName, codePage, face);
  const size_t newFontEnd = fontStart + 2 + 2 * (faceLength + 1);

  if (ReadWord(bytes, kItemCountOffset) > 0) {
    const size_t oldItems = AlignUp4(oldFontEnd);
    const size_t newItems = AlignUp4(newFontEnd);
    if (oldItems > templateSize) return 0;
    const size_t itemBytes = templateSize - oldItems;
    if (newItems > capacity || itemBytes > capacity - newItems) return 0;
    if (newItems != oldItems) std::memmove(bytes + newItems, bytes + oldItems, itemBytes);
    std::memset(bytes + newFontEnd, 0, newItems - newFontEnd);
  } else if (newFontEnd > capacity) {
    return 0;
  }

  style |= DS_SETFONT;
  std::memcpy(bytes, &style, sizeof style);
  WriteWord(bytes, fontStart, pointSize);
  for (size_t i = 0; i <= faceLength; ++i) WriteWord(bytes, fontStart + 2 + 2 * i, face[i]);
  return 1;
}
