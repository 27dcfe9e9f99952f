// Messages on standard error, each one line, below any progress bar.
#include <cstdio>

#include "cli/cli.h"

void ReportError(const std::string& subject, const std::string& text) {
  EndProgress();
  if (subject.empty()) {
    std::fprintf(stderr, "crazel: %s\n", text.c_str());
  } else {
    std::fprintf(stderr, "crazel: %s: %s\n", subject.c_str(), text.c_str());
  }
  std::fflush(stderr);
}

void ReportNote(const std::string& text) { ReportError("", text); }
