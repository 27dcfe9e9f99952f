// The command line: the options a command was given, each with its default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum CliMode { kModeSingle, kModeBatch, kModeSheet, kModeHelp, kModeVersion };

struct OptionalInt {
  bool given;
  int value;
};

// The processors of this machine (1..256): the default of -j.
int ProcessorCount();

struct CliOptions {
  CliMode mode = kModeSingle;
  std::vector<std::string> inputs;
  std::string output;  // OUTPUT, or the folder of -o
  bool haveParams = false;
  std::string params;
  std::string paramsFrom;  // --params-from FILE, read once libvips runs
  OptionalInt direction = {false, 0};  // 210..217
  OptionalInt spacing = {false, 0};
  OptionalInt depth = {false, 0};
  OptionalInt brightness = {false, 0};
  OptionalInt seed = {false, 0};
  OptionalInt resolution = {false, 0};
  OptionalInt quality = {false, 0};
  OptionalInt scale = {false, 0};  // --scale N, or value 0 for --scale auto
  OptionalInt cell = {false, 0};   // sheet: largest side of a cell, in pixels
  bool crop = false;               // sheet: cells are 1:1 cut-outs of the centre
  bool haveRect = false;
  int rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  OptionalInt jobs = {false, ProcessorCount()};  // batch: files at once
  bool quiet = false;
  bool printParams = false;
  bool inPlace = false;          // batch: an output may replace its own input
  bool keepOrientation = false;  // EXIF orientation kept, pixels as stored
  std::string format;            // --format: "png", "jpg[Q=80]", ..., or ""
  uint64_t limitMemory = 0;      // --limit-memory in bytes, or 0
  uint64_t limitPixels = 0;      // --limit-pixels, or 0
  int32_t clockSeed = 0;         // the default seed without a picture, read once per command
  bool labelWithInput = false;   // batch: messages name the input file
};

// Fills `options` from the arguments; false with a message naming the bad
// argument (and the valid range) for a usage error.
bool ParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error);
// A size such as "512M", "2G", "1.5GiB" or "100000000" (bytes); K, M, G and
// T are powers of 1024.
bool ParseMemorySize(const char* text, uint64_t* bytes);
// Light direction 210..217 from a compass name or 0..7; false when neither.
bool ParseDirectionName(const char* text, int* direction);
const char* DirectionName(int direction);  // "nw" .. "se", or "?"
// The names and tokens ParseDirectionName takes, for messages.
std::string DirectionChoices();
// What an option takes after it, as the shell's completion offers it.
enum OptionValueKind {
  kValueNone,    // nothing: a flag
  kValueText,    // a number or text, nothing to offer
  kValueChoice,  // one of `choices`
  kValueFolder,
  kValueFile,
};
struct OptionSpelling {
  std::vector<std::string> names;  // "--quiet", "-q"
  OptionValueKind value;
  std::vector<std::string> choices;  // kValueChoice's words
};
// Every option of the table, in its order.
std::vector<OptionSpelling> OptionSpellings();
// "LOW..HIGH" of a numeric option (as "--cell" or "-j"); empty for another.
std::string OptionRange(const std::string& flag);
