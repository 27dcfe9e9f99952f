// The last accepted parameter string of each effect, per user.
#include "editor/host.h"

const char kStoredParmsKey[] = "Software\\Crazel\\Host\\Parameters";

std::string ReadStoredParms(const std::string& effectName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kStoredParmsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char data[1024];
  DWORD type = 0;
  DWORD size = sizeof data - 1;
  LONG status = RegQueryValueExA(key, effectName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::string();
  data[size < sizeof data ? size : sizeof data - 1] = '\0';
  return data;
}

void StoreParms(const std::string& effectName, const std::string& parms) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kStoredParmsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(key, effectName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(parms.c_str()),
                 static_cast<DWORD>(parms.size() + 1));
  RegCloseKey(key);
}

void ForgetStoredParms(const std::string& effectName) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kStoredParmsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, effectName.c_str());
  RegCloseKey(key);
}
