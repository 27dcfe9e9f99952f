// The recipe a result carries. libvips writes TIFF's description and WebP's
// XMP from image fields; PNG's text chunks (this libvips cuts a keyword at
// its first space) and JPEG's comment (which it does not write) are put
// into the encoder's stream here, right after the header, so that the
// file is still written front to back.
#include "cli/recipe.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "cli/exit_status.h"
#include "cli/images.h"
#include "cli/library_errors.h"
#include "cli/messages.h"
#include "cli/parameters.h"
#include "parms/parms.h"
#include "plugin/plugin.h"

using vips::VImage;
using vips::VTarget;

namespace {

// The PNG keywords, and the same names at the start of each line of the text form.
const char* const kRecipeParametersKey = "Crazel parameters";
const char* const kRecipeScaleKey = "Crazel scale";
const char* const kRecipeResolutionKey = "Crazel resolution";

// The recipe's fields as a file holds them, before any check.
struct RecipeText {
  bool haveParameters = false, haveScale = false, haveResolution = false;
  std::string parameters, scale, resolution;
};

enum Splice { kNoSplice, kPngSplice, kJpegSplice };

Splice SpliceOf(const char* formatName) {
  const std::string name = formatName;
  return name == "PNG" ? kPngSplice : name == "JPEG" ? kJpegSplice : kNoSplice;
}

void PutBigEndian32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xff));
}

// One tEXt chunk: keyword, a zero byte, the text; its CRC over type and data.
std::string PngTextChunk(const std::string& keyword, const std::string& text) {
  const std::string body = "tEXt" + keyword + std::string(1, '\0') + text;
  std::string chunk;
  PutBigEndian32(&chunk, static_cast<uint32_t>(body.size() - 4));
  chunk += body;
  PutBigEndian32(&chunk, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
  return chunk;
}

std::string SpliceBytes(const Recipe& recipe, Splice splice) {
  if (splice == kPngSplice) {
    return PngTextChunk(kRecipeParametersKey, recipe.parameters) +
           PngTextChunk(kRecipeScaleKey, std::to_string(recipe.scale)) +
           PngTextChunk(kRecipeResolutionKey, std::to_string(recipe.resolution));
  }
  const std::string text = RecipeLines(recipe);
  std::string segment = "\xff\xfe";
  segment.push_back(static_cast<char>((text.size() + 2) >> 8));
  segment.push_back(static_cast<char>((text.size() + 2) & 0xff));
  return segment + text;
}

unsigned Byte(const std::string& bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Where the recipe goes in a stream that begins with `head`: after PNG's
// IHDR chunk, or after JPEG's SOI and the APPn segments that follow it
// (JFIF and Exif each want theirs first, and readers look for the others
// there); 0 while more of the stream is needed.
size_t SpliceOffset(const std::string& head, Splice splice) {
  if (splice == kPngSplice) {
    if (head.size() < 16) return 0;
    const size_t length = (Byte(head, 8) << 24) | (Byte(head, 9) << 16) | (Byte(head, 10) << 8) | Byte(head, 11);
    const size_t end = 8 + 12 + length;
    return head.size() >= end ? end : 0;
  }
  size_t at = 2;
  for (;;) {
    if (head.size() < at + 4) return 0;
    if (Byte(head, at) != 0xff || (Byte(head, at + 1) & 0xf0) != 0xe0) return at;
    at += 2 + ((Byte(head, at + 2) << 8) | Byte(head, at + 3));
  }
}

struct SpliceState {
  VTarget inner;
  Splice splice;
  std::string insert;
  std::string held;  // the stream's start, until the place is known
  bool done;
};

bool Forward(SpliceState* state, const void* data, size_t length) {
  return vips_target_write(state->inner.get_target(), data, length) == 0;
}

gint64 WriteSpliced(VipsTargetCustom*, const void* data, gint64 length, void* user) {
  SpliceState* state = static_cast<SpliceState*>(user);
  if (state->done) return Forward(state, data, static_cast<size_t>(length)) ? length : -1;
  state->held.append(static_cast<const char*>(data), static_cast<size_t>(length));
  const size_t at = SpliceOffset(state->held, state->splice);
  if (!at) return length;
  state->done = true;
  const std::string bytes = state->held.substr(0, at) + state->insert + state->held.substr(at);
  state->held.clear();
  return Forward(state, bytes.data(), bytes.size()) ? length : -1;
}

int EndSpliced(VipsTargetCustom*, void* user) {
  SpliceState* state = static_cast<SpliceState*>(user);
  // A stream too short to have a header goes out as it came.
  if (!state->held.empty() && !Forward(state, state->held.data(), state->held.size())) return -1;
  state->held.clear();
  return vips_target_end(state->inner.get_target());
}

void FreeSplice(gpointer user, GClosure*) { delete static_cast<SpliceState*>(user); }

std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The five named entities and numeric references; anything else as it is.
std::string XmlUnescaped(const std::string& text) {
  static const struct { const char* name; char c; } kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool taken = false;
    for (const auto& entity : kNamed) {
      if (text.compare(i, std::strlen(entity.name), entity.name) == 0) {
        out += entity.c;
        i += std::strlen(entity.name);
        taken = true;
        break;
      }
    }
    if (!taken && text.compare(i, 2, "&#") == 0) {
      const size_t end = text.find(';', i);
      const bool hex = i + 2 < text.size() && (text[i + 2] == 'x' || text[i + 2] == 'X');
      const size_t first = i + (hex ? 3 : 2);
      const std::string digits = end == std::string::npos || end < first ? "" : text.substr(first, end - first);
      char* stop = nullptr;
      const long code = digits.empty() ? -1 : std::strtol(digits.c_str(), &stop, hex ? 16 : 10);
      if (code >= 0 && code < 128 && stop && *stop == '\0') {
        out += static_cast<char>(code);
        i = end + 1;
        taken = true;
      }
    }
    if (!taken) out += text[i++];
  }
  return out;
}

const char* const kDescriptionOpen = "<dc:description";
const char* const kDescriptionClose = "</dc:description>";

// The packet without its dc:description element(s).
std::string WithoutDescription(std::string xmp) {
  for (size_t at; (at = xmp.find(kDescriptionOpen)) != std::string::npos;) {
    const size_t tagEnd = xmp.find('>', at);
    if (tagEnd == std::string::npos) break;
    size_t end = tagEnd + 1;
    if (xmp[tagEnd - 1] != '/') {
      const size_t close = xmp.find(kDescriptionClose, tagEnd);
      if (close == std::string::npos) break;
      end = close + std::strlen(kDescriptionClose);
    }
    xmp.erase(at, end - at);
  }
  return xmp;
}

// The text of the packet's dc:description (its first rdf:li), or false.
bool XmpDescription(const std::string& xmp, std::string* text) {
  const size_t open = xmp.find(kDescriptionOpen);
  if (open == std::string::npos) return false;
  const size_t close = xmp.find(kDescriptionClose, open);
  const size_t item = xmp.find("<rdf:li", open);
  if (close == std::string::npos || item == std::string::npos || item > close) return false;
  const size_t start = xmp.find('>', item);
  const size_t end = xmp.find("</rdf:li>", item);
  if (start == std::string::npos || end == std::string::npos || end < start || end > close) return false;
  *text = XmlUnescaped(xmp.substr(start + 1, end - start - 1));
  return true;
}

// A JPEG file's comment segments (those before its first scan), joined by
// line ends; false when it is no JPEG or holds none.
bool JpegComments(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char marker[4];
  bool found = false;
  if (std::fread(marker, 1, 2, file) == 2 && marker[0] == 0xff && marker[1] == 0xd8) {
    while (std::fread(marker, 1, 4, file) == 4 && marker[0] == 0xff) {
      const unsigned kind = marker[1];
      const long length = (marker[2] << 8) | marker[3];
      if (kind == 0xda || kind == 0xd9 || length < 2) break;  // the scan: no more headers
      if (kind != 0xfe) {
        if (std::fseek(file, length - 2, SEEK_CUR) != 0) break;
        continue;
      }
      std::string comment(static_cast<size_t>(length - 2), '\0');
      if (std::fread(&comment[0], 1, comment.size(), file) != comment.size()) break;
      *text += (found ? "\n" : "") + comment;
      found = true;
    }
  }
  std::fclose(file);
  return found;
}

void TakeRecipeLine(const std::string& line, const char* key, bool* have, std::string* value) {
  const std::string prefix = std::string(key) + ": ";
  if (*have || line.compare(0, prefix.size(), prefix) != 0) return;
  *have = true;
  *value = line.substr(prefix.size());
}

// A PNG file's tEXt chunks of the recipe, wherever they lie (the page's
// older downloads put them after the image data, where libvips' header
// does not reach); false when it is no PNG. A chunk of the recipe whose
// CRC fails marks the text damaged.
bool PngRecipeText(const std::string& path, RecipeText* text, bool* damaged) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char head[8];
  const bool png = std::fread(head, 1, 8, file) == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0;
  while (png && std::fread(head, 1, 8, file) == 8) {
    const uint32_t length = (uint32_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (std::memcmp(head + 4, "IEND", 4) == 0 || length > 0x7fffffff) break;
    if (std::memcmp(head + 4, "tEXt", 4) != 0 || length > 65536) {
      if (std::fseek(file, long(length) + 4, SEEK_CUR) != 0) break;
      continue;
    }
    std::string body(length + 4, '\0');
    if (std::fread(&body[0], 1, body.size(), file) != body.size()) break;
    const size_t zero = body.find('\0');
    if (zero == std::string::npos || zero >= length) continue;
    const std::string keyword = body.substr(0, zero), value = body.substr(zero + 1, length - zero - 1);
    if (keyword.compare(0, 7, "Crazel ") != 0) continue;
    const std::string typed = "tEXt" + body.substr(0, length);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    const unsigned char* stored = reinterpret_cast<const unsigned char*>(body.data()) + length;
    if (crc != ((uint32_t(stored[0]) << 24) | (stored[1] << 16) | (stored[2] << 8) | stored[3])) *damaged = true;
    const std::string line = keyword + ": " + value;
    TakeRecipeLine(line, kRecipeParametersKey, &text->haveParameters, &text->parameters);
    TakeRecipeLine(line, kRecipeScaleKey, &text->haveScale, &text->scale);
    TakeRecipeLine(line, kRecipeResolutionKey, &text->haveResolution, &text->resolution);
  }
  std::fclose(file);
  return png;
}

bool AnyField(const RecipeText& text) { return text.haveParameters || text.haveScale || text.haveResolution; }

// A whole decimal number in low..high, as the options take one.
bool WholeNumberIn(const std::string& text, long low, long high, int* value) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || !(text[0] >= '0' && text[0] <= '9') || parsed < low || parsed > high) return false;
  *value = static_cast<int>(parsed);
  return true;
}

}  // namespace

Recipe RecipeOfRun(const RunParameters& run) {
  Recipe recipe;
  recipe.parameters = run.text;
  recipe.scale = run.crackScale;
  recipe.resolution = run.resolution;
  return recipe;
}

std::string RecipeLines(const Recipe& recipe) {
  return std::string(kRecipeParametersKey) + ": " + recipe.parameters + "\n" + kRecipeScaleKey + ": " +
         std::to_string(recipe.scale) + "\n" + kRecipeResolutionKey + ": " + std::to_string(recipe.resolution);
}

namespace {

// An XMP packet with the recipe as its dc:description, from `kept` (another
// packet, whose other fields stay) or from nothing.
std::string XmpWithRecipe(const std::string& kept, const std::string& lines) {
  const std::string description =
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
      "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
      XmlEscaped(lines) + "</rdf:li></rdf:Alt></dc:description></rdf:Description>";
  std::string xmp = WithoutDescription(kept);
  const size_t end = xmp.rfind("</rdf:RDF>");
  if (end != std::string::npos) return xmp.insert(end, description);
  // No packet, or none that is RDF: a packet of the recipe alone.
  return "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
         description + "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

}  // namespace

void PutRecipeFields(const Recipe& recipe, const char* formatName, VImage* picture) {
  if (recipe.parameters.empty()) return;
  const std::string name = formatName;
  if (name == "TIFF") picture->set(VIPS_META_IMAGEDESCRIPTION, RecipeLines(recipe).c_str());
  if (name == "WebP") {
    std::string kept;
    if (picture->get_typeof(VIPS_META_XMP_NAME) == VIPS_TYPE_BLOB) {
      size_t length = 0;
      const void* bytes = picture->get_blob(VIPS_META_XMP_NAME, &length);
      kept.assign(static_cast<const char*>(bytes), length);
    }
    const std::string xmp = XmpWithRecipe(kept, RecipeLines(recipe));
    vips_image_set_blob_copy(picture->get_image(), VIPS_META_XMP_NAME, xmp.data(), xmp.size());
  }
  // The file's own resolution stays exact; one given with --resolution is written.
  if (std::lround(picture->xres() * 25.4) != recipe.resolution) {
    const double perMillimetre = recipe.resolution / 25.4;
    *picture = picture->copy(VImage::option()->set("xres", perMillimetre)->set("yres", perMillimetre));
  }
}

VTarget RecipeTarget(const Recipe& recipe, const char* formatName, VTarget inner) {
  const Splice splice = SpliceOf(formatName);
  if (splice == kNoSplice || recipe.parameters.empty()) return inner;
  VipsTargetCustom* target = vips_target_custom_new();
  SpliceState* state = new SpliceState{inner, splice, SpliceBytes(recipe, splice), std::string(), false};
  g_signal_connect_data(target, "write", G_CALLBACK(WriteSpliced), state, FreeSplice, static_cast<GConnectFlags>(0));
  g_signal_connect(target, "end", G_CALLBACK(EndSpliced), state);
  return VTarget(VIPS_TARGET(target), vips::STEAL);
}

namespace {

// The fields of the text form's lines; lines of other kinds are ignored.
RecipeText ParseRecipeLines(const std::string& text) {
  RecipeText fields;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TakeRecipeLine(line, kRecipeParametersKey, &fields.haveParameters, &fields.parameters);
    TakeRecipeLine(line, kRecipeScaleKey, &fields.haveScale, &fields.scale);
    TakeRecipeLine(line, kRecipeResolutionKey, &fields.haveResolution, &fields.resolution);
    start = end + 1;
  }
  return fields;
}

// The recipe's text of a result file (libvips started). false with the
// reason when the file cannot be read or holds no recipe.
bool ReadRecipeText(const std::string& path, RecipeText* text, std::string* reason) {
  *text = RecipeText();
  std::string comments;
  if (JpegComments(path, &comments)) {
    *text = ParseRecipeLines(comments);
    if (AnyField(*text)) return true;
  }
  bool damaged = false;
  if (PngRecipeText(path, text, &damaged)) {
    if (damaged) {
      *reason = "its recipe is damaged: a text chunk fails its CRC";
      return false;
    }
    if (AnyField(*text)) return true;
  }
  VImage image;
  try {
    image = VImage::new_from_file(path.c_str(), VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
  } catch (const vips::VError& error) {
    *reason = "cannot be read: " + LibraryReason(error, "not an image libvips reads");
    return false;
  }
  const char* description = nullptr;
  if (image.get_typeof(VIPS_META_IMAGEDESCRIPTION) &&
      vips_image_get_string(image.get_image(), VIPS_META_IMAGEDESCRIPTION, &description) == 0) {
    *text = ParseRecipeLines(description);
    if (AnyField(*text)) return true;
  }
  if (image.get_typeof(VIPS_META_XMP_NAME) == VIPS_TYPE_BLOB) {
    size_t length = 0;
    const void* bytes = image.get_blob(VIPS_META_XMP_NAME, &length);
    std::string lines;
    if (XmpDescription(std::string(static_cast<const char*>(bytes), length), &lines)) {
      *text = ParseRecipeLines(lines);
      if (AnyField(*text)) return true;
    }
  }
  *reason = "holds no Crazel recipe (no \"" + std::string(kRecipeParametersKey) + "\" text)";
  return false;
}

// The fields into `options` through the checks of --params, --scale and
// --resolution; the options given separately keep their values. false
// with the reason when a field is missing or damaged.
bool ApplyRecipeText(const RecipeText& text, CliOptions* options, std::string* reason) {
  if (!text.haveParameters) {
    *reason = "its recipe is damaged: it has no \"" + std::string(kRecipeParametersKey) + "\"";
    return false;
  }
  char message[kParmTextMessageSize];
  if (!CheckParmText(text.parameters.c_str(), message, sizeof message)) {
    *reason = "its parameter string \"" + PrintableText(text.parameters) + "\": " + message;
    return false;
  }
  int scale = 0, resolution = 0;
  if (text.haveScale && !WholeNumberIn(text.scale, kMinCrackScale, kMaxCrackScale, &scale)) {
    *reason = "its crack scale \"" + PrintableText(text.scale) + "\": use a whole number in " +
              std::to_string(kMinCrackScale) + ".." + std::to_string(kMaxCrackScale);
    return false;
  }
  if (text.haveResolution && !WholeNumberIn(text.resolution, kMinResolution, kMaxResolution, &resolution)) {
    *reason = "its resolution \"" + PrintableText(text.resolution) + "\": use a whole number in " +
              std::to_string(kMinResolution) + ".." + std::to_string(kMaxResolution) + " pixels per inch";
    return false;
  }
  options->haveParams = true;
  options->params = text.parameters;
  if (scale && !options->scale.given) options->scale = {true, scale};
  if (resolution && !options->resolution.given) options->resolution = {true, resolution};
  return true;
}

// The file's recipe read and checked, as the text form of its fields.
bool ReadCheckedRecipe(const CliOptions& options, std::string* lines) {
  RecipeText text;
  std::string reason;
  CliOptions checked = options;
  if (!ReadRecipeText(options.paramsFrom, &text, &reason) || !ApplyRecipeText(text, &checked, &reason)) {
    ReportUsageError("--params-from " + options.paramsFrom, reason);
    return false;
  }
  *lines = std::string(kRecipeParametersKey) + ": " + text.parameters;
  if (text.haveScale) *lines += "\n" + std::string(kRecipeScaleKey) + ": " + text.scale;
  if (text.haveResolution) *lines += "\n" + std::string(kRecipeResolutionKey) + ": " + text.resolution;
  return true;
}

// The same in a child with libvips of its own; its lines come back through a pipe.
bool ReadRecipeInChild(const CliOptions& options, std::string* lines) {
  int ends[2];
  if (pipe(ends) != 0) return false;
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    std::string found;
    if (!StartImageLibrary("crazel")) _exit(kExitFailed);
    if (!ReadCheckedRecipe(options, &found)) _exit(kExitUsage);
    const bool sent = write(ends[1], found.data(), found.size()) == static_cast<ssize_t>(found.size());
    _exit(sent ? kExitOk : kExitFailed);
  }
  close(ends[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    lines->append(buffer, static_cast<size_t>(got));
  }
  close(ends[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == kExitOk;
}

}  // namespace

bool TakeRecipeFile(CliOptions* options) {
  if (options->paramsFrom.empty()) return true;
  std::string lines, reason;
  const bool read = options->mode == kModeBatch ? ReadRecipeInChild(*options, &lines)
                                                : ReadCheckedRecipe(*options, &lines);
  if (!read) return false;
  return ApplyRecipeText(ParseRecipeLines(lines), options, &reason);
}
