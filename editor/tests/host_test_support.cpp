/*
 * Gives the tests two ways to get an effect's result: running the built host program as a child
 * process, or calling the loaded module's entry points directly on an image in memory. Both direct
 * variants go through RunDirect and differ in the progress function they pass; the stopping one
 * counts calls in two file-level variables that are reset before the run. Child runs build a
 * command line, drain both output pipes and then collect the exit code. The remaining functions
 * find the built programs relative to the running test and produce inputs fixed by their
 * arguments: a pattern image, a BMP and a CMYK TIFF.
 */
#include "editor/tests/host_test_support.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <thread>

namespace {

// Accepts either separator and drops it, so callers add their own: "C:\b\t.exe" gives "C:\b". A
// bare file name gives ".", the current folder.
std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Reads until ReadFile fails or delivers nothing, which on a pipe happens once the last write
// handle is closed. The caller must therefore close its own write end first, or this never
// returns.
std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

int progressStop(int, int, int) { return 0; }

// The progress callback receives three ints and no user pointer, so the limit and the count live
// here. Two stopping runs must not overlap.
int stopAtCall = 0;
int callsSoFar = 0;
// With stopAtCall 3, calls one and two answer 0, and the third and later ones answer 1. A limit of
// 1 or less stops at the first call.
int progressStopAt(int, int, int) { return ++callsSoFar >= stopAtCall ? 1 : 0; }

// The result starts as a copy of the source, so pixels the module does not write keep their source
// values. False means that the copy failed or that the module's begin or apply refused; in the
// second case the result still holds a frame for the caller to free.
bool RunDirect(const EffectModule& module, const char* parms, const HostImage& source, HostRect rect, int resolution,
               FXProgressProc progress, HostImage* result) {
  if (!CopyImage(source, result)) return false;
  // One row of pixels for the module to work in. The context is given its raw pointer, so the
  // vector has to outlive endEffect.
  std::vector<uint8_t> line(static_cast<size_t>(source.width) * source.bytesPerPixel);
  FXEffectContext context =
      EffectContextFor(source.frame, result->frame, rect, source.bytesPerPixel, line.data(), resolution, progress);
  // A refused begin skips apply, but endEffect below runs in both cases.
  bool done = module.beginEffect(&context, parms) && module.applyEffect(&context);
  module.endEffect(&context);
  return done;
}

}  // namespace

std::string TestBinDir() {
  char path[MAX_PATH];
  // A null module handle asks for the running executable, so the answer does not depend on the
  // current folder.
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  return ParentFolder(std::string(path, length));
}

std::string ModulePath() { return TestBinDir() + "\\crazel.dll"; }

// The host lies one folder above the tests: a test in C:\b\tests looks for C:\b\crazelhost.exe.
std::string HostProgramPath() { return ParentFolder(TestBinDir()) + "\\crazelhost.exe"; }

std::wstring TempFolder() {
  // Filled on the first call and returned unchanged afterwards, so files written by one test can
  // be found by later calls in the same process.
  static std::wstring folder;
  if (folder.empty()) {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    wchar_t name[MAX_PATH];
    // GetTempPathW ends its answer with a backslash, so the format adds none. The process id keeps
    // test programs that run at the same time apart.
    std::swprintf(name, MAX_PATH, L"%lscrazelhost-test-%lu", base, static_cast<unsigned long>(GetCurrentProcessId()));
    CreateDirectoryW(name, nullptr);
    folder = name;
  }
  return folder;
}

std::wstring TempFile(const wchar_t* name) { return TempFolder() + L"\\" + name; }

// Adds the quotes without escaping anything, so the text must not contain a quotation mark itself.
std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Blocks until the child has ended. If it cannot be started, exitCode keeps its initial -1 and err
// says so, which no expected status in the tests matches.
ProcessResult RunHost(const std::wstring& arguments) {
  ProcessResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  CreatePipe(&outRead, &outWrite, &inherit, 0);
  CreatePipe(&errRead, &errWrite, &inherit, 0);
  // Both ends of each pipe were created inheritable; the read ends belong to this process alone
  // and are taken out of the inheritance.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring command = Quoted(WideFromAnsi(HostProgramPath())) + L" " + arguments;
  // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // The child has its own copies by now. While these stay open the pipes never report their end,
  // and ReadAll would wait forever.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (started) {
    // Both pipes are drained at once. Reading them in turn could deadlock: the child blocks on a
    // full error pipe while this side waits for its output to end.
    std::thread errReader([&] { result.err = ReadAll(errRead); });
    result.out = ReadAll(outRead);
    errReader.join();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    result.err = "CreateProcess failed";
  }
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

// The picture depends on nothing but the arguments, so a test can build it again and get the same
// bytes. On success the caller owns the frame and frees it.
bool MakePatternImage(int width, int height, int bytesPerPixel, bool withAlpha, HostImage* image) {
  if (!CreateImage(image, width, height, bytesPerPixel)) return false;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = ImageRow(*image, y);
    for (int x = 0; x < width; ++x) {
      // A disc, stripes and gradients: contours in every direction.
      int dx = x - width / 2, dy = y - height / 3;
      bool disc = dx * dx + dy * dy < (width / 4) * (width / 4);
      bool stripe = ((x + 2 * y) / 7) % 3 == 0;
      for (int c = 0; c < bytesPerPixel; ++c) {
        // For width 97, x 10, y 2 and channel 1: 2550 / 97 = 26, plus 60, plus 12, gives 98. The
        // channel enters twice, so the channels differ from each other.
        int value = (x * 255 / width + c * 60 + y * (c + 1) * 3) % 256;
        // Maps 0..255 to 255..128; a stripe then divides by three, so the value still fits a byte.
        if (disc) value = 255 - value / 2;
        if (stripe) value = value / 3;
        row[x * bytesPerPixel + c] = static_cast<unsigned char>(value);
      }
    }
  }
  if (withAlpha) {
    image->alpha.resize(static_cast<size_t>(width) * height);
    // Alpha is a separate plane of one byte per pixel. As 37 is odd, 256 consecutive entries are
    // all different.
    for (size_t i = 0; i < image->alpha.size(); ++i) image->alpha[i] = static_cast<uint8_t>((i * 37) % 256);
  }
  return true;
}

bool ApplyWithModule(const EffectModule& module, const char* parms, const HostImage& source, HostRect rect,
                     int resolution, HostImage* result) {
  return RunDirect(module, parms, source, rect, resolution, progressStop, result);
}

bool ApplyWithModuleStoppingAt(const EffectModule& module, const char* parms, const HostImage& source, HostRect rect,
                               int resolution, int stopAt, HostImage* result) {
  stopAtCall = stopAt;
  callsSoFar = 0;
  return RunDirect(module, parms, source, rect, resolution, progressStopAt, result);
}

bool WriteBmpWithoutResolution(const std::wstring& path, int width, int height) {
  // BMP rows are padded to a multiple of four bytes: width 5 needs 15 bytes and gets 16.
  int rowBytes = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  // Zeroed first, so both pixels-per-metre fields stay 0, which is how the file comes to state no
  // resolution.
  BITMAPINFOHEADER info = {};
  file.bfType = 0x4d42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + rowBytes * height;
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  std::fwrite(&file, sizeof file, 1, out);
  std::fwrite(&info, sizeof info, 1, out);
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes), 0x80);
  for (int y = 0; y < height; ++y) std::fwrite(row.data(), 1, row.size(), out);
  std::fclose(out);
  return true;
}

bool WriteCmykTiff(const std::wstring& path, int width, int height, const std::vector<uint8_t>& pixels,
                   int resolution) {
  // Little-endian baseline TIFF: header, one directory, then the values that
  // do not fit in an entry, then the pixels.
  std::vector<uint8_t> file;
  auto put16 = [&](uint32_t v) {
    file.push_back(static_cast<uint8_t>(v));
    file.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xffff);
    put16(v >> 16);
  };
  // Has to equal the number of entry calls below, because the offsets are computed from it. TIFF
  // also wants the entries in ascending tag order.
  const int kEntries = 13;
  const uint32_t directory = 8;
  // Header 8, count 2, 13 entries of 12 bytes and the 4-byte end link: 170. The sample sizes then
  // start at 170, the resolutions at 178 and 186, the pixels at 194.
  const uint32_t extra = directory + 2 + kEntries * 12 + 4;
  const uint32_t bitsOffset = extra, xresOffset = extra + 8, yresOffset = extra + 16, dataOffset = extra + 24;
  const uint32_t dataBytes = static_cast<uint32_t>(width) * height * 4;
  file.assign({'I', 'I', 42, 0});
  put32(directory);
  put16(kEntries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(tag);
    put16(type);
    put32(count);
    // A single 16-bit value sits in the first two bytes of the value field. Four of them need 8
    // bytes, so BitsPerSample stores an offset instead.
    if (type == 3 && count == 1) {
      put16(value);
      put16(0);
    } else {
      put32(value);
    }
  };
  entry(256, 4, 1, static_cast<uint32_t>(width));   // ImageWidth
  entry(257, 4, 1, static_cast<uint32_t>(height));  // ImageLength
  entry(258, 3, 4, bitsOffset);                     // BitsPerSample 8,8,8,8
  entry(259, 3, 1, 1);                              // no compression
  entry(262, 3, 1, 5);                              // separated (CMYK)
  entry(273, 4, 1, dataOffset);                     // StripOffsets
  entry(277, 3, 1, 4);                              // SamplesPerPixel
  entry(278, 4, 1, static_cast<uint32_t>(height));  // RowsPerStrip
  entry(279, 4, 1, dataBytes);                      // StripByteCounts
  entry(282, 5, 1, xresOffset);                     // XResolution
  entry(283, 5, 1, yresOffset);                     // YResolution
  entry(284, 3, 1, 1);                              // PlanarConfiguration: chunky
  entry(296, 3, 1, 2);                              // ResolutionUnit: inch
  // A next-directory offset of zero ends the list. What follows must be written in the order and
  // sizes the offsets above assume.
  put32(0);
  for (int i = 0; i < 4; ++i) put16(8);
  // A TIFF rational is a numerator and a denominator, so 300 is stored as 300 / 1.
  put32(static_cast<uint32_t>(resolution));
  put32(1);
  put32(static_cast<uint32_t>(resolution));
  put32(1);
  // The directory already promised width * height * 4 bytes, so the caller must pass exactly that
  // many.
  file.insert(file.end(), pixels.begin(), pixels.end());
  FILE* out = _wfopen(path.c_str(), L"wb");
  if (!out) return false;
  bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closing comes first in the expression, so the file is closed after a short write too, and an
  // error while flushing also counts as failure.
  return std::fclose(out) == 0 && written;
}
