// Finding effect modules in the registry, loading them and calling their
// exports by name.
#include <algorithm>
#include <string>
#include <vector>

#include "editor/host.h"

// Turns registry entries into loaded effect modules with their exports resolved.
// DiscoverEffectModules walks the subkeys of the effect branch and passes each path to
// LoadEffectModule, which opens the library and fills in the function pointers; entries that name
// no module or fail to load are reported in `problems` and the walk goes on. A loaded library
// stays in the process until UnloadEffectModule. RegisterEffectModule stands apart and holds the
// module only while its DllRegisterServer runs.
const char kEffectBranch[] = "Software\\Tavrix\\Lumora\\10.0\\fx\\3.0\\";

namespace {

// A REG_SZ value as text; empty when missing or of another type.
std::string ReadTextValue(HKEY key, const char* name) {
  char data[1024];
  DWORD type = 0;
  // One byte is held back for the terminator, since the registry does not guarantee that a stored
  // string has one. A value longer than 1023 bytes makes the query fail and so reads as empty.
  DWORD size = sizeof data - 1;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::string();
  }
  data[size < sizeof data ? size : sizeof data - 1] = '\0';
  return data;
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Looks up one export and stores it with the pointer type of the target field. A name that is not
// found is appended to `missing`, so one message can list them all, as in "FXQuery, FXEndParms".
template <typename Proc>
bool FindExport(HMODULE library, const char* name, Proc* proc, std::string* missing) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (!*proc) {
    if (!missing->empty()) *missing += ", ";
    *missing += name;
  }
  return *proc != nullptr;
}

// Loads the module file quietly (its own folder serves its imports, such as
// hostframe.dll); none with the reason in `error`.
HMODULE OpenModuleFile(const std::string& path, std::string* error) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *error = path + ": the module file is missing";
    return nullptr;
  }
  // The error mode belongs to the whole process, so it is changed only around the load. It keeps
  // Windows from showing its own message box for a broken module.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // Read at once, because a later system call such as SetErrorMode may overwrite the error code.
  DWORD code = GetLastError();
  SetErrorMode(oldMode);
  if (!library) *error = path + ": the module does not load: " + Win32ErrorText(code);
  return library;
}

}  // namespace

// All or nothing: on success every export pointer is set, and on failure `module` is left empty
// with the reason in `error`. The name and category are for the caller to fill in.
bool LoadEffectModule(const std::string& path, EffectModule* module, std::string* error) {
  *module = EffectModule();
  HMODULE library = OpenModuleFile(path, error);
  if (!library) return false;
  std::string missing;
  FindExport(library, "FXQuery", &module->query, &missing);
  FindExport(library, "FXBeginParms", &module->beginParms, &missing);
  FindExport(library, "FXGetParms", &module->getParms, &missing);
  FindExport(library, "FXEndParms", &module->endParms, &missing);
  FindExport(library, "FXBeginEffect", &module->beginEffect, &missing);
  FindExport(library, "FXApplyEffect", &module->applyEffect, &missing);
  FindExport(library, "FXEndEffect", &module->endEffect, &missing);
  if (!missing.empty()) {
    FreeLibrary(library);
    *module = EffectModule();
    *error = path + ": the module lacks the export " + missing;
    return false;
  }
  module->library = library;
  module->path = path;
  return true;
}

void UnloadEffectModule(EffectModule* module) {
  // The function pointers lead into the library, so the reset below must follow the release. It
  // also makes a second call do nothing.
  if (module->library) FreeLibrary(module->library);
  *module = EffectModule();
}

std::vector<EffectModule> DiscoverEffectModules(std::vector<std::string>* problems) {
  std::vector<EffectModule> modules;
  std::string branch = std::string(kEffectBranch) + "Effect";
  HKEY effects;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, branch.c_str(), 0, KEY_READ, &effects) != ERROR_SUCCESS) {
    problems->push_back("no effects are registered: HKEY_LOCAL_MACHINE\\" + branch +
                        " is missing (run crazelhost /register MODULE)");
    return modules;
  }
  for (DWORD index = 0;; ++index) {
    char number[256];
    // RegEnumKeyEx replaces this with the length of the name it found, so it must be set to the
    // full buffer size again for each key.
    DWORD length = sizeof number;
    LONG status = RegEnumKeyExA(effects, index, number, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    HKEY effect;
    if (RegOpenKeyExA(effects, number, 0, KEY_READ, &effect) != ERROR_SUCCESS) continue;
    std::string path = ReadTextValue(effect, "Path");
    std::string name = ReadTextValue(effect, "Name");
    // The value is looked up under exactly this spelling; another one would read a different
    // value.
    std::string category = ReadTextValue(effect, "Catagory");
    RegCloseKey(effect);
    if (path.empty()) {
      problems->push_back("effect " + std::string(number) + " names no module (its \"Path\" is missing)");
      continue;
    }
    bool known = std::any_of(modules.begin(), modules.end(),
                             [&](const EffectModule& m) { return SamePath(m.path, path); });
    // Several keys may name the same file. The first one supplies the name and category, and later
    // ones are passed over without a report. Paths are compared as text, ignoring case.
    if (known) continue;
    EffectModule module;
    std::string error;
    if (!LoadEffectModule(path, &module, &error)) {
      problems->push_back("effect " + std::string(number) + " skipped: " + error);
      continue;
    }
    module.name = name.empty() ? std::string(number) : name;
    module.category = category;
    modules.push_back(module);
  }
  RegCloseKey(effects);
  // Added only if nothing else explains the empty list, for example when the branch exists but has
  // no subkeys.
  if (modules.empty() && problems->empty()) {
    problems->push_back("no effects are registered under HKEY_LOCAL_MACHINE\\" + branch);
  }
  return modules;
}

bool RegisterEffectModule(const std::string& path, std::string* error) {
  HMODULE library = OpenModuleFile(path, error);
  if (!library) return false;
  typedef HRESULT(WINAPI * RegisterProc)();
  RegisterProc registerServer =
      reinterpret_cast<RegisterProc>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")));
  if (!registerServer) {
    FreeLibrary(library);
    *error = path + ": the module lacks the export DllRegisterServer";
    return false;
  }
  HRESULT result = registerServer();
  // The result is a plain number, so the library can go before it is examined, and both outcomes
  // share this one release.
  FreeLibrary(library);
  if (FAILED(result)) {
    // SELFREG_E_CLASS: the module could not write its keys.
    const HRESULT kRegistryRefused = static_cast<HRESULT>(0x80040201);
    *error = path + ": DllRegisterServer failed (" +
             (result == kRegistryRefused ? std::string("its registry entries could not be written; "
                                                       "registering may need an administrator")
                                         : HresultErrorText(result)) +
             ")";
    return false;
  }
  return true;
}

void FreeModuleText(char* text) {
  if (!text) return;
  // The module returns a pointer into a locked global block, while GlobalFree needs the handle.
  // GlobalHandle finds it, and the lock is released before the block is freed. A pointer that
  // belongs to no such block is left alone.
  HGLOBAL block = GlobalHandle(text);
  if (!block) return;
  GlobalUnlock(block);
  GlobalFree(block);
}
