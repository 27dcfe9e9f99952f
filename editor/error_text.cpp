// System and imaging error codes in words, for messages a user reads.
#include <wincodec.h>

#include <cstdio>
#include <string>

#include "editor/host.h"

namespace {

// Maps HRESULT and Win32 codes to phrases in three steps that run from the most specific wording
// to the most general. HresultErrorText tries the fixed table first, then hands a wrapped Win32
// code to Win32ErrorText, then asks the system through SystemText. Win32ErrorText likewise prefers
// its own wording and falls back to SystemText. An empty string from SystemText means "no text",
// and both callers test for it before using their last-resort phrase.
struct CodeText {
  HRESULT code;
  const char* text;
};

// The imaging component's own codes: the system has no text for them.
const CodeText kImagingTexts[] = {
    {WINCODEC_ERR_COMPONENTNOTFOUND, "not a PNG, JPEG, TIFF or BMP file"},
    {WINCODEC_ERR_UNKNOWNIMAGEFORMAT, "not a PNG, JPEG, TIFF or BMP file"},
    {WINCODEC_ERR_BADHEADER, "the file's header is damaged"},
    {WINCODEC_ERR_BADIMAGE, "the image data is damaged"},
    {WINCODEC_ERR_BADSTREAMDATA, "the image data is damaged"},
    {WINCODEC_ERR_BADMETADATAHEADER, "the image's metadata is damaged"},
    {WINCODEC_ERR_FRAMEMISSING, "the file holds no image"},
    {WINCODEC_ERR_STREAMREAD, "the file ends too early or cannot be read"},
    {WINCODEC_ERR_STREAMWRITE, "the data could not be written"},
    {WINCODEC_ERR_STREAMNOTAVAILABLE, "the file cannot be reached"},
    {WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT, "its pixel format is not supported"},
    {WINCODEC_ERR_UNSUPPORTEDOPERATION, "this is not supported for this kind of image"},
    {WINCODEC_ERR_IMAGESIZEOUTOFRANGE, "the image is too large"},
    {WINCODEC_ERR_CODECTOOMANYSCANLINES, "more rows than the image has"},
    {WINCODEC_ERR_VALUEOUTOFRANGE, "a value is out of range"},
    {WINCODEC_ERR_WRONGSTATE, "the imaging component was used out of order"},
    {WINCODEC_ERR_INTERNALERROR, "an internal error of the imaging component"},
    {E_OUTOFMEMORY, "not enough memory"},
    {E_FAIL, "an unspecified failure of the imaging component"},
};

// The system's own words for a code, without the closing full stop and
// line break; empty when it has none.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory it allocates, so the address of
  // `text` is passed under a cast and the size is 0. IGNORE_INSERTS is needed because no arguments
  // are supplied for placeholders such as %1 in a message.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length && text ? std::string(text, length) : std::string();
  // The buffer comes from LocalAlloc and is released only after its characters were copied into
  // `result`.
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                             result.back() == '.')) {
    result.pop_back();
  }
  // With the trimming above, "Access is denied.\r\n" becomes "access is denied". Only ASCII
  // capitals are changed.
  if (!result.empty() && result[0] >= 'A' && result[0] <= 'Z') result[0] = static_cast<char>(result[0] - 'A' + 'a');
  return result;
}

}  // namespace

std::string Win32ErrorText(DWORD code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on the device";
    case ERROR_FILE_NOT_FOUND:
      return "no such file";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such folder";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "the file is in use by another program";
    case ERROR_WRITE_PROTECT:
      return "the device is write-protected";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "not enough memory";
    default:
      break;
  }
  std::string text = SystemText(code);
  if (!text.empty()) return text;
  char fallback[48];
  // The longest result, "system error 4294967295", takes 24 bytes with its terminator.
  std::snprintf(fallback, sizeof fallback, "system error %lu", static_cast<unsigned long>(code));
  return fallback;
}

std::string HresultErrorText(HRESULT result) {
  for (const CodeText& known : kImagingTexts) {
    if (known.code == result) return known.text;
  }
  // A Win32 code wrapped in an HRESULT gets the same words as the bare code: 0x80070070 has the
  // Win32 facility and code 112, ERROR_DISK_FULL, which gives "no space left on the device".
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return Win32ErrorText(HRESULT_CODE(result));
  std::string text = SystemText(static_cast<DWORD>(result));
  if (!text.empty()) return text;
  return "an unexpected failure of the imaging component";
}
