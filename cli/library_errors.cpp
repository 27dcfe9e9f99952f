#include "cli/library_errors.h"

#include <cstddef>
#include <initializer_list>

#include "cli/messages.h"

using vips::VError;

// The last line of a libvips message, without the operation's name in front.
std::string LastLine(std::string text, const char* fallback) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const size_t newline = text.rfind('\n');
  if (newline != std::string::npos) text = text.substr(newline + 1);
  const size_t colon = text.find(": ");
  if (colon != std::string::npos && text.find(' ') > colon) text = text.substr(colon + 2);
  return text.empty() ? fallback : text;
}

// libvips' words for a failed allocation or thread, which say nothing of
// the file.
bool ShortOfResources(const std::string& detail) {
  for (const char* words : {"out of memory", "Cannot allocate memory", "Error creating thread", "unable to allocate"}) {
    if (detail.find(words) != std::string::npos) return true;
  }
  return false;
}

// Why an encoder failed, in words: the system's error when a write met
// one, else libvips' detail unless it only names its target.
std::string WriteReason(const std::string& detail, int writeError) {
  if (writeError) return SystemErrorText(writeError);
  if (ShortOfResources(detail)) return "not enough memory to write the image (" + detail + ")";
  if (detail.find("to target") != std::string::npos) return "cannot write the image";
  return detail;
}

// What libvips reported last (its error buffer, then cleared).
std::string LibraryReason(const char* fallback) {
  std::string text = vips_error_buffer();
  vips_error_clear();
  return LastLine(text, fallback);
}

std::string LibraryReason(const VError& error, const char* fallback) {
  vips_error_clear();
  return LastLine(error.what(), fallback);
}

