// How much memory an image may take, and whether the one in a file's header
// fits, before anything is decoded. The limit is the smallest of what the
// memory cgroup allows (v1 or v2, every level up to the root), what the
// address-space limit (ulimit -v) leaves, the memory available, and
// --limit-memory; a container's limit is then a message and exit 1, not a
// kill by the out-of-memory killer.
#include <malloc.h>
#include <sys/resource.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli/memory_limit.h"
#include "cli/options.h"
#include "cli/output_format.h"
#include "effect/effect.h"
#include "parms/parms.h"

namespace {

const uint64_t kNoLimit = UINT64_MAX;
const uint64_t kMegabyte = 1024 * 1024;
// Address space each thread reserves beyond what it uses: its stack and
// room for the allocator; the codecs run several.
const uint64_t kThreadAddressSpace = 16 * kMegabyte;
const int kThreadsReserved = 5;

struct Limits {
  uint64_t memory;  // --limit-memory or its variable; kNoLimit when not set
  uint64_t pixels;
  const char* memoryFrom;  // where they were set
  const char* pixelsFrom;
};
Limits limits = {kNoLimit, kDefaultPixelLimit, "--limit-memory", "--limit-pixels"};
int sharedBy = 1;  // processes that run side by side under the system's limit

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }

// The "key value" lines of a /proc file, value in kilobytes.
uint64_t ProcKilobytes(const char* file, const char* key) {
  std::ifstream in(file);
  std::string name;
  uint64_t value = 0;
  while (in >> name) {
    if (name == key && in >> value) return value * 1024;
    std::getline(in, name);
  }
  return 0;
}

// A cgroup file's number; kNoLimit for "max", a missing file or the huge
// value cgroup v1 uses for none.
uint64_t CgroupValue(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max" || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return kNoLimit;
  }
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  return value >= (1ull << 62) ? kNoLimit : value;
}

// The smallest `file` from the process's cgroup up to the mount's root.
uint64_t SmallestUpTheTree(const std::string& mount, const std::string& root, std::string path,
                           const char* file) {
  if (root != "/" && path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
  uint64_t smallest = kNoLimit;
  for (;;) {
    smallest = Min(smallest, CgroupValue(mount + path + "/" + file));
    if (path.empty() || path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? "" : path.substr(0, slash);
  }
  return smallest;
}

uint64_t CgroupLimit() {
  // Our cgroup in each hierarchy: "0::/path" (v2), "N:memory:/path" (v1).
  std::string v2Path, v1Path;
  bool haveV2 = false, haveV1 = false;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (line.compare(0, first, "0") == 0 && controllers == ",,") {
      v2Path = line.substr(second + 1);
      haveV2 = true;
    } else if (controllers.find(",memory,") != std::string::npos) {
      v1Path = line.substr(second + 1);
      haveV1 = true;
    }
  }
  uint64_t smallest = kNoLimit;
  // Mounts: "ID PARENT DEV ROOT MOUNTPOINT OPTIONS ... - TYPE SOURCE SUPEROPTIONS".
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    fields >> id >> parent >> device >> root >> point;
    while (fields >> word && word != "-") {
    }
    std::string type, source, options;
    fields >> type >> source >> options;
    if (type == "cgroup2" && haveV2) {
      smallest = Min(smallest, SmallestUpTheTree(point, root, v2Path, "memory.max"));
    } else if (type == "cgroup" && haveV1 && ("," + options + ",").find(",memory,") != std::string::npos) {
      smallest = Min(smallest, SmallestUpTheTree(point, root, v1Path, "memory.limit_in_bytes"));
    }
  }
  return smallest;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMegabyte - 1) / kMegabyte); }

}  // namespace

bool TakeLimitSettings(const CliOptions& options, std::string* error) {
  Limits taken = {kNoLimit, kDefaultPixelLimit, "--limit-memory", "--limit-pixels"};
  uint64_t& memory = taken.memory;
  uint64_t& pixels = taken.pixels;
  if (options.limitMemory) {
    memory = options.limitMemory;
  } else if (const char* text = std::getenv("CRAZEL_LIMIT_MEMORY")) {
    if (!ParseMemorySize(text, &memory)) {
      *error = "CRAZEL_LIMIT_MEMORY=" + std::string(text) + ": use a size such as 512M or 2G";
      return false;
    }
    taken.memoryFrom = "CRAZEL_LIMIT_MEMORY";
  }
  if (options.limitPixels) {
    pixels = options.limitPixels;
  } else if (const char* text = std::getenv("CRAZEL_LIMIT_PIXELS")) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || *end || value < 1) {
      *error = "CRAZEL_LIMIT_PIXELS=" + std::string(text) + ": use a whole number of pixels, 1 or more";
      return false;
    }
    pixels = value;
    taken.pixelsFrom = "CRAZEL_LIMIT_PIXELS";
  }
  limits = taken;
  return true;
}

uint64_t MemoryLimit(std::string* source) {
  // What the process already holds counts against the cgroup and address
  // space; the image needs the rest.
  const uint64_t resident = ProcKilobytes("/proc/self/status", "VmRSS:");
  const uint64_t mapped = ProcKilobytes("/proc/self/status", "VmSize:");
  uint64_t limit = limits.memory;
  *source = limits.memoryFrom;
  // The cgroup and the machine's memory are shared with the other jobs of
  // a batch; the address space is each process's own.
  auto consider = [&](uint64_t candidate, const char* name, bool shared) {
    if (shared) candidate /= static_cast<uint64_t>(sharedBy);
    if (candidate < limit) {
      limit = candidate;
      *source = name;
      if (shared && sharedBy > 1) *source += ", shared by " + std::to_string(sharedBy) + " jobs";
    }
  };
  const uint64_t cgroup = CgroupLimit();
  if (cgroup != kNoLimit) consider(cgroup > resident ? cgroup - resident : 0, "the memory cgroup's limit", true);
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const uint64_t reserved = mapped + kThreadsReserved * kThreadAddressSpace;
    consider(space.rlim_cur > reserved ? space.rlim_cur - reserved : 0, "the address-space limit (ulimit -v)", false);
  }
  const uint64_t available = ProcKilobytes("/proc/meminfo", "MemAvailable:");
  if (available) consider(available + ProcKilobytes("/proc/meminfo", "SwapFree:"), "the memory available", true);
  return limit;
}

void ShareMemoryLimit(int processes) { sharedBy = processes > 1 ? processes : 1; }

bool CheckImageSize(int width, int height, uint64_t workingBytes, std::string* reason) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (pixels > limits.pixels) {
    *reason = "image too large: " + size + " has " + std::to_string(pixels) + " pixels, the limit is " +
              std::to_string(limits.pixels) + " (" + limits.pixelsFrom + ")";
    return false;
  }
  std::string source;
  const uint64_t limit = MemoryLimit(&source);
  if (workingBytes > limit) {
    *reason = "image too large for memory: " + size + " needs " + Megabytes(workingBytes) + " MB, the limit is " +
              std::to_string(limit / kMegabyte) + " MB (" + source + ")";
    return false;
  }
  return true;
}

uint64_t EffectMemory(int width, int lines, int colourBands) {
  // The effect's own figure, at the narrowest crack spacing (the crack
  // walk's most records): the run's parameters are not known yet when the
  // header is.
  return EffectWorkingBytes(width, lines, colourBands, kParms[kParmCrackSpacing].minimum);
}

uint64_t RunMemory(int width, int height, int colourBands, bool alpha) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  const uint64_t frames = 2 * pixels * colourBands + (alpha ? pixels : 0);
  return frames + EffectMemory(width, height, colourBands);
}

uint64_t EncoderMemory(const OutputFormat& format, int width, int height) {
  // The WebP encoder takes the whole picture, as RGBA and in its own
  // planes, besides libvips' copy of it.
  if (std::strcmp(format.name, "WebP") != 0) return 0;
  return 16 * static_cast<uint64_t>(width) * height;
}

void FitAllocatorToAddressSpace() {
  // Under an address-space limit every thread's own allocator arena would
  // reserve a large block of it, so that whether a run fits depended on
  // which threads happened to allocate first; one arena keeps it plain.
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}
