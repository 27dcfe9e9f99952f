// Save options in brackets, checked against the format's libvips saver
// before anything is read or written. libvips takes a value out of range
// (Q=950) with a GLib warning and saves with the default instead, and
// reads "Q=95x" as 95 and "strip=off" as true, so each option is checked
// here, by the saver's own description of it, and refused in words.
#include "cli/save_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vips/vips.h>

#include "cli/library_errors.h"
#include "cli/output_format.h"

namespace {

// One piece between commas. With "Q = 90", text is "Q = 90", name "Q" and value "90"; without an
// equals sign value stays empty.
struct SaveOption {
  std::string text;  // as given, for messages
  std::string name;
  std::string value;
  // Tells "strip" from "strip=": the first stands for true, the second has an empty value, which
  // is refused for a boolean.
  bool hasValue;
};

// Strips spaces and tabs from both ends. Blank text returns early, because substr would throw on a
// start of npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "Q=90,strip" into its options; false with the problem for an empty one.
bool SplitSaveOptions(const std::string& text, std::vector<SaveOption>* options, std::string* problem) {
  size_t start = 0;
  for (;;) {
    // After the last comma find gives npos; the minimum turns that into the text's end, so the
    // last option is cut like the others and the loop can tell it is done.
    const size_t comma = std::min(text.find(',', start), text.size());
    SaveOption option;
    option.text = Trimmed(text.substr(start, comma - start));
    // The first equals sign splits the option; later ones stay in the value.
    const size_t equals = option.text.find('=');
    option.hasValue = equals != std::string::npos;
    option.name = Trimmed(option.text.substr(0, equals));
    if (option.hasValue) option.value = Trimmed(option.text.substr(equals + 1));
    // Catches ",," and "=5", and also a comma at the end: "Q=90," leaves start at the text's size,
    // which cuts an empty piece.
    if (option.name.empty()) {
      *problem = "an empty option between commas";
      return false;
    }
    options->push_back(option);
    if (comma == text.size()) return true;
    start = comma + 1;
  }
}

// Checks the characters before strtoll sees them, since strtoll skips leading blanks and stops
// quietly at the x of "95x". Twenty characters hold a sign and the 19 digits of the largest long
// long; longer text is refused, even if it is padded with zeros.
bool ParseWhole(const std::string& text, long long* number) {
  if (text.empty() || text.size() > 20) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '-' || c == '+') && text.size() > 1)) return false;
  }
  // strtoll reports overflow through errno but doesn't reset it on success, so an older error
  // would look like one of its own.
  errno = 0;
  *number = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

// Reads with a decimal point whatever the locale.
bool ParseNumber(const std::string& text, double* number) {
  if (text.empty()) return false;
  char* end = nullptr;
  *number = g_ascii_strtod(text.c_str(), &end);
  // The whole text must be used up, so "1.5x" fails; "inf", "nan" and an overflowing "1e999" fail
  // as not finite.
  return end == text.c_str() + text.size() && std::isfinite(*number);
}

// For "255 128 0" each turn parses one number and moves start to the next; after the last, start
// becomes npos and the loop ends. A blank list is refused, not taken as empty.
bool IsNumberList(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  while (start != std::string::npos) {
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    double number = 0.0;
    if (!ParseNumber(text.substr(start, end - start), &number)) return false;
    start = text.find_first_not_of(" \t", end);
  }
  return true;
}

// Ten significant digits without trailing zeros, so 100.0 reads "100"; the longest result fits the
// 32 bytes.
std::string NumberText(double number) {
  char text[32];
  g_ascii_formatd(text, sizeof text, "%.10g", number);
  return text;
}

std::string WholeRange(long long least, long long most) {
  return "a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

// The names an enum's or flags' values go by ("last" only counts them).
std::string ValueNames(GType type) {
  std::string names;
  auto add = [&names](const char* nick) {
    if (std::strcmp(nick, "last") == 0) return;
    names += (names.empty() ? "" : ", ") + std::string(nick);
  };
  if (G_TYPE_IS_ENUM(type)) {
    // The class reference keeps the table of values alive while it is read; add copies each nick,
    // so the names outlast the unref.
    GEnumClass* values = static_cast<GEnumClass*>(g_type_class_ref(type));
    for (guint i = 0; i < values->n_values; ++i) add(values->values[i].value_nick);
    g_type_class_unref(values);
  } else {
    GFlagsClass* values = static_cast<GFlagsClass*>(g_type_class_ref(type));
    for (guint i = 0; i < values->n_values; ++i) add(values->values[i].value_nick);
    g_type_class_unref(values);
  }
  return names;
}

// Takes the short nick or the full name, in exact case. The lookup's result becomes a bool before
// the class is released.
bool IsEnumValue(GType type, const std::string& value) {
  GEnumClass* values = static_cast<GEnumClass*>(g_type_class_ref(type));
  const bool known = g_enum_get_value_by_nick(values, value.c_str()) || g_enum_get_value_by_name(values, value.c_str());
  g_type_class_unref(values);
  return known && value != "last";
}

bool IsTrueOrFalse(const std::string& value) {
  for (const char* word : {"true", "false", "yes", "no", "1", "0"}) {
    if (g_ascii_strcasecmp(value.c_str(), word) == 0) return true;
  }
  return false;
}

// What is wrong with one option for the saver `saver`, or "".
std::string OptionProblem(VipsObject* saver, const SaveOption& option, const char* formatName) {
  GParamSpec* spec = nullptr;
  VipsArgumentClass* argumentClass = nullptr;
  VipsArgumentInstance* argumentInstance = nullptr;
  // The order matters: argumentClass is filled in by a lookup that succeeds, so its flags are read
  // after that test. Outputs and required arguments count as unknown names, since they are not the
  // user's to set here.
  if (vips_object_get_argument(saver, option.name.c_str(), &spec, &argumentClass, &argumentInstance) != 0 ||
      !(argumentClass->flags & VIPS_ARGUMENT_INPUT) || (argumentClass->flags & VIPS_ARGUMENT_REQUIRED)) {
    vips_error_clear();
    return std::string(formatName) + " has no save option \"" + option.name + "\"";
  }
  const std::string& name = option.name;
  const std::string& value = option.value;
  const GType type = G_PARAM_SPEC_VALUE_TYPE(spec);
  // Comes first because a boolean is the one type whose value may be left out.
  if (type == G_TYPE_BOOLEAN) {
    if (!option.hasValue || IsTrueOrFalse(value)) return "";
    return name + " is true or false, or stands alone for true";
  }
  // Each branch below fills in wanted even when no value was given, as the message for a missing
  // value needs it too.
  std::string wanted;
  bool fits = false;
  long long whole = 0;
  double number = 0.0;
  if (G_IS_PARAM_SPEC_INT(spec)) {
    const GParamSpecInt* range = G_PARAM_SPEC_INT(spec);
    wanted = WholeRange(range->minimum, range->maximum);
    // Both ends are allowed, and whole is compared once it has parsed: in a range of 1 to 100,
    // "950" parses but doesn't fit, and "95x" fails before the comparison.
    fits = ParseWhole(value, &whole) && whole >= range->minimum && whole <= range->maximum;
  } else if (G_IS_PARAM_SPEC_UINT(spec)) {
    const GParamSpecUInt* range = G_PARAM_SPEC_UINT(spec);
    wanted = WholeRange(range->minimum, range->maximum);
    fits = ParseWhole(value, &whole) && whole >= range->minimum && whole <= range->maximum;
  } else if (G_IS_PARAM_SPEC_INT64(spec)) {
    const GParamSpecInt64* range = G_PARAM_SPEC_INT64(spec);
    wanted = WholeRange(range->minimum, range->maximum);
    fits = ParseWhole(value, &whole) && whole >= range->minimum && whole <= range->maximum;
  } else if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
    const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(spec);
    wanted = "a number from " + NumberText(range->minimum) + " to " + NumberText(range->maximum);
    fits = ParseNumber(value, &number) && number >= range->minimum && number <= range->maximum;
  } else if (G_TYPE_IS_ENUM(type)) {
    wanted = "one of " + ValueNames(type);
    fits = IsEnumValue(type, value);
  } else if (G_TYPE_IS_FLAGS(type)) {
    // A name, or the flags' number.
    GFlagsClass* flags = static_cast<GFlagsClass*>(g_type_class_ref(type));
    // Copied out because the class may go once it is released.
    const guint mask = flags->mask;
    g_type_class_unref(flags);
    wanted = "one of " + ValueNames(type) + ", or a number of them added";
    fits = ParseWhole(value, &whole) ? whole >= 0 && (static_cast<unsigned long long>(whole) & ~mask) == 0
                                     : vips_flags_from_nick(nullptr, type, value.c_str()) >= 0;
    // An unknown nick leaves a message in libvips' error buffer; the words built here replace it.
    vips_error_clear();
  } else if (type == VIPS_TYPE_ARRAY_DOUBLE) {
    wanted = "a number, or numbers separated by spaces";
    fits = IsNumberList(value);
  } else {
    // Text and lists: libvips reads them.
    wanted = "a value, as " + name + "=...";
    // Passes for now: CheckSaveOptions still hands the whole string to LibraryTakesOptions.
    fits = true;
  }
  // "Q" alone ends here, while "Q=" has a value, though an empty one, and is told what Q is.
  if (!option.hasValue) return name + " needs " + wanted + ", as " + name + "=...";
  return fits ? "" : name + " is " + wanted;
}

// The saver's command, "jpegsave", as `vips` lists its options.
std::string SaverCommand(const char* saverType) {
  const char* nickname = vips_nickname_find(g_type_from_name(saverType));
  std::string command = nickname ? nickname : "";
  const std::string suffix = "_target";
  if (command.size() > suffix.size() && command.compare(command.size() - suffix.size(), suffix.size(), suffix) == 0) {
    // "jpegsave_target" loses its last seven characters and becomes "jpegsave".
    command.resize(command.size() - suffix.size());
  }
  return command;
}

// libvips' setting of options, with GLib's warnings of values it would
// not take counted instead of printed.
void CountWarning(const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }

// Sets the options on the trial saver without running it. Both tests at the end are needed: a
// value out of range may bring just a warning while the call itself succeeds.
bool LibraryTakesOptions(VipsObject* saver, const std::string& options) {
  int warnings = 0;
  const guint handler = g_log_set_handler(
      "GLib-GObject", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL), CountWarning, &warnings);
  const bool taken = vips_object_set_from_string(saver, options.c_str()) == 0;
  // The handler holds the address of the local count, so it must be gone before this function
  // returns.
  g_log_remove_handler("GLib-GObject", handler);
  return taken && warnings == 0;
}

}  // namespace

// Works from the particular to the general: the string is split, each option is checked by
// OptionProblem, and libvips then tries them all together. An empty problem means no fault so far,
// and the first fault ends the search.
bool CheckSaveOptions(const OutputTarget& target, std::string* reason) {
  if (target.saveOptions.empty()) return true;
  const char* saverType = vips_foreign_find_save_target(target.format->suffix);
  vips_error_clear();
  VipsOperation* saver = saverType ? vips_operation_new(saverType) : nullptr;
  // The option at fault, or all of them.
  std::string subject = "[" + target.saveOptions + "]";
  std::string problem;
  std::vector<SaveOption> options;
  if (!saver) {
    problem = std::string("this libvips has no ") + target.format->name + " saver";
  } else if (SplitSaveOptions(target.saveOptions, &options, &problem)) {
    for (const SaveOption& option : options) {
      problem = OptionProblem(VIPS_OBJECT(saver), option, target.format->name);
      if (!problem.empty()) {
        // Narrows the message from the whole bracket to the option at fault.
        subject = option.text;
        break;
      }
    }
    if (problem.empty() && !LibraryTakesOptions(VIPS_OBJECT(saver), target.saveOptions)) {
      // The error buffer has to be read here, before it is cleared below.
      problem = std::string("not ") + target.format->name + " save options: " +
                LastLine(vips_error_buffer(), "a value libvips does not take");
    }
  }
  if (saver) g_object_unref(saver);
  vips_error_clear();
  if (problem.empty()) return true;
  const std::string command = saverType ? SaverCommand(saverType) : "";
  *reason = subject + ": " + problem;
  // A refusal then reads like: Q=950: Q is a whole number from 1 to 100 ("vips jpegsave" lists
  // ...).
  if (!command.empty()) *reason += " (\"vips " + command + "\" lists the " + target.format->name + " save options)";
  return false;
}
