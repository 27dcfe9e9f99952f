// The command line: options, their ranges and the three forms of a command.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "parms/parms.h"
#include "plugin/plugin.h"

namespace {

// A whole decimal integer in [low, high]; false when the text is anything else.
bool ParseIntInRange(const char* text, long long low, long long high, long long* value) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || end == text) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

struct IntOption {
  const char* name;
  long long low, high;
  OptionalInt CliOptions::*field;  // none: the number of jobs
  const char* unit;  // shown after the range, or ""
  const char* alias;  // the other spelling, or none
};

// An effect parameter's option: its flag and range from the parameter table.
IntOption ParmOption(int parm, OptionalInt CliOptions::*field, const char* unit) {
  return {kParms[parm].flag, kParms[parm].minimum, kParms[parm].maximum, field, unit, nullptr};
}

const IntOption kIntOptions[] = {
    ParmOption(kParmCrackSpacing, &CliOptions::spacing, " pixels"),
    ParmOption(kParmCrackDepth, &CliOptions::depth, ""),
    ParmOption(kParmBrightness, &CliOptions::brightness, ""),
    ParmOption(kParmSeed, &CliOptions::seed, ""),
    {"--resolution", 1, 100000, &CliOptions::resolution, " pixels per inch", nullptr},
    {"--quality", 1, 100, &CliOptions::quality, "", nullptr},
    {"--cell", 16, 8192, &CliOptions::cell, " pixels", nullptr},
    {"-j", 1, 256, nullptr, "", "--jobs"},
};

std::string RangeText(const IntOption& option) {
  return std::to_string(option.low) + ".." + std::to_string(option.high) + option.unit;
}

// "X,Y,W,H" or the geometry form "WxH+X+Y" (the offset may be left out).
bool ParseRect(const char* text, CliOptions* options) {
  std::string parts[4];
  const std::string rect = text;
  const size_t times = rect.find_first_of("xX");
  if (times != std::string::npos && rect.find(',') == std::string::npos) {
    const size_t plus = rect.find('+');
    parts[2] = rect.substr(0, times);
    if (plus == std::string::npos) {
      parts[3] = rect.substr(times + 1);
      parts[0] = parts[1] = "0";
    } else {
      const size_t second = rect.find('+', plus + 1);
      if (plus < times || second == std::string::npos) return false;
      parts[3] = rect.substr(times + 1, plus - times - 1);
      parts[0] = rect.substr(plus + 1, second - plus - 1);
      parts[1] = rect.substr(second + 1);
    }
  } else {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t comma = rect.find(',', start);
      if ((i < 3) != (comma != std::string::npos)) return false;
      parts[i] = rect.substr(start, i < 3 ? comma - start : std::string::npos);
      start = comma + 1;
    }
  }
  long long values[4];
  for (int i = 0; i < 4; ++i) {
    if (!ParseIntInRange(parts[i].c_str(), i < 2 ? 0 : 1, INT32_MAX, &values[i])) return false;
  }
  options->haveRect = true;
  options->rectX = static_cast<int>(values[0]);
  options->rectY = static_cast<int>(values[1]);
  options->rectWidth = static_cast<int>(values[2]);
  options->rectHeight = static_cast<int>(values[3]);
  return true;
}

// Short options grouped or with their value attached ("-qj2", "-ocracked")
// become one argument each, as getopt reads them.
std::vector<std::string> SplitShortOptions(int argc, char** argv, int first) {
  std::vector<std::string> args;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") optionsEnded = true;
    if (optionsEnded || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      args.push_back(arg);
      continue;
    }
    for (size_t c = 1; c < arg.size(); ++c) {
      const char letter = arg[c];
      args.push_back(std::string("-") + letter);
      if (letter == 'j' || letter == 'o') {
        if (c + 1 < arg.size()) args.push_back(arg.substr(c + 1));
        break;
      }
      if (std::strchr("qhv", letter) == nullptr) {
        args.back() = arg;  // not a group of short options: reported whole
        break;
      }
    }
  }
  return args;
}

void SetDefaults(CliOptions* options) {
  options->mode = kModeSingle;
  options->inputs.clear();
  options->output.clear();
  options->haveParams = false;
  options->params.clear();
  options->direction = options->spacing = options->depth = options->brightness = {false, 0};
  options->seed = options->resolution = options->quality = options->scale = options->cell = {false, 0};
  options->crop = false;
  options->haveRect = false;
  options->rectX = options->rectY = options->rectWidth = options->rectHeight = 0;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  options->jobs = cores > 0 ? static_cast<int>(cores < 256 ? cores : 256) : 1;
  options->quiet = false;
  options->printParams = false;
  options->inPlace = false;
  options->keepOrientation = false;
  options->format.clear();
  options->limitMemory = options->limitPixels = 0;
  options->clockSeed = CurrentTimeSeed();
  options->labelWithInput = false;
}


// ---- The options, one entry each ----

// What the options of one command line have said so far.
struct ParseState {
  CliOptions* options;
  bool haveOutputDir;
  bool jobsGiven;
};

enum OptionOutcome { kOptionTaken, kOptionRefused, kOptionEndsCommandLine };
// How an option takes a value: after '=' or as the next argument; none
// (an inline one is an error); or none, with an inline one ignored.
enum OptionValue { kNeedsValue, kNoValue, kIgnoresValue };

struct Option {
  const char* name;
  const char* alias;  // the other spelling, or none
  OptionValue value;
  bool CliOptions::*flag;  // an option that only sets this, or none
  // Any other option's work, with the value (none for kNoValue) and its name
  // as given; kOptionRefused with the message in `error`.
  OptionOutcome (*take)(ParseState& state, const std::string& name, const char* value, std::string* error);
};

OptionOutcome TakeHelp(ParseState& state, const std::string&, const char*, std::string*) {
  state.options->mode = kModeHelp;
  return kOptionEndsCommandLine;
}

OptionOutcome TakeVersion(ParseState& state, const std::string&, const char*, std::string*) {
  state.options->mode = kModeVersion;
  return kOptionEndsCommandLine;
}

OptionOutcome TakeParams(ParseState& state, const std::string&, const char* value, std::string* error) {
  char reason[kParmTextMessageSize];
  if (!CheckParmText(value, reason, sizeof reason)) {
    *error = "--params \"" + PrintableText(value) + "\": " + reason;
    return kOptionRefused;
  }
  state.options->haveParams = true;
  state.options->params = value;
  return kOptionTaken;
}

OptionOutcome TakeScale(ParseState& state, const std::string& name, const char* value, std::string* error) {
  long long scale = 0;
  if (std::strcmp(value, "auto") != 0 && !ParseIntInRange(value, kMinCrackScale, kMaxCrackScale, &scale)) {
    *error = name + " " + value + ": use a whole number in " + std::to_string(kMinCrackScale) + ".." +
             std::to_string(kMaxCrackScale) + ", or auto";
    return kOptionRefused;
  }
  state.options->scale = {true, static_cast<int>(scale)};
  return kOptionTaken;
}

OptionOutcome TakeFormat(ParseState& state, const std::string&, const char* value, std::string* error) {
  if (!FindOutputFormatByName(value)) {
    *error = "--format " + std::string(value) + ": use " + KnownFormatNames();
    return kOptionRefused;
  }
  state.options->format = value;
  return kOptionTaken;
}

OptionOutcome TakeDirection(ParseState& state, const std::string&, const char* value, std::string* error) {
  int direction;
  if (!ParseDirectionName(value, &direction)) {
    *error = "--direction " + std::string(value) + ": use " + DirectionChoices();
    return kOptionRefused;
  }
  state.options->direction = {true, direction};
  return kOptionTaken;
}

OptionOutcome TakeRect(ParseState& state, const std::string&, const char* value, std::string* error) {
  if (!ParseRect(value, state.options)) {
    *error = "--rect " + std::string(value) + ": use X,Y,W,H or WxH+X+Y with X and Y 0 or more and W and H 1 or more";
    return kOptionRefused;
  }
  return kOptionTaken;
}

OptionOutcome TakeMemoryLimit(ParseState& state, const std::string& name, const char* value, std::string* error) {
  if (!ParseMemorySize(value, &state.options->limitMemory)) {
    *error = name + " " + value + ": use a size such as 512M or 2G";
    return kOptionRefused;
  }
  return kOptionTaken;
}

OptionOutcome TakePixelLimit(ParseState& state, const std::string& name, const char* value, std::string* error) {
  long long pixels = 0;
  if (!ParseIntInRange(value, 1, INT64_MAX, &pixels)) {
    *error = name + " " + value + ": use a whole number, 1 or more";
    return kOptionRefused;
  }
  state.options->limitPixels = static_cast<uint64_t>(pixels);
  return kOptionTaken;
}

OptionOutcome TakeOutputDir(ParseState& state, const std::string& name, const char* value, std::string* error) {
  if (!*value) {
    *error = name + " needs a folder";
    return kOptionRefused;
  }
  state.options->output = value;
  state.haveOutputDir = true;
  return kOptionTaken;
}

const Option kOptions[] = {
    {"-h", "--help", kIgnoresValue, nullptr, TakeHelp},
    {"-v", "--version", kIgnoresValue, nullptr, TakeVersion},
    {"-q", "--quiet", kNoValue, &CliOptions::quiet, nullptr},
    {"--crop", nullptr, kNoValue, &CliOptions::crop, nullptr},
    {"--print-params", nullptr, kNoValue, &CliOptions::printParams, nullptr},
    {"--in-place", nullptr, kNoValue, &CliOptions::inPlace, nullptr},
    {"--keep-orientation", nullptr, kNoValue, &CliOptions::keepOrientation, nullptr},
    {"--params", nullptr, kNeedsValue, nullptr, TakeParams},
    {"--scale", nullptr, kNeedsValue, nullptr, TakeScale},
    {"--format", nullptr, kNeedsValue, nullptr, TakeFormat},
    {"--direction", nullptr, kNeedsValue, nullptr, TakeDirection},
    {"--rect", nullptr, kNeedsValue, nullptr, TakeRect},
    {"--limit-memory", nullptr, kNeedsValue, nullptr, TakeMemoryLimit},
    {"--limit-pixels", nullptr, kNeedsValue, nullptr, TakePixelLimit},
    {"-o", "--output-dir", kNeedsValue, nullptr, TakeOutputDir},
};

bool Names(const std::string& name, const char* first, const char* alias) {
  return name == first || (alias && name == alias);
}

// A whole number in the option's range.
OptionOutcome TakeIntOption(ParseState& state, const IntOption& option, const std::string& name, const char* value,
                            std::string* error) {
  long long parsed;
  if (!ParseIntInRange(value, option.low, option.high, &parsed)) {
    *error = name + " " + value + ": use a whole number in " + RangeText(option);
    return kOptionRefused;
  }
  if (option.field) {
    (state.options->*(option.field)) = {true, static_cast<int>(parsed)};
  } else {
    state.options->jobs = static_cast<int>(parsed);
    state.jobsGiven = true;
  }
  return kOptionTaken;
}

// One option with its value, if it takes one, from `args` at `*i` (which
// then points at its last argument).
OptionOutcome TakeOption(ParseState& state, const std::vector<std::string>& args, size_t* i, std::string* error) {
  const std::string& arg = args[*i];
  std::string name = arg;
  const char* inlineValue = nullptr;
  const size_t equals = name.find('=');
  if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    inlineValue = arg.c_str() + equals + 1;
    name.resize(equals);
  }
  const Option* option = nullptr;
  for (const Option& candidate : kOptions)
    if (Names(name, candidate.name, candidate.alias)) option = &candidate;
  const IntOption* intOption = nullptr;
  for (const IntOption& candidate : kIntOptions)
    if (Names(name, candidate.name, candidate.alias)) intOption = &candidate;
  if (!option && !intOption) {
    *error = "unknown option " + name;
    return kOptionRefused;
  }
  const char* value = nullptr;
  if (intOption || option->value == kNeedsValue) {
    if (inlineValue) {
      value = inlineValue;
    } else if (*i + 1 >= args.size()) {
      *error = name + " needs a value";
      return kOptionRefused;
    } else {
      value = args[++*i].c_str();
    }
  } else if (inlineValue && option->value == kNoValue) {
    *error = name + " takes no value";
    return kOptionRefused;
  }
  if (intOption) return TakeIntOption(state, *intOption, name, value, error);
  if (option->flag) {
    state.options->*(option->flag) = true;
    return kOptionTaken;
  }
  return option->take(state, name, value, error);
}

// The command's form from what the options said and the names left over:
// the mode, its inputs and output; false with the message when they don't
// make a command.
bool CheckCommandForm(const ParseState& state, const std::vector<std::string>& positional, std::string* error) {
  CliOptions* options = state.options;
  const bool haveOutputDir = state.haveOutputDir;
  const bool jobsGiven = state.jobsGiven;
  if (options->mode == kModeSheet) {
    if (haveOutputDir || jobsGiven) {
      *error = "crazel sheet takes INPUT OUTPUT, not -o or -j";
      return false;
    }
    if (options->direction.given) {
      *error = "--direction: a contact sheet shows all eight directions";
      return false;
    }
    if (options->haveRect) {
      *error = "--rect: a contact sheet covers the whole image";
      return false;
    }
  } else if (options->cell.given || options->crop) {
    *error = std::string(options->crop ? "--crop" : "--cell") +
             " is for a contact sheet: crazel sheet [options] INPUT OUTPUT";
    return false;
  } else if (haveOutputDir) {
    options->mode = kModeBatch;
  } else if (jobsGiven) {
    *error = "-j needs -o DIR (batch mode)";
    return false;
  }
  if (options->mode == kModeBatch) {
    if (positional.empty()) {
      *error = "-o " + options->output + ": no INPUT files given";
      return false;
    }
    for (const std::string& name : positional) {
      if (name == "-") {
        *error = "-o " + options->output + ": standard input (-) is not a batch INPUT";
        return false;
      }
    }
    options->inputs = positional;
    return true;
  }
  if (options->printParams && positional.size() == 1) {
    options->inputs = positional;
    return true;
  }
  if (options->printParams && positional.empty() && options->resolution.given) return true;
  if (positional.size() != 2) {
    const char* form = options->mode == kModeSheet ? "crazel sheet [options] INPUT OUTPUT"
                                                   : "crazel [options] INPUT OUTPUT, or INPUT... -o DIR";
    *error = "expected " + std::string(form) + ", got " + std::to_string(positional.size()) +
             (positional.size() == 1 ? " file name" : " file names");
    for (const std::string& name : positional) {
      if (name == "sheet") *error += " (\"sheet\" comes first: crazel sheet [options] INPUT OUTPUT)";
    }
    return false;
  }
  options->inputs.assign(1, positional[0]);
  options->output = positional[1];
  return CheckSingleOutput(*options, error);
}

}  // namespace

int ChooseCrackScale(const CliOptions& options, int width, int height) {
  if (options.scale.given && options.scale.value > 0) return options.scale.value;
  if (options.scale.given || options.mode == kModeSheet) return AutoCrackScale(width, height);
  return kMinCrackScale;
}

std::string OptionRange(const std::string& flag) {
  for (const IntOption& option : kIntOptions)
    if (flag == option.name) return std::to_string(option.low) + ".." + std::to_string(option.high);
  return std::string();
}

bool ParseDirectionName(const char* text, int* direction) {
  // A compass name, or the direction's token in a parameter string (0..7).
  for (int i = 0; i < kDirectionCount; ++i) {
    if (strcasecmp(text, kDirections[i].name) == 0 || (text[0] == '0' + i && text[1] == '\0')) {
      *direction = kDirections[i].value;
      return true;
    }
  }
  return false;
}

const char* DirectionName(int direction) {
  const DirectionInfo* found = FindDirection(direction);
  return found ? found->name : "?";
}

std::string DirectionChoices() {
  std::string names;
  for (const DirectionInfo& direction : kDirections) names += std::string(direction.name) + " ";
  return names + "or 0.." + std::to_string(kDirectionCount - 1);
}

bool ParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error) {
  SetDefaults(options);
  ParseState state = {options, false, false};
  bool optionsEnded = false;
  std::vector<std::string> positional;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "sheet") == 0) {
    options->mode = kModeSheet;
    first = 2;
  }
  const std::vector<std::string> args = SplitShortOptions(argc, argv, first);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg[0] != '-' || arg.size() == 1) {
      positional.push_back(arg);  // "-" alone is standard input or output
      continue;
    }
    if (arg == "--" || arg.compare(0, 3, "--=") == 0) {
      optionsEnded = true;
      continue;
    }
    const OptionOutcome outcome = TakeOption(state, args, &i, error);
    if (outcome == kOptionRefused) return false;
    if (outcome == kOptionEndsCommandLine) return true;
  }
  return CheckCommandForm(state, positional, error);
}
