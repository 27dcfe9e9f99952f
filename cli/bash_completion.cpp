// make_bash_completion: writes crazel's bash completion from its option
// table, at build time, so that the completion offers exactly the options
// the tool takes:
//   make_bash_completion > crazel
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// Builds the completion script as one string and writes it to standard output. The option table
// feeds two parts of it: the list of spellings offered after a dash, and one case branch for each
// option that takes a value. The generated function looks at the previous word first, then for a
// leading dash, and otherwise offers files. A new kind of value needs its own case in the switch,
// or its branch gets an empty reply.
std::string Join(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
  return joined;
}

// "a|b" for a case pattern of the option's spellings.
std::string Pattern(const OptionSpelling& option) {
  std::string pattern;
  for (const std::string& name : option.names) pattern += (pattern.empty() ? "" : "|") + name;
  return pattern;
}

std::string CompletionScript() {
  const std::vector<OptionSpelling> options = OptionSpellings();
  std::vector<std::string> names;
  std::string valueCases;
  for (const OptionSpelling& option : options) {
    names.insert(names.end(), option.names.begin(), option.names.end());
    std::string reply;
    switch (option.value) {
      // Skips the branch only: the spellings are already in names, and the word after such an
      // option completes like any other.
      case kValueNone: continue;
      // Free text: returning with no replies set keeps file names from being offered.
      case kValueText: reply = "return 0"; break;
      case kValueChoice: reply = "COMPREPLY=($(compgen -W \"" + Join(option.choices) + "\" -- \"$cur\")); return 0"; break;
      case kValueFolder: reply = "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\")); return 0"; break;
      case kValueFile: reply = "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); return 0"; break;
    }
    valueCases += "    " + Pattern(option) + ") " + reply + " ;;\n";
  }
  // For --name=va bash passes the words --name, = and va, so prev is = and is replaced by the word
  // two back, --name, which then matches its branch.
  return "# bash completion for crazel, made from the tool's option table when it is built.\n"
         "_crazel() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\"\"\n"
         "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  # --option=value: the value after the '=' (bash splits the word there).\n"
         "  if [ \"$cur\" = \"=\" ]; then cur=\"\"; fi\n"
         "  if [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -gt 1 ]; then prev=${COMP_WORDS[COMP_CWORD-2]}; fi\n"
         "  case $prev in\n" +
         valueCases +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" + Join(names) + "\" -- \"$cur\"))\n"
         "    return 0\n"
         "  fi\n"
         "  compopt -o filenames\n"
         "  COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then COMPREPLY+=($(compgen -W \"sheet\" -- \"$cur\")); fi\n"
         "}\n"
         "complete -F _crazel crazel\n";
}

}  // namespace

int main() {
  const std::string script = CompletionScript();
  // fwrite may only fill the buffer, so the flush is checked too; a full disk then gives exit code
  // 1.
  return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
