/*
 * Runs the command-line tool in a child process and gives tests the means to judge what it did.
 * Most runners fork, point the child's output at hidden files in a folder and let WaitTool reap
 * it, read those files and delete them, so start and wait must name the same folder and runs
 * sharing a folder must follow one another. Other helpers record a folder's contents or look
 * through /proc for the tool's open temporary file. The image helpers turn libvips images into
 * plain interleaved bytes, and ModuleResult applies the effect inside the test process, which
 * gives the pixels to compare with the tool's.
 */
#include "cli/tests/cli_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "plugin/plugin.h"

using vips::VImage;

namespace {

void EnsureVips() {
  static bool started = false;
  if (!started) {
    if (VIPS_INIT("crazel_tests")) throw std::runtime_error("cannot start libvips");
    // With an empty operation cache, loading a path again reads the file again, which matters
    // where a test has the tool rewrite a file that was decoded before.
    vips_cache_set_max(0);
    started = true;
  }
}

// In a forked child: becomes the tool `path` (ToolPath, checked before the
// fork) with `args`, or exits 127 (never throws, which would go on running
// the tests in the child).
[[noreturn]] void ExecTool(const std::vector<std::string>& args, const char* path) {
  // execv wants an array of char pointers that ends in null. The pointers borrow from args, which
  // lives until the new program replaces this one.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  // _exit, unlike exit, skips the exit handlers and the stdio buffers copied from the test
  // process, which would otherwise run or be flushed twice.
  _exit(127);
}

}  // namespace

const char* ToolPath() {
  const char* path = std::getenv("CRAZEL_TOOL");
  if (!path || !*path) throw std::runtime_error("CRAZEL_TOOL is not set: it names the crazel binary under test");
  struct stat status;
  // The S_ISREG test is needed beside X_OK, because a folder that may be entered passes access
  // with X_OK as well.
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode) || access(path, X_OK) != 0)
    throw std::runtime_error(std::string("CRAZEL_TOOL=") + path + " is not an executable file");
  return path;
}

pid_t StartToolReading(const std::vector<std::string>& args, const std::string& folder, const std::string& inputPath) {
  const std::string outPath = folder + "/.tool-stdout";
  const std::string errPath = folder + "/.tool-stderr";
  const char* tool = ToolPath();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Opened in the child, where the descriptors inherited over fork are still open, so a
    // /dev/fd/N path reaches the pipe the test holds.
    const int in = open(inputPath.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    ExecTool(args, tool);
  }
  return pid;
}

pid_t StartTool(const std::vector<std::string>& args, const std::string& folder) {
  return StartToolReading(args, folder, "/dev/null");
}

// Needs a caller with the right to change user and group; without it the child exits 126, which
// tells that failure from the 127 of a failed exec.
ToolResult RunToolAsUser(const std::vector<std::string>& args, uid_t user, gid_t group) {
  // A copy of the tool in a folder every user may enter: the build tree may
  // lie under a home folder that the other user cannot.
  const char* tool = ToolPath();
  const std::string folder = MakeTempFolder();
  const std::string program = folder + "/crazel";
  WriteFileBytes(program, ReadFileBytes(tool));
  chmod(program.c_str(), 0755);
  // mkdtemp makes the folder with mode 0700, which would keep the other user from reaching the
  // program.
  chmod(folder.c_str(), 0755);
  const std::string outPath = folder + "/.tool-stdout";
  const std::string errPath = folder + "/.tool-stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_RDONLY), 0);
    // Opened before the change of user, because the folder is writable for its owner only and the
    // other user could not create the files.
    dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(126);
    ExecTool(args, program.c_str());
  }
  ToolResult result = WaitTool(pid, folder);
  RemoveFolder(folder);
  return result;
}

ToolResult RunToolWithStdin(const std::vector<std::string>& args, const std::string& inputPath) {
  const std::string folder = MakeTempFolder();
  ToolResult result = WaitTool(StartToolReading(args, folder, inputPath), folder);
  RemoveFolder(folder);
  return result;
}

// Polls every 5 ms instead of blocking, so that it can watch the deadline. The pid must be a child
// that nobody has waited for yet.
ToolResult WaitTool(pid_t pid, const std::string& folder) {
  ToolResult result;
  int status = 0;
  // A hung tool fails its test instead of the whole run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so no zombie stays behind; the result then shows a signal and
      // status 128 + 9 = 137.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.signalled = WIFSIGNALED(status);
  // An exit with 2 gives 2, a death by SIGTERM gives 128 + 15 = 143.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A file that isn't there reads as an empty string, which is why out stays empty after
  // RunToolWithStreams, which makes no .tool-stdout.
  result.out = ReadFileBytes(folder + "/.tool-stdout");
  result.err = ReadFileBytes(folder + "/.tool-stderr");
  unlink((folder + "/.tool-stdout").c_str());
  unlink((folder + "/.tool-stderr").c_str());
  return result;
}

ToolResult RunToolWithStreams(const std::vector<std::string>& args, const char* stdinPath, const char* stdoutPath) {
  static std::string folder;
  if (folder.empty()) folder = MakeTempFolder();
  const std::string errPath = folder + "/.tool-stderr";
  const char* tool = ToolPath();
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    const int in = open(stdinPath, O_RDONLY);
    if (in != 0) dup2(in, 0);
    // Frees descriptor 1, which then stays closed in the tool when there is no stdoutPath.
    // Otherwise the open below takes the lowest free number, usually 1 itself, and dup2 is needed
    // only if it got another.
    close(1);
    if (stdoutPath) {
      const int out = open(stdoutPath, O_WRONLY);
      if (out != 1) dup2(out, 1);
    }
    ExecTool(args, tool);
  }
  return WaitTool(pid, folder);
}

// All calls share one folder, made at the first call. That works because WaitTool deletes both
// stream files before the next run starts.
ToolResult RunTool(const std::vector<std::string>& args) {
  static std::string folder;
  if (folder.empty()) folder = MakeTempFolder();
  return WaitTool(StartTool(args, folder), folder);
}

ToolResult RunToolOnTerminal(const std::vector<std::string>& args) {
  ToolResult result = {0, false, "", ""};
  int master = -1;
  // 24 rows and 100 columns, so that output fitted to the terminal's width doesn't depend on where
  // the tests run.
  struct winsize size = {24, 100, 0, 0};
  const char* tool = ToolPath();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ExecTool(args, tool);
  }
  if (pid < 0) throw std::runtime_error("forkpty failed");
  char buffer[4096];
  // Read to the end before waitpid: a tool that fills the terminal's buffer blocks until someone
  // reads, and would never exit. Both output streams arrive mixed in out, and err stays empty.
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the tool has exited
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.signalled = WIFSIGNALED(status);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string MakeTempFolder() {
  // A writable array, because mkdtemp puts the real name in place of the X's; the returned string
  // is a copy of it.
  char pattern[] = "/tmp/crazel-cli-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  return made;
}

// Works from the inside out, since rmdir takes only an empty folder. A folder that can't be
// opened, such as one already removed, is passed over.
void RemoveFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    // lstat doesn't follow links, so a link to a folder is unlinked and the folder it points to
    // keeps its files.
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      // A test may have taken away the rights to a subfolder, and without them its entries
      // couldn't be listed or removed.
      chmod(path.c_str(), 0700);
      RemoveFolder(path);
    } else {
      unlink(path.c_str());
    }
  }
  closedir(dir);
  rmdir(folder.c_str());
}

// Keys are paths relative to the folder: a file p0.ppm in the subfolder in becomes "in/p0.ppm".
// Only names and bytes are recorded, so a change of mode or time goes unseen.
std::map<std::string, std::string> FolderSnapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == ".tool-stdout" || name == ".tool-stderr") continue;
    const std::string path = folder + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      for (const auto& inner : FolderSnapshot(path)) files[name + "/" + inner.first] = inner.second;
      // The entry with a trailing slash stands for the subfolder itself, so that even an empty one
      // that appears or vanishes changes the snapshot.
      files[name + "/"] = "";
    } else {
      files[name] = ReadFileBytes(path);
    }
  }
  closedir(dir);
  return files;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

// Looks at open descriptors and not at the folder's listing, where a nameless file never shows.
// The folder must be spelled as the kernel spells it, absolute and without links or a trailing
// slash, as the paths are compared as text.
bool TemporaryOutputOpen(const std::string& folder) {
  DIR* processes = opendir("/proc");
  if (!processes) return false;
  bool found = false;
  while (const dirent* process = readdir(processes)) {
    if (found || process->d_name[0] < '0' || process->d_name[0] > '9') continue;
    const std::string fds = std::string("/proc/") + process->d_name + "/fd";
    DIR* dir = opendir(fds.c_str());
    // Processes of other users, or ones that have just ended, can't be looked into and are
    // skipped.
    if (!dir) continue;
    while (const dirent* fd = readdir(dir)) {
      char link[4096];
      const ssize_t length = readlink((fds + "/" + fd->d_name).c_str(), link, sizeof link - 1);
      // "." and ".." are no links, so readlink fails for them.
      if (length <= 0) continue;
      const std::string target(link, static_cast<size_t>(length));
      // The slash is part of the comparison, so that /tmp/a doesn't match a file in /tmp/ab.
      if (target.compare(0, folder.size() + 1, folder + "/") != 0) continue;
      const std::string name = target.substr(folder.size() + 1);
      // A nameless O_TMPFILE file shows as "#INODE (deleted)".
      const bool nameless = name[0] == '#' && name.find(" (deleted)") != std::string::npos;
      if (nameless || name.find(".crazel-") != std::string::npos) found = true;
    }
    closedir(dir);
  }
  closedir(processes);
  return found;
}

bool WaitForTemporaryOutput(const std::string& folder) {
  // 2000 tries with 5 ms of sleep make 10 seconds, plus the time of the scans. A run that ends
  // between two scans is missed and costs the full wait.
  for (int i = 0; i < 2000; ++i) {
    if (TemporaryOutputOpen(folder)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Replaces what the file held. The stream is flushed and closed on return, so a tool started next
// sees all the bytes.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

VImage MakeTestImage(int width, int height, int bands, bool cmyk) {
  EnsureVips();
  VImage xyz = VImage::xyz(width, height);
  VImage x = xyz[0];
  VImage y = xyz[1];
  // Edges, gradients and a little pattern, so that relief and cracks show.
  std::vector<VImage> planes = {
      (x * 9 + y * 5) % 256,
      (x * y + x * 3) % 251,
      (x * x + y * 7) % 256,
      ((x + y) * 4) % 256,
  };
  // Takes the first planes, so bands must be 1 to 4. At x = 30, y = 10 the four values are 320 %
  // 256 = 64, 390 % 251 = 139, 970 % 256 = 202 and 160; remainders this small fit 8 bits
  // unchanged.
  std::vector<VImage> chosen(planes.begin(), planes.begin() + bands);
  VImage image = VImage::bandjoin(chosen).cast(VIPS_FORMAT_UCHAR);
  VipsInterpretation kind = bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
  if (cmyk) kind = VIPS_INTERPRETATION_CMYK;
  // 72 pixels per inch, as the files of most cameras and editors say.
  return image.copy(VImage::option()->set("interpretation", kind)->set("xres", 72 / 25.4)->set("yres", 72 / 25.4))
      .copy_memory();
}

Pixels ToPixels(VImage image) {
  EnsureVips();
  Pixels pixels;
  pixels.width = image.width();
  pixels.height = image.height();
  pixels.bands = image.bands();
  size_t size = 0;
  // The cast clips values above 255. libvips allocates the returned memory and the caller owns it,
  // hence the copy and the g_free.
  void* memory = image.cast(VIPS_FORMAT_UCHAR).write_to_memory(&size);
  const uint8_t* bytes = static_cast<const uint8_t*>(memory);
  pixels.bytes.assign(bytes, bytes + size);
  g_free(memory);
  return pixels;
}

Pixels Decode(const std::string& path) {
  EnsureVips();
  return ToPixels(VImage::new_from_file(path.c_str()));
}

Pixels Bands(const Pixels& pixels, int first, int count) {
  Pixels part;
  part.width = pixels.width;
  part.height = pixels.height;
  part.bands = count;
  part.bytes.reserve(static_cast<size_t>(pixels.width) * pixels.height * count);
  // Steps one whole pixel at a time. For the colour of an RGBA image (first 0, count 3) the second
  // pixel starts at i = 4 and bytes 4, 5 and 6 are kept. first + count must not exceed the image's
  // bands.
  for (size_t i = 0; i < pixels.bytes.size(); i += pixels.bands) {
    for (int b = 0; b < count; ++b) part.bytes.push_back(pixels.bytes[i + first + b]);
  }
  return part;
}

Pixels ModuleResult(const Pixels& colour, const char* parameterString, int resolution, HostRect rect, int scale) {
  Pixels result;
  CFrame* source = CreateHostFrame(colour.width, colour.height, colour.bands);
  CFrame* destination = CreateHostFrame(colour.width, colour.height, colour.bands);
  std::vector<uint8_t> lineBuffer(static_cast<size_t>(colour.width) * colour.bands, 0);
  const size_t rowBytes = static_cast<size_t>(colour.width) * colour.bands;
  for (int y = 0; y < colour.height; ++y) {
    // Copied row by row through HostFramePixel, so nothing is assumed about how the frame spaces
    // its rows.
    std::memcpy(HostFramePixel(source, 0, y), &colour.bytes[y * rowBytes], rowBytes);
    std::memcpy(HostFramePixel(destination, 0, y), &colour.bytes[y * rowBytes], rowBytes);
  }
  FXEffectContext context = EffectContextFor(source, destination, rect, colour.bands, lineBuffer.data(), resolution,
                                             [](int, int, int) { return 0; });
  int applied = 0;
  if (scale == 1) {
    if (FXBeginEffect(&context, parameterString)) applied = FXApplyEffect(&context);
    // Called even when FXBeginEffect failed; applied is then still 0 and the result stays empty.
    FXEndEffect(&context);
  } else {
    applied = ApplyEffectAtCrackScale(&context, parameterString, scale);
  }
  if (applied) {
    result = colour;
    for (int y = 0; y < colour.height; ++y) {
      std::memcpy(&result.bytes[y * rowBytes], HostFramePixel(destination, 0, y), rowBytes);
    }
  }
  DestroyHostFrame(source);
  DestroyHostFrame(destination);
  return result;
}

Pixels ModuleResult(const Pixels& colour, const char* parameterString, int resolution) {
  // The rectangle includes its last column and row: an image 80 wide gives 0 to 79.
  return ModuleResult(colour, parameterString, resolution, {0, 0, colour.width - 1, colour.height - 1});
}

// A scale of 1 takes the plain begin, apply and end calls, just as ModuleResult does; other values
// go through ApplyEffectAtCrackScale.
Pixels ModuleResultAtScale(const Pixels& colour, const char* parameterString, int resolution, int scale) {
  return ModuleResult(colour, parameterString, resolution, {0, 0, colour.width - 1, colour.height - 1}, scale);
}

int CountDifferentPixels(const Pixels& a, const Pixels& b) {
  // -1 for different shapes makes a comparison with 0 fail, also when ModuleResult came back
  // empty, and keeps the loop from reading past the end of b.
  if (a.width != b.width || a.height != b.height || a.bands != b.bands) return -1;
  int count = 0;
  for (size_t i = 0; i < a.bytes.size(); i += a.bands) {
    // A pixel counts once, however many of its bands differ.
    if (std::memcmp(&a.bytes[i], &b.bytes[i], a.bands) != 0) ++count;
  }
  return count;
}
