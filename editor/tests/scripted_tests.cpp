// crazelhost.exe in scripted mode, run as a child process: results equal the
// module's own for the same frame and string; errors give their status and
// one line; effects are found through the registry.
#include <gtest/gtest.h>
#include <zlib.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/tests/host_test_support.h"

namespace {

// Each registered module is a numbered subkey of this key, with the module's file in its "Path"
// value.
const std::string kEffectKey = std::string(kEffectBranch) + "Effect";

std::wstring W(const std::string& text) { return WideFromAnsi(text); }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Takes the numbered subkeys along. The result is ignored because the key may already be absent.
// The key is shared by the whole machine, so two runs of these tests must not overlap.
void DeleteEffectBranch() { RegDeleteTreeA(HKEY_LOCAL_MACHINE, kEffectKey.c_str()); }

// Writes a registration directly instead of through /register, so a test can name a file that does
// not exist. An existing number gets its path replaced. A failed ASSERT here leaves this helper
// but not the calling test.
void SetEffectPath(const char* number, const std::string& path) {
  HKEY key;
  std::string name = kEffectKey + "\\" + number;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, name.c_str(), &key));
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
}

// The module is loaded once into the test process, to compute expected results, while the registry
// is set up anew before each test, for the child processes. Tests may therefore damage the
// registration freely, but must leave the shared module loaded.
class Scripted : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The image functions used by the tests rely on COM, which has to be initialised on the
    // calling thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string error;
    ASSERT_TRUE(LoadEffectModule(ModulePath(), &module, &error)) << error;
  }
  static void TearDownTestSuite() { UnloadEffectModule(&module); }
  // A fatal failure in here makes googletest skip the test body, so a test does not run against a
  // half-made registration.
  void SetUp() override { RegisterModule(); }

  // Deletes first, so entries another test added, such as 50 to 52, cannot show up in this one.
  // Registering goes through the real command, which makes each test depend on /register working.
  static void RegisterModule() {
    DeleteEffectBranch();
    ProcessResult registered = RunHost(L"/register " + Quoted(W(ModulePath())));
    ASSERT_EQ(0, registered.exitCode) << registered.err;
  }

  static EffectModule module;
};
EffectModule Scripted::module;

TEST_F(Scripted, RegisterWritesTheBranchTheHostReads) {
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kEffectKey + "\\49").c_str(), 0, KEY_READ, &key));
  // Starts empty, so that a failed query leaves a proper string for the comparison below.
  char path[MAX_PATH] = "";
  DWORD size = sizeof path;
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size));
  RegCloseKey(key);
  // Windows file names ignore case, so a path that differs in case alone still passes.
  EXPECT_EQ(0, lstrcmpiA(path, ModulePath().c_str())) << path;

  std::vector<std::string> problems;
  std::vector<EffectModule> found = DiscoverEffectModules(&problems);
  // Exactly one: the number 49 that /register wrote, with nothing left from before SetUp cleared
  // the branch.
  ASSERT_EQ(1u, found.size());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ("Crazel", found[0].name);
  EXPECT_EQ("Texture", found[0].category);
  // The modules found are loaded ones owned by the caller, separate from the fixture's own, and
  // have to be unloaded here.
  for (EffectModule& m : found) UnloadEffectModule(&m);
}

// Bad registrations: each is reported in one message, skipped, and a good
// module beside it is still found.
TEST_F(Scripted, DiscoveryReportsAndSkipsBadModules) {
  // Two paths name no file at all; the middle one is a real DLL that is not an effect module, so
  // it gets past the file check and fails on its exports.
  struct Case {
    const char* number;
    std::string path;
    const char* expected;
  } cases[] = {
      {"50", TestBinDir() + "\\no-such-module.dll", "module file is missing"},
      {"51", TestBinDir() + "\\hostframe.dll", "lacks the export FXQuery"},
      {"52", HostProgramPath() + ".notadll", "module file is missing"},
  };
  // These join the good entry 49 from SetUp, so discovery meets four registrations and should
  // return one module and three problems.
  for (const Case& c : cases) SetEffectPath(c.number, c.path);
  std::vector<std::string> problems;
  std::vector<EffectModule> found = DiscoverEffectModules(&problems);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("Crazel", found[0].name);
  for (EffectModule& m : found) UnloadEffectModule(&m);
  ASSERT_EQ(3u, problems.size());
  for (const Case& c : cases) {
    // Path and reason must stand in the same message. The order of the messages is left open.
    bool reported = false;
    for (const std::string& problem : problems) {
      reported |= problem.find(c.path) != std::string::npos && problem.find(c.expected) != std::string::npos;
    }
    EXPECT_TRUE(reported) << c.path;
  }

  // The same on standard error of scripted mode, which still works.
  HostImage image;
  ASSERT_TRUE(MakePatternImage(8, 8, 1, false, &image));
  std::string error;
  ASSERT_TRUE(SaveImageFile(TempFile(L"skip-in.png"), image, &error)) << error;
  FreeImage(&image);
  ProcessResult run = RunHost(L"/apply \"2 0.2 5 5 1\" " + Quoted(TempFile(L"skip-in.png")) + L" " +
                              Quoted(TempFile(L"skip-out.png")));
  // The broken entries are reported on standard error, yet the status stays 0 because the module
  // that the string selects was found.
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("no-such-module.dll")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("lacks the export")) << run.err;
}

TEST_F(Scripted, MissingBranchOrModuleIsAFileErrorWithAMessage) {
  HostImage image;
  ASSERT_TRUE(MakePatternImage(8, 8, 3, false, &image));
  std::string error;
  ASSERT_TRUE(SaveImageFile(TempFile(L"branch-in.png"), image, &error)) << error;
  FreeImage(&image);
  std::wstring files = Quoted(TempFile(L"branch-in.png")) + L" " + Quoted(TempFile(L"branch-out.png"));

  // Undoes the registration that SetUp made, so the child finds no branch at all.
  DeleteEffectBranch();
  ProcessResult run = RunHost(L"/apply \"2 0.2 5 5 1\" " + files);
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("no effects are registered")) << run.err;
  EXPECT_FALSE(FileExists(TempFile(L"branch-out.png")));

  // Creates the branch again with a single entry whose file is absent, which has to give a
  // different message from the missing branch.
  SetEffectPath("49", TestBinDir() + "\\gone.dll");
  run = RunHost(L"/query \"2 0.2 5 5 1\"");
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("gone.dll: the module file is missing")) << run.err;

  run = RunHost(L"/register " + Quoted(W(TestBinDir() + "\\gone.dll")));
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("missing")) << run.err;
  // The file exists here, so the refusal comes from the export that registering needs, not the
  // FXQuery that discovery asks for.
  run = RunHost(L"/register " + Quoted(W(TestBinDir() + "\\hostframe.dll")));
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("lacks the export DllRegisterServer")) << run.err;
}

// The output file's pixels equal FXApplyEffect's on the same frame.
// The tEXt chunks of a PNG file in order, as "keyword=text"; a chunk whose
// CRC fails is listed as "damaged", one after a chunk other than IHDR or
// tEXt as "late".
std::vector<std::string> PngTextChunks(const std::wstring& path) {
  std::vector<std::string> texts;
  FILE* file = _wfopen(path.c_str(), L"rb");
  // An unreadable file gives the same empty list as a PNG without text, so a caller expecting no
  // text should know that the file exists.
  if (!file) return texts;
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  bool afterOther = false;
  // Chunks start after the 8-byte signature. Each has 4 bytes of length, 4 of type, the data and 4
  // of CRC, so 12 bytes is the smallest one. IHDR with its 13 data bytes moves the position from 8
  // to 33.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    // PNG numbers are big-endian. The top byte is widened to unsigned first, since shifting a
    // value of 128 or more by 24 would not fit an int.
    const uint32_t length = (uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    // The loop condition guarantees 12 bytes here, so the subtraction cannot wrap. A length
    // running past the end stops the walk and keeps the texts found so far.
    if (length > bytes.size() - at - 12) break;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* stored = type + 4 + length;
    const uint32_t crc = (uint32_t(stored[0]) << 24) | (stored[1] << 16) | (stored[2] << 8) | stored[3];
    if (std::memcmp(type, "tEXt", 4) == 0) {
      std::string text(reinterpret_cast<const char*>(type + 4), length);
      // A tEXt chunk separates keyword and text with a zero byte. The first one becomes "=", which
      // gives the form the callers compare.
      const size_t nul = text.find('\0');
      if (nul != std::string::npos) text[nul] = '=';
      // The CRC covers type and data but not the length field, hence 4 + length. Damage is
      // reported ahead of lateness when both apply.
      texts.push_back(crc != crc32(0, type, 4 + length) ? "damaged" : afterOther ? "late" : text);
    } else if (std::memcmp(type, "IHDR", 4) != 0) {
      // Stays set for the rest of the file, so any later tEXt chunk counts as late.
      afterOther = true;
    }
    at += 12 + length;
  }
  return texts;
}

TEST_F(Scripted, ApplyGivesTheModulesBytes) {
  struct Case {
    const wchar_t* name;
    int bytesPerPixel;
    bool alpha;
    const char* parms;
    const wchar_t* extraArguments;
    // The edges are inclusive while /rect takes a size: 13,9,40,31 becomes right 13 + 40 - 1 = 52
    // and bottom 9 + 31 - 1 = 39.
    HostRect rect;  // right < 0: the whole image
    // The resolution the direct call uses. The cases without /resolution expect 72 from the host,
    // the res.png case passes 300 on both sides.
    int resolution;
  } cases[] = {
      {L"grey.png", 1, false, "2 0.208 6 9 12345", L"", {0, 0, -1, -1}, 72},
      {L"rgb.png", 3, false, "0 0.1 10 4 -77", L"", {0, 0, -1, -1}, 72},
      {L"rgba.png", 3, true, "5 0.3 3 10 99", L"", {0, 0, -1, -1}, 72},
      {L"rect.png", 3, false, "7 0.2 8 7 4242", L"/rect 13,9,40,31", {13, 9, 52, 39}, 72},
      {L"res.png", 1, false, "4 0.05 6 9 5", L"/resolution 300", {0, 0, -1, -1}, 300},
      {L"rgb.bmp", 3, false, "3 0.15 7 8 2024", L"/rect 0,0,97,1", {0, 0, 96, 0}, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiFromWide(c.name));
    HostImage source;
    // An odd size: a 24-bit BMP row of 97 pixels has 291 bytes and needs one byte of padding, so
    // mistakes in row length would show.
    ASSERT_TRUE(MakePatternImage(97, 61, c.bytesPerPixel, c.alpha, &source));
    std::wstring input = TempFile((std::wstring(L"in-") + c.name).c_str());
    std::wstring output = TempFile((std::wstring(L"out-") + c.name).c_str());
    std::string error;
    ASSERT_TRUE(SaveImageFile(input, source, &error)) << error;
    ProcessResult run = RunHost(L"/apply " + Quoted(W(c.parms)) + L" " + c.extraArguments + L" " + Quoted(input) +
                                L" " + Quoted(output));
    ASSERT_EQ(0, run.exitCode) << run.err;

    // The whole-image marker can be resolved only now, when the source and its size exist.
    HostRect rect = c.rect.right < 0 ? WholeImage(source) : c.rect;
    HostImage expected;
    // Computed from the image in memory, while the child works from the saved file. Equality
    // therefore also depends on both file formats being lossless.
    ASSERT_TRUE(ApplyWithModule(module, c.parms, source, rect, c.resolution, &expected));
    HostImage written;
    ASSERT_TRUE(LoadImageFile(output, &written, &error)) << error;
    EXPECT_EQ(c.bytesPerPixel, written.bytesPerPixel);
    EXPECT_TRUE(SameImagePixels(expected, written));
    // The effect runs on the frame alone, so the alpha plane has to come through the host
    // unchanged.
    if (c.alpha) {
      EXPECT_EQ(source.alpha, written.alpha);
    }
    // The effect changed something, so equality says something.
    EXPECT_FALSE(SameImagePixels(source, written));
    // A PNG carries its recipe right after IHDR, as the tool writes it; the
    // input, a file made by no effect, carries none.
    if (output.size() > 4 && output.compare(output.size() - 4, 4, L".png") == 0) {
      const std::vector<std::string> expectedTexts = {std::string("Crazel parameters=") + c.parms, "Crazel scale=1",
                                                      "Crazel resolution=" + std::to_string(c.resolution)};
      // Comparing the whole list fixes the order and number of chunks as well, and a "damaged" or
      // "late" entry fails it.
      EXPECT_EQ(expectedTexts, PngTextChunks(output));
      EXPECT_TRUE(PngTextChunks(input).empty());
    }
    FreeImage(&source);
    FreeImage(&expected);
    FreeImage(&written);
  }
}

TEST_F(Scripted, ErrorsGiveTheirStatusAndTouchNoFile) {
  HostImage image;
  ASSERT_TRUE(MakePatternImage(20, 10, 3, false, &image));
  std::wstring input = TempFile(L"errors-in.png");
  std::string error;
  ASSERT_TRUE(SaveImageFile(input, image, &error)) << error;
  FreeImage(&image);
  FILE* notImage = _wfopen(TempFile(L"not-an-image.png").c_str(), L"wb");
  ASSERT_TRUE(notImage);
  std::fputs("this is text", notImage);
  std::fclose(notImage);
  // The first half of a real PNG.
  FILE* whole = _wfopen(input.c_str(), L"rb");
  ASSERT_TRUE(whole);
  // Far more than this file needs: 20 x 10 pixels of 3 bytes are 600 bytes of raw data. The vector
  // is then cut to what was really read.
  std::vector<char> bytes(100000);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), whole));
  std::fclose(whole);
  FILE* truncated = _wfopen(TempFile(L"truncated.png").c_str(), L"wb");
  ASSERT_TRUE(truncated);
  // The half keeps the PNG signature, so the file is recognised as an image and fails later than
  // the plain text one does.
  std::fwrite(bytes.data(), 1, bytes.size() / 2, truncated);
  std::fclose(truncated);
  std::wstring output = TempFile(L"errors-out.png");
  std::wstring files = Quoted(input) + L" " + Quoted(output);

  // Status 2 stands for a command line that is wrong in itself or for the image, 1 for a file that
  // cannot be read or written. The rectangle 10,5,11,1 misses by one column, as 10 + 11 = 21
  // exceeds 20. In the bare /resolution case the input path is taken as the number.
  struct Case {
    std::wstring arguments;
    int status;
    // A part of the expected line. For the truncated file it stops after the name, leaving the
    // decoder's reason open.
    const char* message;
  } cases[] = {
      {L"/apply", 2, "needs a parameter string"},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(input), 2, "exactly one input and one output"},
      {L"/apply \"1 0.2 5 5 5\" /rect 1,2,3 " + files, 2, "not X,Y,W,H"},
      {L"/apply \"1 0.2 5 5 5\" /rect 1,2,0,4 " + files, 2, "not X,Y,W,H"},
      {L"/apply \"1 0.2 5 5 5\" /rect 10,5,11,1 " + files, 2, "does not lie inside the 20x10 image"},
      {L"/apply \"1 0.2 5 5 5\" /resolution " + files, 2, "not a whole number"},
      {L"/apply \"1 0.2 5 5 5\" /resolution -3 " + files, 2, "not a whole number"},
      {L"/query", 2, "needs a parameter string"},
      {L"/register", 2, "exactly one module path"},
      {L"/aply \"1 0.2 5 5 5\" " + files, 2, "unknown command /aply, did you mean /apply?"},
      {L"/Apply \"1 0.2 5 5 5\" " + files, 2, "unknown command /Apply, did you mean /apply?"},
      {L"/apply \"1 0.2 5 5 5\" /resolutoin 300 " + files, 2, "unknown option /resolutoin, did you mean /resolution?"},
      {L"/apply \"1 0.2 5 5 5\" " + files + L" /rec", 2, "unknown option /rec, did you mean /rect?"},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(TempFile(L"missing.png")) + L" " + Quoted(output), 1, "no such file"},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(TempFile(L"not-an-image.png")) + L" " + Quoted(output), 1,
       "not an image"},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(TempFile(L"truncated.png")) + L" " + Quoted(output), 1,
       "truncated.png: "},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(input) + L" " + Quoted(TempFile(L"errors-out.gif")), 1,
       "unknown image type"},
      {L"/apply \"1 0.2 5 5 5\" " + Quoted(input) + L" " + Quoted(TempFile(L"no-folder\\out.png")), 1,
       "cannot be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiFromWide(c.arguments));
    ProcessResult run = RunHost(c.arguments);
    EXPECT_EQ(c.status, run.exitCode) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
    // One line, named after the program, in words rather than result codes.
    EXPECT_EQ(0u, run.err.find("crazelhost: ")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("(0x")) << run.err;
    // The first line break must be the last character, which rules out a second line as well as a
    // missing end of line.
    EXPECT_EQ(run.err.size() - 1, run.err.find('\n')) << run.err;
    // The cases share this output name, so a file created by one of them would fail the later ones
    // too; the first failing trace is the one to look at.
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(TempFile(L"errors-out.gif")));
  }
}

TEST_F(Scripted, QueryPrintsTheModulesAnswers) {
  // The same string "2 0.01 6 9 1" is invalid at the default resolution and valid at 1000, which
  // shows that /resolution reaches the module.
  struct Case {
    const wchar_t* arguments;
    const char* expected;
  } cases[] = {
      {L"/query \"2 0.208 6 9 1\"", "query 2 (\"2 0.208 6 9 1\" at resolution 72): answer 1 (valid)"},
      {L"/query \"2 0.01 6 9 1\"", "answer 0 (invalid)"},
      {L"/query \"2 0.01 6 9 1\" /resolution 1000", "at resolution 1000): answer 1 (valid)"},
      {L"/query \"2 3.4\" /resolution 1", "answer 0 (invalid)"},
      {L"/query \"\"", "answer 0 (invalid)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiFromWide(c.arguments));
    ProcessResult run = RunHost(c.arguments);
    // An invalid parameter string is an answer, not an error, so the status is 0 in these cases
    // too.
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The answer to query 0 is printed ahead of any verdict on the string, so it is expected with
    // invalid strings as well.
    EXPECT_NE(std::string::npos, run.out.find("Crazel: query 0: answer 1")) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(c.expected)) << run.out;
  }
}

// The editor window opens the image named on the command line and closes.
TEST_F(Scripted, EditorWindowOpensTheImageAndQuits) {
  HostImage image;
  ASSERT_TRUE(MakePatternImage(120, 80, 3, false, &image));
  std::string error;
  std::wstring path = TempFile(L"window.png");
  ASSERT_TRUE(SaveImageFile(path, image, &error)) << error;
  FreeImage(&image);
  // No command is given, just a file, which makes the host open its window instead of running
  // scripted.
  std::wstring command = Quoted(W(HostProgramPath())) + L" " + Quoted(path);
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // RunHost cannot be used here: it waits for the child to end, and this child ends when the test
  // closes its window.
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  HWND window = nullptr;
  char title[512] = "";
  // Polls every 50 ms, at most 400 times, so for about 20 seconds. The title is the signal, since
  // the window can exist before the image is loaded. The window is looked up by class, so no other
  // editor should be open during the test.
  for (int i = 0; i < 400 && !std::strstr(title, "window.png"); ++i) {
    Sleep(50);
    window = FindWindowA(kHostWindowClass, nullptr);
    if (window) GetWindowTextA(window, title, sizeof title);
  }
  EXPECT_NE(nullptr, std::strstr(title, "window.png")) << title;
  // Posted rather than sent, so the test does not block on the window. The wait below gives the
  // process 20 seconds to finish.
  if (window) PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 20000));
  // A start value other than 0, so a failed query for the code cannot pass as success.
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  EXPECT_EQ(0u, code);
  // A process that is still running reports STILL_ACTIVE. It is ended here so that it does not
  // outlive the test.
  if (code == STILL_ACTIVE) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

// Image files: lossless formats give back the frame, JPEG the format and
// size; resolution is kept, and 72 when the file has none.
TEST(ImageFiles, RoundTripKeepsPixelsFormatAndResolution) {
  // These tests do not use the Scripted fixture and can be run by themselves, so they initialise
  // COM too. Doing it again on the same thread with the same mode does no harm.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Case {
    const wchar_t* name;
    int bytesPerPixel;
    bool alpha;
    // Zero marks the case whose resolution is not compared; its image is saved with 72.
    int resolution;
    bool lossless;
  } cases[] = {
      {L"g.png", 1, false, 72, true},   {L"c.png", 3, false, 300, true}, {L"a.png", 3, true, 96, true},
      {L"g.tif", 1, false, 150, true},  {L"c.tif", 3, false, 72, true},  {L"a.tif", 3, true, 200, true},
      {L"c.bmp", 3, false, 120, true},  {L"g.jpg", 1, false, 300, false}, {L"c.jpg", 3, false, 150, false},
      {L"k.jpg", 4, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(AnsiFromWide(c.name));
    HostImage image;
    ASSERT_TRUE(MakePatternImage(33, 17, c.bytesPerPixel, c.alpha, &image));
    image.resolution = c.resolution != 0 ? c.resolution : 72;
    std::string error;
    std::wstring path = TempFile(c.name);
    ASSERT_TRUE(SaveImageFile(path, image, &error)) << error;
    HostImage back;
    ASSERT_TRUE(LoadImageFile(path, &back, &error)) << error;
    EXPECT_EQ(33, back.width);
    EXPECT_EQ(17, back.height);
    EXPECT_EQ(c.bytesPerPixel, back.bytesPerPixel);
    // This encoder writes no resolution with CMYK JPEG.
    if (c.resolution != 0) {
      EXPECT_EQ(c.resolution, back.resolution);
    }
    // JPEG changes the pixel values, so for those files just the size, the format and the
    // resolution are checked.
    if (c.lossless) {
      EXPECT_TRUE(SameImagePixels(image, back));
    }
    FreeImage(&image);
    FreeImage(&back);
  }
  ASSERT_TRUE(WriteBmpWithoutResolution(TempFile(L"nores.bmp"), 5, 4));
  HostImage plain;
  std::string error;
  ASSERT_TRUE(LoadImageFile(TempFile(L"nores.bmp"), &plain, &error)) << error;
  EXPECT_EQ(72, plain.resolution);
  EXPECT_EQ(3, plain.bytesPerPixel);
  // The last byte of the last row: 5 pixels of 3 bytes end at index 14. The file is filled with
  // 0x80, so a wrongly skipped row or padding byte would not change the value, but unread pixels
  // would.
  EXPECT_EQ(0x80, ImageRow(plain, 3)[14]);
  FreeImage(&plain);
}

// CMYK TIFF is read as a 4-byte frame in C, M, Y, K order; the effect on it
// through the host's run equals the module's own, and /apply writes it as a
// CMYK JPEG (the TIFF encoder here has no CMYK).
TEST_F(Scripted, CmykTiffBecomesAFourByteFrame) {
  const int width = 41, height = 23;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // The second term shifts the sequence every 97 bytes, so neighbouring rows differ. Byte 100 is
  // 700 + 13 = 713, which leaves 201.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7 + i / 97 * 13) % 256);
  std::wstring input = TempFile(L"cmyk-in.tif");
  ASSERT_TRUE(WriteCmykTiff(input, width, height, pixels, 300));
  HostImage image;
  std::string error;
  ASSERT_TRUE(LoadImageFile(input, &image, &error)) << error;
  ASSERT_EQ(4, image.bytesPerPixel);
  EXPECT_EQ(300, image.resolution);
  // Row 5 begins at byte 4 * 41 * 5 = 820 of the tightly packed pixels. A swapped channel order,
  // inverted inks or a wrong row length would all show in its 164 bytes.
  EXPECT_EQ(0, std::memcmp(pixels.data() + 4 * width * 5, ImageRow(image, 5), 4 * width));

  const char* parms = "1 0.05 9 2 31337";
  HostImage expected, result;
  ASSERT_TRUE(ApplyWithModule(module, parms, image, WholeImage(image), 300, &expected));
  // The target starts as a copy of the source, as in ApplyWithModule, so both results agree on
  // pixels the module leaves alone.
  ASSERT_TRUE(CopyImage(image, &result));
  EXPECT_EQ(kRunDone, RunModuleEffect(module, parms, image.frame, result.frame, 4, 300, WholeImage(image), nullptr));
  EXPECT_TRUE(SameImagePixels(expected, result));
  // Guards the comparison above, which would also hold if neither run had changed anything.
  EXPECT_FALSE(SameImagePixels(image, result));

  std::wstring output = TempFile(L"cmyk-out.jpg");
  ProcessResult run = RunHost(L"/apply " + Quoted(W(parms)) + L" " + Quoted(input) + L" " + Quoted(output));
  ASSERT_EQ(0, run.exitCode) << run.err;
  HostImage written;
  ASSERT_TRUE(LoadImageFile(output, &written, &error)) << error;
  // The output is a JPEG, so its pixels cannot be compared with the expected ones; four bytes per
  // pixel show that it stayed CMYK.
  EXPECT_EQ(4, written.bytesPerPixel);
  EXPECT_EQ(width, written.width);
  FreeImage(&image);
  FreeImage(&expected);
  FreeImage(&result);
  FreeImage(&written);
}

// The names in a folder, "." and ".." left out.
std::vector<std::wstring> FolderNames(const std::wstring& folder) {
  // The order is whatever the file system gives, so callers that expect several names sort them. A
  // folder that cannot be searched gives an empty list.
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already delivered the first entry, so it is handled before the next one is
  // asked for.
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// A file that cannot be opened reads as empty, the same as one with no bytes.
std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  FILE* file = _wfopen(path.c_str(), L"rb");
  if (!file) return bytes;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// Replaces an existing file. Closing happens even after a short write, and its failure counts,
// because buffered bytes may reach the disk only then.
bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The folder lies inside this process's temporary folder. Tests that list its contents need a name
// no other test uses.
std::wstring NewFolder(const wchar_t* name) {
  std::wstring folder = TempFile(name);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// JPEG files go to libjpeg-turbo, never to WIC: a whole one loads at its
// size and the JFIF resolution; one cut short, or with bytes before a
// marker, is refused with libjpeg's words; a stop before the rows ends it.
TEST(ImageFiles, JpegThroughTheLibraryRefusesWhatTheToolRefuses) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HostImage image;
  ASSERT_TRUE(MakePatternImage(96, 40, 3, false, &image));
  image.resolution = 150;
  std::string error;
  const std::wstring path = TempFile(L"library.jpg");
  ASSERT_TRUE(SaveImageFile(path, image, &error)) << error;
  FreeImage(&image);
  std::vector<uint8_t> whole;
  ASSERT_TRUE(ReadWholeFile(path, &whole, &error)) << error;
  ASSERT_TRUE(LooksLikeJpeg(whole));

  HostImage loaded;
  ASSERT_TRUE(LoadImageFile(path, &loaded, &error)) << error;
  EXPECT_EQ(96, loaded.width);
  EXPECT_EQ(40, loaded.height);
  EXPECT_EQ(3, loaded.bytesPerPixel);
  EXPECT_EQ(150, loaded.resolution);
  FreeImage(&loaded);

  // Two thirds keep the headers and part of the scan, so decoding starts and runs out of data on
  // the way.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
  std::vector<uint8_t> garbled = whole;
  // Goes in after the two bytes of the start marker, so the data still begins like a JPEG. libjpeg
  // by itself merely warns about such stray bytes and reads on; the loader has to treat that as
  // damage.
  garbled.insert(garbled.begin() + 2, {0x00, 0x17});
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } refused[] = {{"cut short", cut}, {"bytes before a marker", garbled}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    std::string reason;
    // The same image object serves each call. It was freed above, and a refused load must leave
    // its frame null, so there is nothing to free afterwards.
    EXPECT_EQ(kJpegLoadFailed, LoadJpeg(c.bytes, &loaded, nullptr, &reason));
    EXPECT_NE(std::string::npos, reason.find("damaged JPEG data (")) << reason;
    EXPECT_EQ(nullptr, loaded.frame);
  }
  // Set before the call, so the load has to notice it without help from another thread. The file
  // is whole, which makes the stop the one reason not to succeed.
  const volatile LONG stop = 1;
  std::string reason;
  EXPECT_EQ(kJpegLoadStopped, LoadJpeg(whole, &loaded, &stop, &reason));
  EXPECT_EQ(nullptr, loaded.frame);
  const std::wstring missing = TempFile(L"no such file.jpg");
  // The vector still holds the good file's bytes here. A failed read has to clear them, so that a
  // caller cannot decode the previous file by mistake.
  EXPECT_FALSE(ReadWholeFile(missing, &whole, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(whole.empty());
  DeleteFileW(path.c_str());
}

TEST(ImageFiles, FailedSaveLeavesAnExistingFileAlone) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A folder of its own, so that the listing at the end can show a stray temporary file.
  std::wstring folder = NewFolder(L"keep");
  HostImage image;
  ASSERT_TRUE(MakePatternImage(9, 9, 3, false, &image));
  std::string error;
  std::wstring path = folder + L"\\keep.png";
  ASSERT_TRUE(SaveImageFile(path, image, &error)) << error;
  std::string before = ReadBytes(path);
  // Has no pixels, so saving it must fail, and that before the existing file is replaced.
  HostImage empty;
  EXPECT_FALSE(SaveImageFile(path, empty, &error));
  // A stop before the file is complete writes nothing.
  HostImage other;
  // One byte per pixel instead of three, so the stored bytes would differ if this image ever
  // reached the file.
  ASSERT_TRUE(MakePatternImage(9, 9, 1, false, &other));
  volatile LONG stop = 1;
  EXPECT_FALSE(SaveImageFile(path, other, &error, &stop));
  EXPECT_NE(std::string::npos, error.find("stopped")) << error;
  EXPECT_EQ(before, ReadBytes(path));
  // The exact listing shows that neither failed save left a temporary file beside the good one.
  EXPECT_EQ(std::vector<std::wstring>{L"keep.png"}, FolderNames(folder));
  FreeImage(&image);
  FreeImage(&other);
}

// The temporary file has a name of its own: a file that happens to be called
// like the output plus ".part" is not touched, and two runs writing the same
// output at the same time both succeed, leaving one complete result.
TEST_F(Scripted, TemporaryFilesAreUniqueAndLeaveNothingBehind) {
  std::wstring folder = NewFolder(L"unique");
  HostImage image;
  ASSERT_TRUE(MakePatternImage(300, 200, 3, false, &image));
  std::wstring input = TempFile(L"unique-in.png");
  std::string error;
  ASSERT_TRUE(SaveImageFile(input, image, &error)) << error;
  FreeImage(&image);
  std::wstring output = folder + L"\\out.png";
  const std::string unrelated = "not a temporary file of anyone's";
  // Placed where a temporary file named simply after the output would go; its text is compared
  // once the runs are over.
  ASSERT_TRUE(WriteBytes(output + L".part", unrelated));

  const char* parms = "2 0.208 6 9 5150";
  std::wstring command =
      Quoted(W(HostProgramPath())) + L" /apply " + Quoted(W(parms)) + L" " + Quoted(input) + L" " + Quoted(output);
  const int kRuns = 4;
  PROCESS_INFORMATION processes[kRuns] = {};
  // All runs are started before the first wait, which is what lets them overlap. RunHost would run
  // them one after another.
  for (PROCESS_INFORMATION& process : processes) {
    // CreateProcessW may change the buffer, so each start gets a new copy of the command.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
  }
  for (PROCESS_INFORMATION& process : processes) {
    // Allows two minutes per process. A timeout fails this check, and the exit code check after it
    // too, since a running process does not report 0.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  EXPECT_EQ(unrelated, ReadBytes(output + L".part"));
  std::vector<std::wstring> names = FolderNames(folder);
  std::sort(names.begin(), names.end());
  // The two names are the result and the unrelated file, so four runs have left no temporary file.
  // Sorting is needed because the listing has no fixed order.
  EXPECT_EQ((std::vector<std::wstring>{L"out.png", L"out.png.part"}), names);
  HostImage source, expected, written;
  // The runs used equal arguments, so it does not matter whose file was put in place last: a
  // complete one must match this single expected image.
  ASSERT_TRUE(LoadImageFile(input, &source, &error)) << error;
  ASSERT_TRUE(ApplyWithModule(module, parms, source, WholeImage(source), source.resolution, &expected));
  ASSERT_TRUE(LoadImageFile(output, &written, &error)) << error;
  EXPECT_TRUE(SameImagePixels(expected, written));
  FreeImage(&source);
  FreeImage(&expected);
  FreeImage(&written);
}

}  // namespace
