// The module as the system and a host meet it: loading and unloading,
// self-registration, the exported entry points.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "controls/controls.h"
#include "hostframe/hostframe.h"
#include "panel/panel.h"
#include "plugin/plugin.h"

namespace {

// Loads crazel.dll as a host would and checks it through its exports, the window class table and
// the registry. Module holds one load reference and hands out typed exports; the Registration
// fixture unregisters before and after its tests, so that they start and end without the module's
// values. ReadText, ValueCount and KeyExists read HKEY_LOCAL_MACHINE directly, so the module's own
// code does not vouch for itself.
const char kCategoryKey[] = "Software\\Tavrix\\Lumora\\10.0\\fx\\3.0\\Effects\\Texture";
// Spelled out instead of shared with the module, so a changed category or effect number there
// fails here.
const char kEffectKey[] = "Software\\Tavrix\\Lumora\\10.0\\fx\\3.0\\Effect\\49";

typedef HRESULT(WINAPI* RegisterProc)();
typedef int (*QueryProc)(int, FXQueryBlock*, int*);
typedef int (*BeginEffectProc)(FXEffectContext*, const char*);
typedef int (*ApplyEffectProc)(FXEffectContext*);
typedef int (*EndEffectProc)(FXEffectContext*);
typedef char* (*GetParmsProc)(FXParmsContext*);

// Owns the reference it loads. A test that frees the handle itself must set it to null, or the
// destructor frees it a second time. A failed load leaves it null, so check it before calling Get.
struct Module {
  HMODULE handle = LoadLibraryA("crazel.dll");
  ~Module() {
    if (handle) FreeLibrary(handle);
  }
  template <typename Proc>
  Proc Get(const char* name) {
    // The step through void* avoids compiler warnings about casts between unrelated function
    // types. A missing export comes back as null.
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
  }
};

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return std::string(path, length);
}

// Gives false, with *out untouched, for a missing key or value, another type, or data larger than
// the buffer.
bool ReadText(const char* keyPath, const char* name, std::string* out) {
  char data[1024];
  DWORD size = sizeof data, type = 0;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  // The stored size must count the terminator: "Crazel" has to come back as 7 bytes with a zero at
  // data[6].
  if (status != ERROR_SUCCESS || type != REG_SZ || size == 0 || data[size - 1] != '\0') return false;
  *out = std::string(data, size - 1);  // the terminator is counted in the size
  return true;
}

// A key that does not open gives ~0u, so it cannot pass for an empty key with 0 values.
DWORD ValueCount(const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return ~0u;
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  return values;
}

// A key that cannot be opened for reading counts as absent, whatever the reason.
bool KeyExists(const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(ModuleLifetime, LoadRegistersAndUnloadUnregistersFxDialog) {
  WNDCLASSA info;
  HMODULE handle = LoadLibraryA("crazel.dll");
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(GetClassInfoA(handle, "fxdialog", &info));
  EXPECT_EQ(info.hbrBackground, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)));
  WNDCLASSA dialog;
  ASSERT_TRUE(GetClassInfoA(nullptr, MAKEINTATOM(32770), &dialog));
  // Only name, background and instance are replaced in the copied system class, so procedure,
  // extra bytes and style must still match.
  EXPECT_EQ(info.lpfnWndProc, dialog.lpfnWndProc);
  EXPECT_EQ(info.cbWndExtra, dialog.cbWndExtra);
  EXPECT_EQ(info.style, dialog.style);
  FreeLibrary(handle);
  // The handle serves only as a lookup value here. Windows does not remove a DLL's classes when it
  // unloads, so their absence shows that the detach code ran.
  EXPECT_FALSE(GetClassInfoA(handle, "fxdialog", &info));
}

int NoStop(int, int, int) { return 0; }

// A run on several threads leaves its threads parked for the next run; they
// hold the module while they wait and let it go as they end, so an unload
// after a run is put off, never made under them, and a new load runs again.
TEST(ModuleLifetime, ThreadsParkedByARunLetTheModuleGo) {
  // If something still held the module from before, the wait for its unload below would prove
  // nothing about this run.
  ASSERT_EQ(GetModuleHandleA("crazel.dll"), nullptr);
  const int width = 400, height = 300;
  CFrame* source = CreateHostFrame(width, height, 3);
  CFrame* destination = CreateHostFrame(width, height, 3);
  ASSERT_TRUE(source && destination);
  // Gives neighbouring pixels and channels different values, wrapping at 256: x = 100, y = 10, c =
  // 2 gives 732, stored as 220.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) HostFramePixel(source, x, y)[c] = static_cast<unsigned char>(x * 7 + y * 3 + c);
  std::vector<unsigned char> lineBuffer(width * 3);
  // The second cycle shows that a fresh load can run the effect after the first one's threads have
  // gone.
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    Module module;
    ASSERT_NE(module.handle, nullptr);
    auto beginEffect = module.Get<BeginEffectProc>("FXBeginEffect");
    auto applyEffect = module.Get<ApplyEffectProc>("FXApplyEffect");
    auto endEffect = module.Get<EndEffectProc>("FXEndEffect");
    ASSERT_TRUE(beginEffect && applyEffect && endEffect);
    FXEffectContext context =
        EffectContextFor(source, destination, {0, 0, width - 1, height - 1}, 3, lineBuffer.data(), 72, NoStop);
    ASSERT_EQ(beginEffect(&context, "2 15 6 9 9"), 1);
    EXPECT_EQ(applyEffect(&context), 1);
    EXPECT_EQ(endEffect(&context), 1);
    // Drops only this test's reference; each parked thread still holds its own, so the module may
    // stay loaded for a while.
    ASSERT_TRUE(FreeLibrary(module.handle));
    module.handle = nullptr;
    // Parked threads end after 5 s without work.
    for (int wait = 0; wait < 400 && GetModuleHandleA("crazel.dll"); ++wait) Sleep(50);
    EXPECT_EQ(GetModuleHandleA("crazel.dll"), nullptr);
  }
  DestroyHostFrame(source);
  DestroyHostFrame(destination);
}

// Calls the function directly with the test program as the module. The second call fails in
// RegisterClassA, because the name is taken for that module, and returns before
// SetupControlLibrary could replace the first font.
TEST(ModuleLifetime, SecondRegistrationFailsAndLeavesTheControlLibrary) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  HFONT first = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  HFONT second = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  ASSERT_EQ(RegisterFxDialogClass(self, first), 1);
  EXPECT_EQ(controlLibrarySettings.libraryFont, first);
  EXPECT_EQ(controlLibrarySettings.resourceModule, self);
  EXPECT_FALSE(controlLibrarySettings.chiseledFrame);
  EXPECT_EQ(RegisterFxDialogClass(self, second), 0);
  EXPECT_EQ(controlLibrarySettings.libraryFont, first);
  EXPECT_EQ(UnregisterFxDialogClass(self), 1);
  EXPECT_EQ(UnregisterFxDialogClass(self), 0);
}

// The exports stay valid in TearDown because the module member is released only when the fixture
// is destroyed, after it.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(module.handle, nullptr);
    registerServer = module.Get<RegisterProc>("DllRegisterServer");
    unregisterServer = module.Get<RegisterProc>("DllUnregisterServer");
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    // Clears what an earlier registration left, so that the counts and absences checked later come
    // from the test itself.
    unregisterServer();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so the pointer may still be null.
    if (unregisterServer) unregisterServer();
  }
  void ExpectTheFourValues() {
    const std::string path = ModulePath(module.handle);
    std::string text;
    // The category key uses the whole category path as the value's name; the effect's name is the
    // part after '>', here "Crazel".
    ASSERT_TRUE(ReadText(kCategoryKey, "Texture>Crazel", &text));
    EXPECT_EQ(text, path);
    ASSERT_TRUE(ReadText(kEffectKey, "Catagory", &text));
    EXPECT_EQ(text, "Texture");
    ASSERT_TRUE(ReadText(kEffectKey, "Name", &text));
    EXPECT_EQ(text, "Crazel");
    ASSERT_TRUE(ReadText(kEffectKey, "Path", &text));
    EXPECT_EQ(text, path);
    // Exact counts catch stray values that the reads by name would miss.
    EXPECT_EQ(ValueCount(kCategoryKey), 1u);
    EXPECT_EQ(ValueCount(kEffectKey), 3u);
  }
  Module module;
  RegisterProc registerServer = nullptr;
  RegisterProc unregisterServer = nullptr;
};

TEST_F(Registration, WritesExactlyTheFourValuesAgainAndAgain) {
  EXPECT_EQ(registerServer(), S_OK);
  ExpectTheFourValues();
  // The keys exist by now, so they are opened and their values overwritten; the counts must stay 1
  // and 3.
  EXPECT_EQ(registerServer(), S_OK);
  ExpectTheFourValues();
}

TEST_F(Registration, UnregisterRemovesWhatRegisterWrote) {
  // A value of someone else's in the effect key stays, and so does the key.
  ASSERT_EQ(registerServer(), S_OK);
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEffectKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegSetValueExA(key, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegCloseKey(key);
  // The category key is empty after its one value goes and is deleted; "Other" keeps the effect
  // key alive.
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(kCategoryKey));
  ASSERT_TRUE(KeyExists(kEffectKey));
  EXPECT_EQ(ValueCount(kEffectKey), 1u);
  std::string text;
  EXPECT_FALSE(ReadText(kEffectKey, "Path", &text));
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEffectKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  RegDeleteValueA(key, "Other");
  RegCloseKey(key);
  // Unregistering with its own values already gone still succeeds, and now removes the emptied
  // key.
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_FALSE(KeyExists(kEffectKey));
  EXPECT_TRUE(KeyExists("Software\\Tavrix\\Lumora\\10.0\\fx\\3.0"));  // only the keys it made go
}

TEST_F(Registration, ReportsFailureWhenTheRegistryRefusesTheWrites) {
  // HKEY_LOCAL_MACHINE played by a volatile key: the system refuses to make
  // the lasting keys of the registration under it.
  HKEY scratch;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\CrazelTests", 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &scratch, nullptr),
            ERROR_SUCCESS);
  // The override holds for the whole process, so the module's registry calls land in the scratch
  // key too.
  ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, scratch), ERROR_SUCCESS);
  const HRESULT result = registerServer();
  // Restored before the checks, so that the last one looks at the real branch.
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  EXPECT_EQ(result, SELFREG_E_CLASS);
  HKEY check;
  EXPECT_NE(RegOpenKeyExA(scratch, "Software", 0, KEY_READ, &check), ERROR_SUCCESS);
  RegCloseKey(scratch);
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\CrazelTests");
  // Nothing reached the real branch either.
  EXPECT_FALSE(KeyExists(kEffectKey));
}

TEST(RegistrationPath, APathTooLongForItsBufferIsAFailure) {
  // A copy of the module in a folder whose path passes 260 characters (wide
  // calls: the ANSI ones stop at that length).
  wchar_t here[MAX_PATH];
  std::wstring folder(here, GetModuleFileNameW(nullptr, here, MAX_PATH));
  folder = folder.substr(0, folder.find_last_of(L'\\'));
  // The prefix lets wide file calls go past MAX_PATH.
  std::wstring deep = L"\\\\?\\" + folder;
  // Each pass adds 25 characters: a start of 60 ends at 310 after ten. The result of
  // CreateDirectoryW is not checked, since the folder may exist from an earlier run; a real
  // failure shows up in the copy.
  while (deep.size() < 300) {
    deep += L"\\crazel-long-path-segment";
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  const std::wstring copy = deep + L"\\crazel.dll";
  ASSERT_TRUE(CopyFileW((folder + L"\\crazel.dll").c_str(), copy.c_str(), FALSE)) << GetLastError();
  HMODULE handle = LoadLibraryW(copy.c_str());
  if (!handle) {
    DeleteFileW(copy.c_str());
    GTEST_SKIP() << "the system cannot load a module from a path this long";
  }
  char path[1024];
  // Makes sure the path really overflows the module's 260-character buffer, where the length check
  // then refuses it before any key is created.
  ASSERT_GE(GetModuleFileNameA(handle, path, sizeof path), 260u);
  auto registerServer = reinterpret_cast<RegisterProc>(reinterpret_cast<void*>(GetProcAddress(handle, "DllRegisterServer")));
  ASSERT_NE(registerServer, nullptr);
  EXPECT_EQ(registerServer(), SELFREG_E_CLASS);
  EXPECT_FALSE(KeyExists(kEffectKey));  // never a truncated path in the registry
  FreeLibrary(handle);
  DeleteFileW(copy.c_str());
}

TEST(Exports, QueryAndEffectRecord) {
  Module module;
  ASSERT_NE(module.handle, nullptr);
  auto query = module.Get<QueryProc>("FXQuery");
  auto beginEffect = module.Get<BeginEffectProc>("FXBeginEffect");
  auto endEffect = module.Get<EndEffectProc>("FXEndEffect");
  auto getParms = module.Get<GetParmsProc>("FXGetParms");
  ASSERT_TRUE(query && beginEffect && endEffect && getParms);

  int answer = -1;
  FXQueryBlock block{1, "0 3.5"};
  // The return value says whether the query is known, the answer whether the spacing, the second
  // token, is in range: 3.5 is, 100.5 is not.
  EXPECT_EQ(query(2, &block, &answer), 1);
  EXPECT_EQ(answer, 1);
  block.paramString = "0 100.5";
  EXPECT_EQ(query(2, &block, &answer), 1);
  EXPECT_EQ(answer, 0);
  answer = 7;
  // An unknown query returns 0 and must leave the answer as it was.
  EXPECT_EQ(query(1, &block, &answer), 0);
  EXPECT_EQ(answer, 7);

  FXEffectContext context{};
  context.resolution = 72;
  EXPECT_EQ(beginEffect(&context, "4 0.208 6 9 99"), 1);
  ASSERT_NE(context.parms, nullptr);
  EXPECT_EQ(GlobalSize(GlobalHandle(context.parms)), 32u);
  // The record holds the direction as 210 plus the text's number: 4 becomes 214, and 210 is
  // written back as 0 below.
  EXPECT_EQ(context.parms->direction, 214);
  // Begins again without an end; null text fills in the defaults, among them a spacing of 15.
  EXPECT_EQ(beginEffect(&context, nullptr), 1);
  EXPECT_EQ(context.parms->crackSpacing, 15);
  EXPECT_EQ(endEffect(&context), 1);
  EXPECT_EQ(context.parms, nullptr);
  EXPECT_EQ(endEffect(&context), 1);

  FXParmsContext session{};
  session.resolution = 1200;
  EXPECT_EQ(getParms(&session), nullptr);
  FXParms record{210, 15, 6, 9, -5};
  // The record is on the stack, so this session must not go to FXEndParms, which would free it.
  session.parms = &record;
  char* text = getParms(&session);
  ASSERT_NE(text, nullptr);
  // The spacing is divided by the resolution and rounded to three decimals: 15 / 1200 = 0.0125
  // becomes 0.013.
  EXPECT_STREQ(text, "0 0.013 6 9 -5");
  EXPECT_EQ(GlobalSize(GlobalHandle(text)), 272u);
  // The text is a locked global block that the caller has to unlock and free.
  GlobalUnlock(GlobalHandle(text));
  GlobalFree(GlobalHandle(text));
}

}  // namespace
