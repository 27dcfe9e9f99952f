// Scripted mode: /apply, /query and /register without a window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "editor/host.h"
#include "text/text.h"

namespace {

// Runs one command without a window and turns its result into an exit status. RunScripted picks
// the command from argv[1]; Apply and Query share ParseOptions and FindEffect, while Register
// passes a module path on. An apply run loads the image, has the effect write into a copy, and
// saves that copy. stopRequested ties the phases together: the console handler sets it, and
// loading, the progress function and saving are given it or read it. Errors go to stderr, results
// and the help text to stdout.
const char kUsage[] =
    "usage: crazelhost /apply \"PARAMS\" [/resolution N] [/rect X,Y,W,H] IN OUT\n"
    "       crazelhost /query \"PARAMS\" [/resolution N]\n"
    "       crazelhost /register MODULE\n"
    "       crazelhost [IMAGE]   (the editor window)\n";

void Message(const std::string& text) {
  std::fprintf(stderr, "crazelhost: %s\n", text.c_str());
  std::fflush(stderr);
}

int UsageError(const std::string& text) {
  Message(text + " (crazelhost /help shows the usage)");
  return kExitUsage;
}

// ", did you mean /rect?" for a mistyped switch among `known`; "" when none
// is that near.
template <size_t N>
std::string NearestSwitchHint(const std::wstring& argument, const char* const (&known)[N]) {
  // N is deduced from the array, so a switch added to a list is counted without a change here.
  const char* nearest = NearestWord(AnsiFromWide(argument).c_str(), known, static_cast<int>(N));
  return nearest ? std::string(", did you mean ") + nearest + "?" : "";
}

const char* const kApplySwitches[] = {"/resolution", "/rect"};
const char* const kCommands[] = {"/apply", "/query", "/register", "/help"};

// "/word": a switch, not a file name (a path has a separator or a dot).
bool LooksLikeSwitch(const std::wstring& argument) {
  // A lone "/" is no switch; "/?" is let through next because its question mark would fail the
  // letter test.
  if (argument.size() < 2 || argument[0] != L'/') return false;
  if (argument == L"/?") return true;
  // Letters only: "/rect" passes and "/tmp/a.png" fails at its second slash, but a bare "/photo"
  // counts as a switch.
  for (size_t i = 1; i < argument.size(); ++i) {
    if (!iswalpha(argument[i])) return false;
  }
  return true;
}

// A whole decimal number in [low, high].
bool ParseNumber(const std::wstring& text, long low, long high, long* value) {
  // Nine digits give at most 999999999, which fits a 32-bit long, so the sum below cannot
  // overflow. Leading zeros count towards the nine, and a sign fails the digit test.
  if (text.empty() || text.size() > 9) return false;
  long number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    number = number * 10 + (c - L'0');
  }
  if (number < low || number > high) return false;
  *value = number;
  return true;
}

// "X,Y,W,H" with W and H positive.
bool ParseRect(const std::wstring& text, HostRect* rect) {
  long values[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = text.find(L',', start);
    // The first three parts must end at a comma and the fourth must not: "1,2,3" fails at i = 2,
    // "1,2,3,4,5" at i = 3.
    if ((i < 3) != (comma != std::wstring::npos)) return false;
    std::wstring part = text.substr(start, i < 3 ? comma - start : std::wstring::npos);
    if (!ParseNumber(part, i < 2 ? 0 : 1, 1000000, &values[i])) return false;
    start = comma + 1;
  }
  // The right and bottom edges are inclusive, hence the - 1: "10,20,30,40" gives left 10, top 20,
  // right 39, bottom 59.
  rect->left = values[0];
  rect->top = values[1];
  rect->right = values[0] + values[2] - 1;
  rect->bottom = values[1] + values[3] - 1;
  return true;
}

// The system calls this on a thread of its own, so it only sets the flag and leaves the cleanup to
// the running code. For Ctrl-C and Ctrl-Break, TRUE keeps the default handler from ending the
// process before that.
BOOL WINAPI StopOnControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&stopRequested, 1);
    return TRUE;
  }
  return FALSE;
}

int ScriptedProgress(int, int, int) { return stopRequested ? 1 : 0; }

// The first effect of the registry branch; skipped modules are reported.
bool FindEffect(std::vector<EffectModule>* modules) {
  std::vector<std::string> problems;
  *modules = DiscoverEffectModules(&problems);
  // Problems are printed even when other modules load; a skipped module does not by itself fail
  // the command.
  for (const std::string& problem : problems) Message(problem);
  // False means the list is empty, so after true a caller may use modules[0] without another
  // check.
  return !modules->empty();
}

// Filled by ParseOptions for both /apply and /query. The have flags tell a switch that was given
// from a default; input and output are set by Apply alone.
struct ApplyArguments {
  std::string parms;
  bool haveResolution = false;
  long resolution = 0;
  bool haveRect = false;
  HostRect rect{};
  std::wstring input;
  std::wstring output;
};

// Parses the arguments after the command; 0 or a usage error status.
int ParseOptions(int argc, wchar_t** argv, int first, ApplyArguments* arguments, std::vector<std::wstring>* rest) {
  // Switches and file names may be mixed in any order, and a repeated switch replaces its earlier
  // value. Callers start at 3, so the parameter string in argv[2] is never taken for a switch.
  for (int i = first; i < argc; ++i) {
    std::wstring argument = argv[i];
    if (argument == L"/resolution") {
      if (i + 1 >= argc) return UsageError("/resolution needs a number");
      if (!ParseNumber(argv[i + 1], 1, 1000000, &arguments->resolution)) {
        return UsageError("/resolution " + AnsiFromWide(argv[i + 1]) + ": not a whole number in 1..1000000");
      }
      arguments->haveResolution = true;
      ++i;
    } else if (argument == L"/rect") {
      if (i + 1 >= argc) return UsageError("/rect needs X,Y,W,H");
      if (!ParseRect(argv[i + 1], &arguments->rect)) {
        return UsageError("/rect " + AnsiFromWide(argv[i + 1]) +
                          ": not X,Y,W,H (whole numbers, width and height at least 1)");
      }
      arguments->haveRect = true;
      ++i;
    } else if (LooksLikeSwitch(argument)) {
      return UsageError("unknown option " + AnsiFromWide(argument) + NearestSwitchHint(argument, kApplySwitches));
    } else {
      // The number of names is left to the caller: Apply wants two, Query none.
      rest->push_back(argument);
    }
  }
  return 0;
}

// Stopped by Ctrl-C: nothing was written (a temporary file is gone with it).
int StoppedRun(const std::wstring& output) {
  Message("stopped; " + AnsiFromWide(output) + " was not written");
  return kExitStopped;
}

int ApplyStoppable(const ApplyArguments& arguments) {
  HostImage image;
  std::string error;
  if (!LoadImageFile(arguments.input, &image, &error, &stopRequested)) {
    // A stopped load also comes back as a failure, so the flag is tested before the error is
    // reported.
    if (stopRequested) return StoppedRun(arguments.output);
    Message(error);
    return kExitFileError;
  }
  HostRect rect = WholeImage(image);
  if (arguments.haveRect) {
    rect = arguments.rect;
    // This check has to wait for the load, since the image's size is not known when the arguments
    // are parsed.
    if (!RectInsideImage(rect, image)) {
      char text[160];
      std::snprintf(text, sizeof text, "/rect: the rectangle does not lie inside the %dx%d image", image.width,
                    image.height);
      FreeImage(&image);
      return UsageError(text);
    }
  }
  if (arguments.haveResolution) image.resolution = static_cast<int>(arguments.resolution);

  std::vector<EffectModule> modules;
  if (!FindEffect(&modules)) {
    FreeImage(&image);
    return kExitFileError;
  }
  HostImage result;
  // The effect reads one frame and writes the other. Starting from a copy means that pixels it
  // does not write, such as those outside /rect, already hold the input's values.
  if (!CopyImage(image, &result)) {
    Message("not enough memory for the result");
    FreeImage(&image);
    return kExitFileError;
  }
  RunOutcome outcome = RunModuleEffect(modules[0], arguments.parms.c_str(), image.frame, result.frame,
                                       image.bytesPerPixel, image.resolution, rect, ScriptedProgress);
  FreeImage(&image);
  for (EffectModule& module : modules) UnloadEffectModule(&module);
  // The flag is tested besides the outcome because Ctrl-C may come after the effect's last
  // progress call.
  if (outcome != kRunDone || stopRequested) {
    FreeImage(&result);
    if (outcome == kRunStopped || stopRequested) return StoppedRun(arguments.output);
    Message("the effect failed; " + AnsiFromWide(arguments.output) + " was not written");
    return kExitFileError;
  }
  result.parms = arguments.parms;
  bool saved = SaveImageFile(arguments.output, result, &error, &stopRequested);
  FreeImage(&result);
  // The flag counts only when saving failed: a Ctrl-C that comes too late to prevent the file
  // still ends in kExitOk.
  if (!saved) {
    if (stopRequested) return StoppedRun(arguments.output);
    Message(error);
    return kExitFileError;
  }
  std::printf("crazelhost: wrote %s\n", AnsiFromWide(arguments.output).c_str());
  return kExitOk;
}

int Apply(int argc, wchar_t** argv) {
  if (argc < 3) return UsageError("/apply needs a parameter string, an input and an output");
  ApplyArguments arguments;
  arguments.parms = AnsiFromWide(argv[2]);
  std::vector<std::wstring> files;
  int status = ParseOptions(argc, argv, 3, &arguments, &files);
  if (status != 0) return status;
  if (files.size() != 2) return UsageError("/apply needs exactly one input and one output file");
  arguments.input = files[0];
  arguments.output = files[1];
  // Ctrl-C stops every phase, loading and saving included.
  InterlockedExchange(&stopRequested, 0);
  // The flag is cleared before the handler goes in; the other way round, an early Ctrl-C could be
  // wiped out.
  SetConsoleCtrlHandler(StopOnControl, TRUE);
  status = ApplyStoppable(arguments);
  SetConsoleCtrlHandler(StopOnControl, FALSE);
  return status;
}

int Query(int argc, wchar_t** argv) {
  if (argc < 3) return UsageError("/query needs a parameter string");
  ApplyArguments arguments;
  arguments.parms = AnsiFromWide(argv[2]);
  std::vector<std::wstring> rest;
  int status = ParseOptions(argc, argv, 3, &arguments, &rest);
  if (status != 0) return status;
  // ParseOptions accepts /rect for either command, so it is refused here.
  if (!rest.empty() || arguments.haveRect) return UsageError("/query takes a parameter string and /resolution only");
  std::vector<EffectModule> modules;
  if (!FindEffect(&modules)) return kExitFileError;
  const EffectModule& module = modules[0];
  FXQueryBlock block;
  block.resolution = arguments.haveResolution ? static_cast<int32_t>(arguments.resolution) : 72;
  // The block borrows this pointer; arguments must outlive both queries.
  block.paramString = arguments.parms.c_str();
  // Set to -1 before each query, so an answer the module does not fill in prints as -1.
  int answer = -1;
  int known = module.query(0, &block, &answer);
  std::printf("%s: query 0: %s %d\n", module.name.c_str(), known ? "answer" : "unknown", answer);
  answer = -1;
  known = module.query(2, &block, &answer);
  std::printf("%s: query 2 (\"%s\" at resolution %d): %s %d%s\n", module.name.c_str(), arguments.parms.c_str(),
              static_cast<int>(block.resolution), known ? "answer" : "unknown", answer,
              !known ? "" : (answer ? " (valid)" : " (invalid)"));
  for (EffectModule& loaded : modules) UnloadEffectModule(&loaded);
  // An invalid string still exits with kExitOk; the verdict is only in the printed line.
  return kExitOk;
}

int Register(int argc, wchar_t** argv) {
  if (argc != 3) return UsageError("/register needs exactly one module path");
  std::string path = AnsiFromWide(argv[2]);
  // The module records the path it was loaded from, so give it a full one.
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // The call returns 0 on failure and the needed size when the buffer is too small; in both cases
  // the path stays as typed.
  if (length > 0 && length < sizeof full) path = full;
  std::string error;
  if (!RegisterEffectModule(path, &error)) {
    Message(error);
    return kExitFileError;
  }
  std::printf("crazelhost: registered %s\n", path.c_str());
  return kExitOk;
}

}  // namespace

std::string AnsiFromWide(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call measures, the second fills. The length is passed explicitly, so no terminator
  // is counted, and empty text returns earlier because the API rejects a zero length. Characters
  // the ANSI code page lacks are replaced; a failed conversion gives "".
  int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
  }
  return result;
}

std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &result[0], size);
  return result;
}

// "photo.png" or no argument gives false; a misspelt "/aply" gives true and ends in RunScripted's
// error with a hint.
bool IsScriptedCommand(int argc, wchar_t** argv) {
  // Any switch first, known or not: a mistyped one must not open the window.
  return argc >= 2 && LooksLikeSwitch(argv[1]);
}

// Reads argv[1] unchecked, so IsScriptedCommand must have returned true first.
int RunScripted(int argc, wchar_t** argv) {
  std::wstring command = argv[1];
  if (command == L"/apply") return Apply(argc, argv);
  if (command == L"/query") return Query(argc, argv);
  if (command == L"/register") return Register(argc, argv);
  if (command == L"/help" || command == L"/?") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  return UsageError("unknown command " + AnsiFromWide(command) + NearestSwitchHint(command, kCommands) +
                    "; the commands are /apply, /query and /register");
}
