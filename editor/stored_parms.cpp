// The last accepted parameter string of each effect, per user, and the
// resolution it was written at.
#include <initializer_list>
#include <string>

#include "editor/host.h"

// Keeps two registry values per effect under HKEY_CURRENT_USER, both named after the effect: the
// string in one key, the resolution in another. StoreParms writes the string first, the readers
// fetch each value on its own, and ForgetStoredParms deletes both. A failed read looks the same as
// nothing stored: "" or 0.
const char kStoredParmsKey[] = "Software\\Crazel\\Host\\Parameters";

namespace {

const char kStoredResolutionsKey[] = "Software\\Crazel\\Host\\Resolutions";

}  // namespace

std::string ReadStoredParms(const std::string& effectName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kStoredParmsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char data[1024];
  DWORD type = 0;
  // One byte is held back for the terminator added below, since a REG_SZ value may be stored
  // without one. A string too long for the buffer fails the query and reads as "".
  DWORD size = sizeof data - 1;
  LONG status = RegQueryValueExA(key, effectName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::string();
  data[size < sizeof data ? size : sizeof data - 1] = '\0';
  return data;
}

int ReadStoredResolution(const std::string& effectName) {
  DWORD resolution = 0, type = 0, size = sizeof resolution;
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kStoredResolutionsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  LONG status = RegQueryValueExA(key, effectName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&resolution), &size);
  RegCloseKey(key);
  // Values above 0x7fffffff do not fit an int and read as 0.
  return status == ERROR_SUCCESS && type == REG_DWORD && resolution <= 0x7fffffff ? static_cast<int>(resolution) : 0;
}

void StoreParms(const std::string& effectName, const std::string& parms, int resolution) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kStoredParmsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, effectName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(parms.c_str()),
                 static_cast<DWORD>(parms.size() + 1));
  RegCloseKey(key);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kStoredResolutionsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  // Zero or less is stored as 0, which reads back like no resolution at all.
  const DWORD value = resolution > 0 ? static_cast<DWORD>(resolution) : 0;
  RegSetValueExA(key, effectName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void ForgetStoredParms(const std::string& effectName) {
  for (const char* path : {kStoredParmsKey, kStoredResolutionsKey}) {
    HKEY key;
    // A key that cannot be opened is passed over so the other one is still handled.
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
    RegDeleteValueA(key, effectName.c_str());
    RegCloseKey(key);
  }
}
