// libvips' errors in the tool's own words.
#pragma once

#include <string>

#include <vips/vips8>

// The last line of a libvips message, without the operation's name in
// front; `fallback` when nothing is left.
std::string LastLine(std::string text, const char* fallback);
// libvips' words for a failed allocation or thread, which say nothing of
// the file.
bool ShortOfResources(const std::string& detail);
// Why an encoder failed, in words: the system's error when a write met one
// (`writeError`), else libvips' detail unless it only names its target.
std::string WriteReason(const std::string& detail, int writeError);
// What libvips reported last (its error buffer, then cleared).
std::string LibraryReason(const char* fallback);
std::string LibraryReason(const vips::VError& error, const char* fallback);
