// Shared by the crazel tests: running the tool, making small images with
// libvips, decoding results, and the module's own result for a frame.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <vips/vips8>

#include "hostframe/hostframe.h"

struct ToolResult {
  int status;  // exit status, or 128 + signal
  bool signalled;  // ended by a signal, not by exit
  std::string out;
  std::string err;
};

// The crazel binary under test, CRAZEL_TOOL; throws (failing the test at
// once, with the reason) when that is unset or not an executable file.
// Every runner below checks it before it starts the tool.
const char* ToolPath();
// Runs the crazel binary (CRAZEL_TOOL) with `args`; standard error is not
// a terminal.
ToolResult RunTool(const std::vector<std::string>& args);
// Runs it with standard input from `stdinPath` and standard output on
// `stdoutPath` ("/dev/full"), or closed when that is none; `out` stays empty.
ToolResult RunToolWithStreams(const std::vector<std::string>& args, const char* stdinPath, const char* stdoutPath);
// Runs it with all three standard streams on a pseudo-terminal; `out`
// holds everything it wrote there.
ToolResult RunToolOnTerminal(const std::vector<std::string>& args);
// Runs it as another user with that user's rights only (for what root's
// rights would hide); standard input is empty.
ToolResult RunToolAsUser(const std::vector<std::string>& args, uid_t user, gid_t group);
// Starts it without waiting; its output goes to files in `folder`.
pid_t StartTool(const std::vector<std::string>& args, const std::string& folder);
ToolResult WaitTool(pid_t pid, const std::string& folder);
// The same with standard input read from `inputPath` (a pipe's /dev/fd/N).
pid_t StartToolReading(const std::vector<std::string>& args, const std::string& folder, const std::string& inputPath);
// Runs it with standard input read from `inputPath`; `out` holds all it
// wrote to standard output.
ToolResult RunToolWithStdin(const std::vector<std::string>& args, const std::string& inputPath);

// A fresh empty folder for one test, removed by the fixture.
std::string MakeTempFolder();
void RemoveFolder(const std::string& folder);
// Every file in a folder with its bytes: to check that nothing appeared or changed.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder);
// The names in a folder (not its subfolders), without reading the files.
std::vector<std::string> FolderNames(const std::string& folder);
// A process holds the tool's temporary output file in `folder` open (named,
// or nameless as O_TMPFILE makes it); the wait gives up after 10 seconds.
bool TemporaryOutputOpen(const std::string& folder);
bool WaitForTemporaryOutput(const std::string& folder);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A textured test image: `bands` 1 (grey), 2 (grey + alpha), 3 (RGB),
// 4 (RGBA, or CMYK when `cmyk`), all 8-bit, at 72 pixels per inch.
vips::VImage MakeTestImage(int width, int height, int bands, bool cmyk = false);

struct Pixels {
  int width = 0;
  int height = 0;
  int bands = 0;
  std::vector<uint8_t> bytes;  // row after row, bands interleaved
  uint8_t at(int x, int y, int band) const { return bytes[(static_cast<size_t>(y) * width + x) * bands + band]; }
};
Pixels Decode(const std::string& path);
Pixels ToPixels(vips::VImage image);
// The first `count` bands (the colour) or the band `first` on.
Pixels Bands(const Pixels& pixels, int first, int count);

// What the module makes of `colour` (1, 3 or 4 bands) for `parameterString`,
// set up as a host does: destination = copy of the source, zero line
// buffer, zero fill colour. Empty when FXApplyEffect fails.
Pixels ModuleResult(const Pixels& colour, const char* parameterString, int resolution, HostRect rect, int scale = 1);
Pixels ModuleResult(const Pixels& colour, const char* parameterString, int resolution);
// The same at a crack scale, through ApplyEffectAtCrackScale.
Pixels ModuleResultAtScale(const Pixels& colour, const char* parameterString, int resolution, int scale);

// Number of pixels whose bytes differ.
int CountDifferentPixels(const Pixels& a, const Pixels& b);
