// The command line: options, their ranges and the three forms of a command.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_format.h"
#include "parms/parms.h"
#include "plugin/plugin.h"
#include "text/text.h"

namespace {

// A whole decimal integer in [low, high]; false when the text is anything else.
bool ParseIntInRange(const char* text, long long low, long long high, long long* value) {
  if (!text || !*text) return false;
  // strtoll reports overflow only through errno and never clears it, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text, &end, 10);
  // The end pointer must have moved and must stand on the terminator: "12x" stops at the x and
  // "abc" does not move at all, so both are refused.
  if (errno != 0 || *end != '\0' || end == text) return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

// "X,Y,W,H" or the geometry form "WxH+X+Y" (the offset may be left out).
bool ParseRect(const char* text, CliOptions* options) {
  // Both forms fill the parts in the order X, Y, W, H, whatever order the text has, so one range
  // check serves them.
  std::string parts[4];
  const std::string rect = text;
  const size_t times = rect.find_first_of("xX");
  // An x with no comma anywhere selects the geometry form. For "100x50+10+20" the x is at 3 and
  // the plus signs at 6 and 9, which gives W 100, H 50, X 10 and Y 20.
  if (times != std::string::npos && rect.find(',') == std::string::npos) {
    const size_t plus = rect.find('+');
    parts[2] = rect.substr(0, times);
    if (plus == std::string::npos) {
      parts[3] = rect.substr(times + 1);
      parts[0] = parts[1] = "0";
    } else {
      const size_t second = rect.find('+', plus + 1);
      // An offset needs both numbers and must follow the size, so "100x50+10" and "10+20x30" are
      // refused.
      if (plus < times || second == std::string::npos) return false;
      parts[3] = rect.substr(times + 1, plus - times - 1);
      parts[0] = rect.substr(plus + 1, second - plus - 1);
      parts[1] = rect.substr(second + 1);
    }
  } else {
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t comma = rect.find(',', start);
      // The first three fields must end at a comma and the fourth must not: "1,2,3" fails at the
      // third field, "1,2,3,4,5" at the fourth.
      if ((i < 3) != (comma != std::string::npos)) return false;
      parts[i] = rect.substr(start, i < 3 ? comma - start : std::string::npos);
      start = comma + 1;
    }
  }
  long long values[4];
  for (int i = 0; i < 4; ++i) {
    // X and Y may be 0, while W and H start at 1. The upper bound keeps the casts below exact, and
    // an empty part fails here too. Nothing is stored until all four numbers pass, so a refused
    // text leaves the options as they were.
    if (!ParseIntInRange(parts[i].c_str(), i < 2 ? 0 : 1, INT32_MAX, &values[i])) return false;
  }
  options->haveRect = true;
  options->rectX = static_cast<int>(values[0]);
  options->rectY = static_cast<int>(values[1]);
  options->rectWidth = static_cast<int>(values[2]);
  options->rectHeight = static_cast<int>(values[3]);
  return true;
}

// ---- The options, one entry each ----

// What the options of one command line have said so far.
struct ParseState {
  CliOptions* options;
  // Kept apart from the output name, which a plain INPUT OUTPUT command fills as well;
  // CheckCommandForm needs to know that -o itself was given.
  bool haveOutputDir;
};

// The third outcome makes ParseCommandLine succeed at once, without reading further arguments or
// checking the command's form.
enum OptionOutcome { kOptionTaken, kOptionRefused, kOptionEndsCommandLine };
// How an option takes a value: after '=' or as the next argument; none
// (an inline one is an error); or none, with an inline one ignored.
enum OptionValue { kNeedsValue, kNoValue, kIgnoresValue };

// The value is a pointer into the argument list or null, so a function that is registered with
// kNeedsValue may read it without a test, and the others must not.
typedef OptionOutcome (*TakeValue)(ParseState& state, const std::string& name, const char* value,
                                   std::string* error);

// One option: how it is spelt, what it takes and where it goes; the table
// below is the whole option set (the short options' letters included).
struct Option {
  const char* name;
  const char* alias;  // the other spelling, or none
  OptionValue value;
  // An entry sets one of flag, number and take and leaves the other two null. TakeOption tries
  // number, then flag, and calls take without a test, so an entry with none of them would call a
  // null pointer.
  bool CliOptions::*flag;          // an option that only sets this, or none
  OptionalInt CliOptions::*number;  // a whole number in low..high, or none
  // Both ends are allowed values. They are also what OptionRange prints and what the error message
  // quotes, so the text follows the table.
  long long low, high;
  const char* unit;  // shown after the range, or ""
  // Any other option's work, with the value (none for kNoValue) and its name
  // as given; kOptionRefused with the message in `error`.
  TakeValue take;
};

Option FlagOption(const char* name, const char* alias, bool CliOptions::*flag) {
  return {name, alias, kNoValue, flag, nullptr, 0, 0, "", nullptr};
}
Option ValueOption(const char* name, const char* alias, OptionValue value, TakeValue take) {
  return {name, alias, value, nullptr, nullptr, 0, 0, "", take};
}
Option NumberOption(const char* name, const char* alias, OptionalInt CliOptions::*number, long long low,
                    long long high, const char* unit) {
  return {name, alias, kNeedsValue, nullptr, number, low, high, unit, nullptr};
}
// An effect parameter's option: its flag and range from the parameter table.
Option ParmOption(int parm, OptionalInt CliOptions::*number, const char* unit) {
  // Taking the spelling and bounds from kParms means a changed parameter range reaches the option
  // without an edit here.
  return NumberOption(kParms[parm].flag, nullptr, number, kParms[parm].minimum, kParms[parm].maximum, unit);
}

OptionOutcome TakeHelp(ParseState& state, const std::string&, const char*, std::string*) {
  // Arguments after this one are not looked at, but those before it were: "-h --bogus" shows the
  // help, while "--bogus -h" is an error.
  state.options->mode = kModeHelp;
  return kOptionEndsCommandLine;
}

OptionOutcome TakeVersion(ParseState& state, const std::string&, const char*, std::string*) {
  state.options->mode = kModeVersion;
  return kOptionEndsCommandLine;
}

OptionOutcome TakeParams(ParseState& state, const std::string&, const char* value, std::string* error) {
  char reason[kParmTextMessageSize];
  // The text is checked while the command line is read, so a bad string fails before any image is
  // opened. The reason is written to a buffer of fixed size, whose length goes along with it.
  if (!CheckParmText(value, reason, sizeof reason)) {
    *error = "--params \"" + PrintableText(value) + "\": " + reason;
    return kOptionRefused;
  }
  state.options->haveParams = true;
  state.options->params = value;
  return kOptionTaken;
}

OptionOutcome TakeParamsFrom(ParseState& state, const std::string& name, const char* value, std::string* error) {
  // CheckCommandForm tells whether this option was given by the name not being empty, so an empty
  // one has to be refused here.
  if (!*value) {
    *error = name + " needs a file";
    return kOptionRefused;
  }
  state.options->paramsFrom = value;
  return kOptionTaken;
}

OptionOutcome TakeScale(ParseState& state, const std::string& name, const char* value, std::string* error) {
  long long scale = 0;
  // The word auto skips the number check and leaves scale at 0, so it is stored as given with the
  // value 0.
  if (std::strcmp(value, "auto") != 0 && !ParseIntInRange(value, kMinCrackScale, kMaxCrackScale, &scale)) {
    *error = name + " " + value + ": use a whole number in " + std::to_string(kMinCrackScale) + ".." +
             std::to_string(kMaxCrackScale) + ", or auto";
    return kOptionRefused;
  }
  state.options->scale = {true, static_cast<int>(scale)};
  return kOptionTaken;
}

OptionOutcome TakeFormat(ParseState& state, const std::string&, const char* value, std::string* error) {
  // The lookup serves only as a check; what is kept is the name as typed.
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
  // Sizes below one byte are refused, which leaves 0 free: TakeLimitSettings reads 0 as no option
  // given and turns to the environment variable.
  if (!ParseMemorySize(value, &state.options->limitMemory)) {
    *error = name + " " + value + ": use a size such as 512M or 2G";
    return kOptionRefused;
  }
  return kOptionTaken;
}

OptionOutcome TakePixelLimit(ParseState& state, const std::string& name, const char* value, std::string* error) {
  long long pixels = 0;
  // The lower bound of 1 keeps 0 for "not given", as with the memory limit.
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

// Parsing, spelling hints and OptionSpellings all walk this table, so a new entry is known to each
// of them. One with its own take function and a value is listed as taking a file unless
// OptionSpellings names that function.
const Option kOptions[] = {
    ValueOption("-h", "--help", kIgnoresValue, TakeHelp),
    ValueOption("-v", "--version", kIgnoresValue, TakeVersion),
    FlagOption("-q", "--quiet", &CliOptions::quiet),
    FlagOption("--crop", nullptr, &CliOptions::crop),
    FlagOption("--print-params", nullptr, &CliOptions::printParams),
    FlagOption("--in-place", nullptr, &CliOptions::inPlace),
    FlagOption("--keep-orientation", nullptr, &CliOptions::keepOrientation),
    ValueOption("--params", nullptr, kNeedsValue, TakeParams),
    ValueOption("--params-from", nullptr, kNeedsValue, TakeParamsFrom),
    ValueOption("--scale", nullptr, kNeedsValue, TakeScale),
    ValueOption("--format", nullptr, kNeedsValue, TakeFormat),
    ValueOption("--direction", nullptr, kNeedsValue, TakeDirection),
    ValueOption("--rect", nullptr, kNeedsValue, TakeRect),
    ValueOption("--limit-memory", nullptr, kNeedsValue, TakeMemoryLimit),
    ValueOption("--limit-pixels", nullptr, kNeedsValue, TakePixelLimit),
    ValueOption("-o", "--output-dir", kNeedsValue, TakeOutputDir),
    ParmOption(kParmCrackSpacing, &CliOptions::spacing, " pixels"),
    ParmOption(kParmCrackDepth, &CliOptions::depth, ""),
    ParmOption(kParmBrightness, &CliOptions::brightness, ""),
    ParmOption(kParmSeed, &CliOptions::seed, ""),
    NumberOption("--resolution", nullptr, &CliOptions::resolution, kMinResolution, kMaxResolution, " pixels per inch"),
    NumberOption("--quality", nullptr, &CliOptions::quality, 1, 100, ""),
    NumberOption("--cell", nullptr, &CliOptions::cell, 16, 8192, " pixels"),
    NumberOption("-j", "--jobs", &CliOptions::jobs, 1, 256, ""),
};


bool Names(const std::string& name, const char* first, const char* alias) {
  return name == first || (alias && name == alias);
}

// A whole number in the option's range.
OptionOutcome TakeNumber(ParseState& state, const Option& option, const std::string& name, const char* value,
                         std::string* error) {
  long long parsed;
  if (!ParseIntInRange(value, option.low, option.high, &parsed)) {
    *error = name + " " + value + ": use a whole number in " + std::to_string(option.low) + ".." +
             std::to_string(option.high) + option.unit;
    return kOptionRefused;
  }
  // The number is narrowed to int here, so the bounds of a table entry must lie within int even
  // though they are held as long long.
  state.options->*(option.number) = {true, static_cast<int>(parsed)};
  return kOptionTaken;
}

// Spellings must match exactly, with no shortened long options. The returned pointer is into the
// constant table and stays valid; null means unknown.
const Option* FindOption(const std::string& name) {
  for (const Option& option : kOptions)
    if (Names(name, option.name, option.alias)) return &option;
  return nullptr;
}

// ", did you mean --spacing?" for a mistyped long option; "" when no option
// is that near.
std::string NearestOptionHint(const std::string& name) {
  if (name.compare(0, 2, "--") != 0) return "";
  // Both spellings of an entry are candidates, but only the long ones: for -j the list gets
  // --jobs. The pointers refer to the table's own strings, so nothing has to outlive the call.
  std::vector<const char*> names;
  for (const Option& option : kOptions) {
    for (const char* spelling : {option.name, option.alias})
      if (spelling && std::strncmp(spelling, "--", 2) == 0) names.push_back(spelling);
  }
  const char* nearest = NearestWord(name.c_str(), names.data(), static_cast<int>(names.size()));
  return nearest ? std::string(", did you mean ") + nearest + "?" : "";
}

// Whether the option is given a value: after '=' or as the next argument.
bool TakesValue(const Option& option) { return option.number || option.value == kNeedsValue; }

// Short options grouped or with their value attached ("-qj2", "-ocracked")
// become one argument each, as getopt reads them.
std::vector<std::string> SplitShortOptions(int argc, char** argv, int first) {
  // "-qj2" becomes "-q", "-j", "2", and "-ocracked" becomes "-o", "cracked". TakeOption then sees
  // one option or value per argument and needs no rule for groups.
  std::vector<std::string> args;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") optionsEnded = true;
    // Long options, a lone "-", two-character options and whatever follows "--" pass through
    // whole.
    if (optionsEnded || arg.size() <= 2 || arg[0] != '-' || arg[1] == '-') {
      args.push_back(arg);
      continue;
    }
    for (size_t c = 1; c < arg.size(); ++c) {
      const char letter = arg[c];
      args.push_back(std::string("-") + letter);
      const Option* option = FindOption(args.back());
      // A negative number given as a value also survives this way: "-50" first yields "-5", which
      // is no option, and is then put back as "-50". In "-qx" the "-q" already split off stays,
      // followed by the whole "-qx".
      if (!option) {
        args.back() = arg;  // not a group of short options: reported whole
        break;
      }
      // The rest of the group belongs to this option, so its letters are not read as options. With
      // nothing left, as in "-qj", TakeOption uses the next argument.
      if (TakesValue(*option)) {
        if (c + 1 < arg.size()) args.push_back(arg.substr(c + 1));
        break;
      }
    }
  }
  return args;
}



// One option with its value, if it takes one, from `args` at `*i` (which
// then points at its last argument).
OptionOutcome TakeOption(ParseState& state, const std::vector<std::string>& args, size_t* i, std::string* error) {
  const std::string& arg = args[*i];
  std::string name = arg;
  const char* inlineValue = nullptr;
  const size_t equals = name.find('=');
  // The split is at the first equals sign, so a value may contain more of them. The value points
  // into the argument, not into name, and therefore stays valid when name is cut.
  if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
    inlineValue = arg.c_str() + equals + 1;
    name.resize(equals);
  }
  const Option* option = FindOption(name);
  if (!option) {
    *error = "unknown option " + name + NearestOptionHint(name);
    return kOptionRefused;
  }
  const char* value = nullptr;
  if (TakesValue(*option)) {
    // An inline value counts even when empty: "--seed=" passes "" on, and the number check refuses
    // it instead of the next argument being used up.
    if (inlineValue) {
      value = inlineValue;
    } else if (*i + 1 >= args.size()) {
      *error = name + " needs a value";
      return kOptionRefused;
    } else {
      // Moving the caller's index past the value keeps it from being read again as an option or
      // file name. A value may begin with a dash.
      value = args[++*i].c_str();
    }
  } else if (inlineValue && option->value == kNoValue) {
    *error = name + " takes no value";
    return kOptionRefused;
  }
  // Number entries carry no take function, so they have to be handled before the call at the end.
  if (option->number) return TakeNumber(state, *option, name, value, error);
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
  if (options->haveParams && !options->paramsFrom.empty()) {
    *error = "--params and --params-from both give the parameter string: use one";
    return false;
  }
  const bool jobsGiven = options->jobs.given;
  // Sheet mode was set from the first argument, before any option was read. It is tested first so
  // that -o is refused here and does not turn the command into a batch.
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
    // No word on the command line names batch mode; -o alone selects it, even with a single input.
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
      // The name "-" is accepted for a single file, so the batch form has to rule it out itself,
      // before the inputs are stored.
      if (name == "-") {
        *error = "-o " + options->output + ": standard input (-) is not a batch INPUT";
        return false;
      }
    }
    options->inputs = positional;
    return true;
  }
  // Printing parameters writes no image, so a single name is enough and the output stays empty.
  if (options->printParams && positional.size() == 1) {
    options->inputs = positional;
    return true;
  }
  // With a resolution given, no image is needed at all. This success leaves inputs empty, so code
  // that handles printing must not count on a first input.
  if (options->printParams && positional.empty() && options->resolution.given) return true;
  // The remaining forms, single file and sheet, both need exactly one input and one output.
  if (positional.size() != 2) {
    const char* form = options->mode == kModeSheet ? "crazel sheet [options] INPUT OUTPUT"
                                                   : "crazel [options] INPUT OUTPUT, or INPUT... -o DIR";
    *error = "expected " + std::string(form) + ", got " + std::to_string(positional.size()) +
             (positional.size() == 1 ? " file name" : " file names");
    // The word is a command only as the very first argument: "crazel -q sheet a b" arrives here
    // with three names, and the hint explains why.
    for (const std::string& name : positional) {
      if (name == "sheet") *error += " (\"sheet\" comes first: crazel sheet [options] INPUT OUTPUT)";
    }
    return false;
  }
  options->inputs.assign(1, positional[0]);
  options->output = positional[1];
  // The form is right by now; whether this output can be used with the format, input and mode is
  // decided by the last check, which also supplies the message.
  return CheckSingleOutput(options->output, options->format, options->inputs[0], options->inPlace,
                           options->mode == kModeSheet, error);
}

}  // namespace

bool ParseMemorySize(const char* text, uint64_t* bytes) {
  // strtod would also take leading spaces, signs, "inf" and "nan"; asking for a digit first keeps
  // them out.
  if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  char* end = nullptr;
  // Fractions are allowed: "1.5G" is 1.5 times 1073741824, or 1610612736 bytes. What strtod leaves
  // unread is taken as the unit.
  const double number = std::strtod(text, &end);
  std::string unit = end;
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  double scale = 1;
  const char* const units[] = {"K", "M", "G", "T"};
  for (int i = 0; i < 4; ++i) {
    if (unit.compare(0, 1, units[i]) == 0) {
      // Units are powers of 1024: M is at index 1, so its scale is 2 to the 20th, 1048576. "512M",
      // "512MB" and "512MiB", in either case, all give 536870912.
      scale = std::ldexp(1.0, 10 * (i + 1));
      unit = unit.substr(1);
      if (unit.compare(0, 1, "I") == 0) unit = unit.substr(1);
      break;
    }
  }
  if (!unit.empty() && unit != "B") return false;
  const double value = number * scale;
  // Converting a double beyond the range of uint64_t is undefined, so the check comes before the
  // cast; 1.8e19 lies just under 2 to the 64th, about 1.845e19.
  if (!std::isfinite(value) || value < 1 || value >= 1.8e19) return false;
  *bytes = static_cast<uint64_t>(value);
  return true;
}

std::string OptionRange(const std::string& flag) {
  const Option* option = FindOption(flag);
  // Options that parse their own value, such as --scale, have no bounds in the table and give an
  // empty string, as an unknown flag does. "--cell" gives "16..8192".
  if (!option || !option->number) return std::string();
  return std::to_string(option->low) + ".." + std::to_string(option->high);
}

std::vector<OptionSpelling> OptionSpellings() {
  std::vector<OptionSpelling> spellings;
  for (const Option& option : kOptions) {
    OptionSpelling spelling;
    spelling.names.push_back(option.name);
    if (option.alias) spelling.names.push_back(option.alias);
    // A first guess that the chain below refines by comparing take functions; --params-from is the
    // one that keeps kValueFile.
    spelling.value = TakesValue(option) ? kValueFile : kValueNone;
    if (option.number || option.take == TakeParams || option.take == TakeRect || option.take == TakeMemoryLimit ||
        option.take == TakePixelLimit) {
      spelling.value = kValueText;
    } else if (option.take == TakeOutputDir) {
      spelling.value = kValueFolder;
    } else if (option.take == TakeDirection) {
      spelling.value = kValueChoice;
      for (const DirectionInfo& direction : kDirections) spelling.choices.push_back(direction.name);
    } else if (option.take == TakeFormat) {
      spelling.value = kValueChoice;
      spelling.choices = OutputFormatNames();
    } else if (option.take == TakeScale) {
      spelling.value = kValueChoice;
      spelling.choices.push_back("auto");
      // Each whole scale in the range is offered beside auto, so the list follows the same
      // constants as the check in TakeScale.
      for (int scale = kMinCrackScale; scale <= kMaxCrackScale; ++scale) spelling.choices.push_back(std::to_string(scale));
    }
    spellings.push_back(spelling);
  }
  return spellings;
}

int ProcessorCount() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell, which counts as one processor. The cap of 256 matches
  // the upper end of -j.
  return cores > 0 ? static_cast<int>(cores < 256 ? cores : 256) : 1;
}

bool ParseDirectionName(const char* text, int* direction) {
  // A compass name, or the direction's token in a parameter string (0..7).
  for (int i = 0; i < kDirectionCount; ++i) {
    // Names match in any case. The digit is the entry's position in kDirections, while the result
    // is that entry's value field. It must be the only character, so "12" is not read as 1.
    if (strcasecmp(text, kDirections[i].name) == 0 || (text[0] == '0' + i && text[1] == '\0')) {
      *direction = kDirections[i].value;
      return true;
    }
  }
  return false;
}

const char* DirectionName(int direction) {
  // A value outside the table gives "?", so callers can print the result without a null test.
  const DirectionInfo* found = FindDirection(direction);
  return found ? found->name : "?";
}

std::string DirectionChoices() {
  std::string names;
  // Each name brings its own trailing space, which also separates the last one from the closing
  // "or 0..".
  for (const DirectionInfo& direction : kDirections) names += std::string(direction.name) + " ";
  return names + "or 0.." + std::to_string(kDirectionCount - 1);
}

bool ParseCommandLine(int argc, char** argv, CliOptions* options, std::string* error) {
  *options = CliOptions();
  // The clock is read once here and the seed travels with the options.
  options->clockSeed = CurrentTimeSeed();
  ParseState state = {options, false};
  bool optionsEnded = false;
  std::vector<std::string> positional;
  int first = 1;
  // An input file called sheet in first place has to be written another way, such as ./sheet.
  if (argc > 1 && std::strcmp(argv[1], "sheet") == 0) {
    options->mode = kModeSheet;
    first = 2;
  }
  const std::vector<std::string> args = SplitShortOptions(argc, argv, first);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument also lands here, since the first character of an empty string reads as the
    // null character.
    if (optionsEnded || arg[0] != '-' || arg.size() == 1) {
      positional.push_back(arg);  // "-" alone is standard input or output
      continue;
    }
    if (arg == "--" || arg.compare(0, 3, "--=") == 0) {
      optionsEnded = true;
      continue;
    }
    // The index goes by pointer because an option may use up the following argument as its value.
    const OptionOutcome outcome = TakeOption(state, args, &i, error);
    if (outcome == kOptionRefused) return false;
    if (outcome == kOptionEndsCommandLine) return true;
  }
  // The form can be judged only now, since options may stand before, between or after the file
  // names.
  return CheckCommandForm(state, positional, error);
}
