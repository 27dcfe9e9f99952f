// Template 101 copied into a block of its own, with the panel's font put in.
#include <cstring>

#include "panel/panel.h"
#include "platform/platform.h"

namespace {

// Room for the font block to grow.
const DWORD kTemplateSlack = 64;
// WS_SYSMENU, DS_CONTEXTHELP and DS_SETFONT.
const DWORD kPanelStyleBits = 0x00082040;

// "ＭＳ ゴシック", the Japanese system Gothic face, in code page 932. Converted
// with 932 on every double-byte system, whatever its own code page.
const char kGothicFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
const UINT kGothicCodePage = 932;
const WORD kGothicPointSize = 9;

}  // namespace

HGLOBAL LoadPanelTemplate(int templateId, const char* faceName, WORD pointSize) {
  HINSTANCE module = static_cast<HINSTANCE>(moduleHandle);
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(templateId), MAKEINTRESOURCEA(5));  // RT_DIALOG
  if (!resource) return nullptr;
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* source = loaded ? LockResource(loaded) : nullptr;
  if (!source || size == 0) return nullptr;

  HGLOBAL block = GlobalAlloc(GMEM_ZEROINIT, size + kTemplateSlack);
  if (!block) return nullptr;
  void* copy = GlobalLock(block);
  if (!copy) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(copy, source, size);

  const char* face = faceName ? faceName : "";
  UINT codePage = CP_ACP;
  if (GetSystemMetrics(SM_DBCSENABLED)) {
    face = kGothicFace;
    codePage = kGothicCodePage;
    pointSize = kGothicPointSize;
  }
  if (!SetTemplateFont(copy, size, size + kTemplateSlack, face, codePage, pointSize)) {
    GlobalUnlock(block);
    GlobalFree(block);
    return nullptr;
  }
  DWORD style;
  std::memcpy(&style, copy, sizeof style);
  style |= kPanelStyleBits;
  std::memcpy(copy, &style, sizeof style);
  GlobalUnlock(block);
  return block;
}
