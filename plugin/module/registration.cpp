// Self-registration: the effect's category, name and module path in the
// host's registry branch, and their removal.
#include <windows.h>
#include <olectl.h>

#include <cstring>

#include "platform/platform.h"
#include "resources/resource_ids.h"

namespace {

const char kEffectsKeyPrefix[] = "Software\\Tavrix\\Lumora\\10.0\\fx\\3.0\\Effects\\";
const char kEffectKeyPrefix[] = "Software\\Tavrix\\Lumora\\10.0\\fx\\3.0\\Effect\\";
const int kEffectNumber = 49;
const int kTextSize = 260;

// What both directions need: the two keys and the texts of the values.
struct Registration {
  char categoryKey[2 * kTextSize];  // key A
  char effectKey[2 * kTextSize];    // key B
  char categoryPath[kTextSize];     // string 9998, value name under key A
  char category[kTextSize];         // string 9999
  char name[kTextSize];             // the second field of the category path
  char modulePath[kTextSize];
};

// The text after the first '>' up to the next '>' or the end; the whole
// text when it has no '>'.
void SecondField(const char* path, char* out, size_t size) {
  const char* start = std::strchr(path, '>');
  start = start ? start + 1 : path;
  const char* end = std::strchr(start, '>');
  size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
  if (length >= size) length = size - 1;
  std::memcpy(out, start, length);
  out[length] = '\0';
}

bool PrepareRegistration(Registration* r) {
  if (LoadStringResource(IDS_CATEGORY_PATH, r->categoryPath, kTextSize) == 0) return false;
  if (LoadStringResource(IDS_CATEGORY, r->category, kTextSize) == 0) return false;
  SecondField(r->categoryPath, r->name, sizeof r->name);
  wsprintfA(r->categoryKey, "%s%s", kEffectsKeyPrefix, r->category);
  wsprintfA(r->effectKey, "%s%d", kEffectKeyPrefix, kEffectNumber);
  // A path that does not fit is a failure, never a truncated path.
  DWORD length = GetModuleFileNameA(static_cast<HMODULE>(moduleHandle), r->modulePath, kTextSize);
  return length > 0 && length < static_cast<DWORD>(kTextSize);
}

bool SetText(HKEY key, const char* name, const char* text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

// Deletes the key when no value and no subkey is left in it.
void DeleteKeyIfEmpty(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  DWORD subkeys = 1, values = 1;
  LONG status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                 nullptr, nullptr, nullptr);
  RegCloseKey(key);
  if (status == ERROR_SUCCESS && subkeys == 0 && values == 0) RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
}

}  // namespace

extern "C" HRESULT WINAPI DllRegisterServer() {
  Registration r;
  if (!PrepareRegistration(&r)) return SELFREG_E_CLASS;
  int written = 0;
  HKEY key;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, r.categoryKey, &key) == ERROR_SUCCESS) {
    written += SetText(key, r.categoryPath, r.modulePath);
    RegCloseKey(key);
  }
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, r.effectKey, &key) == ERROR_SUCCESS) {
    written += SetText(key, "Catagory", r.category);
    written += SetText(key, "Name", r.name);
    written += SetText(key, "Path", r.modulePath);
    RegCloseKey(key);
  }
  return written == 4 ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT WINAPI DllUnregisterServer() {
  Registration r;
  PrepareRegistration(&r);  // the value names do not depend on the path
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, r.categoryKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, r.categoryPath);
    RegCloseKey(key);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, r.effectKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, "Catagory");
    RegDeleteValueA(key, "Name");
    RegDeleteValueA(key, "Path");
    RegCloseKey(key);
  }
  DeleteKeyIfEmpty(r.categoryKey);
  DeleteKeyIfEmpty(r.effectKey);
  return S_OK;
}
