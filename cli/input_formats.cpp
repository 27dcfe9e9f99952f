// The formats this tool reads. libvips holds loaders for many more kinds of
// file, some of them large parsers of rarely seen formats; only the
// well-kept loaders of common image formats are let through, so that a file
// of any other kind is never parsed. A refused file is named by its first
// bytes, read here, not by a refused loader.
#include <cstdint>
#include <cstring>

#include <vips/vips.h>

#include "cli/input_formats.h"

namespace {

struct InputLoader {
  const char* typeName;  // libvips' class, blocked unless listed here
  const char* format;
};

// In the order the formats are named to the user.
const InputLoader kLoaders[] = {
    {"VipsForeignLoadPng", "PNG"},         {"VipsForeignLoadJpeg", "JPEG"},      {"VipsForeignLoadTiff", "TIFF"},
    {"VipsForeignLoadWebp", "WebP"},       {"VipsForeignLoadPpm", "PPM"},        {"VipsForeignLoadNsgif", "GIF"},
    {"VipsForeignLoadHeif", "HEIF/AVIF"},  {"VipsForeignLoadJxl", "JPEG XL"},    {"VipsForeignLoadJp2k", "JPEG 2000"},
};

// BMP has no loader of libvips' own here: it goes through the ImageMagick
// loader, which is called only for files that begin as a BMP does (it is
// never chosen by libvips itself, which has no source loader for it). Its
// class is named after the ImageMagick it was built with: 6 on Debian 12,
// 7 on Debian 13.
const char* const kMagickLoaders[] = {"VipsForeignLoadMagick", "VipsForeignLoadMagick7"};

struct Signature {
  size_t offset;
  const char* bytes;
  size_t length;
  const char* format;
  const char* readBy;  // the loader that reads it when this libvips has it, or none
};

// Formats refused, or not built into this libvips, by their first bytes.
const Signature kSignatures[] = {
    {0, "%PDF", 4, "PDF", nullptr},
    {0, "8BPS", 4, "PSD", nullptr},
    {0, "\x76\x2f\x31\x01", 4, "OpenEXR", nullptr},
    {0, "SIMPLE  =", 9, "FITS", nullptr},
    {0, "#?RADIANCE", 10, "Radiance HDR", nullptr},
    {0, "#?RGBE", 6, "Radiance HDR", nullptr},
    {0, "\x08\xf2\xa6\xb6", 4, "VIPS", nullptr},
    {0, "\xb6\xa6\xf2\x08", 4, "VIPS", nullptr},
    {0, "MATLAB", 6, "MAT", nullptr},
    {0, "gimp xcf", 8, "XCF", nullptr},
    {0, "qoif", 4, "QOI", nullptr},
    {0, "DDS ", 4, "DDS", nullptr},
    {0, "\x00\x00\x01\x00", 4, "ICO", nullptr},
    {0, "GIF8", 4, "GIF", "VipsForeignLoadNsgif"},
    {0, "BM", 2, "BMP", "VipsForeignLoadMagick"},  // either ImageMagick
    {4, "ftypheic", 8, "HEIF", "VipsForeignLoadHeif"},
    {4, "ftypheix", 8, "HEIF", "VipsForeignLoadHeif"},
    {4, "ftypmif1", 8, "HEIF", "VipsForeignLoadHeif"},
    {4, "ftypavif", 8, "AVIF", "VipsForeignLoadHeif"},
    {0, "\xff\x0a", 2, "JPEG XL", "VipsForeignLoadJxl"},
    {0, "\x00\x00\x00\x0cJXL ", 8, "JPEG XL", "VipsForeignLoadJxl"},
    {0, "\x00\x00\x00\x0cjP  ", 8, "JPEG 2000", "VipsForeignLoadJp2k"},
    {0, "\xff\x4f\xff\x51", 4, "JPEG 2000", "VipsForeignLoadJp2k"},
};

bool HasType(const char* typeName) { return g_type_from_name(typeName) != 0; }

// The ImageMagick loader's class in this libvips, or none.
const char* MagickLoader() {
  for (const char* name : kMagickLoaders) {
    if (HasType(name)) return name;
  }
  return nullptr;
}

// libvips names a loader by its nickname, "pngload_source".
GType LoaderType(const char* nickname) { return nickname ? vips_type_find("VipsOperation", nickname) : 0; }

// Whether this libvips has the loader that reads a signature's format.
bool ReadHere(const char* readBy) {
  if (!readBy) return false;
  if (std::strcmp(readBy, kMagickLoaders[0]) == 0) return MagickLoader() != nullptr;
  return HasType(readBy);
}

bool IsKind(GType type, const char* typeName) {
  const GType kind = g_type_from_name(typeName);
  return type && kind && g_type_is_a(type, kind);
}

bool Matches(const std::string& header, const char* bytes, size_t offset, size_t length) {
  return header.size() >= offset + length && std::memcmp(header.data() + offset, bytes, length) == 0;
}

uint32_t LittleEndian32(const std::string& bytes, size_t offset) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void AllowInputLoaders() {
  vips_operation_block_set("VipsForeignLoad", TRUE);
  for (const InputLoader& loader : kLoaders) {
    if (HasType(loader.typeName)) vips_operation_block_set(loader.typeName, FALSE);
  }
  if (MagickLoader()) vips_operation_block_set(MagickLoader(), FALSE);
}

std::string ReadableFormatNames() {
  std::string names;
  for (const InputLoader& loader : kLoaders) {
    if (!HasType(loader.typeName)) continue;
    names += (names.empty() ? "" : ", ") + std::string(loader.format);
  }
  if (MagickLoader()) names += ", BMP";
  return names;
}

namespace {

bool IsBmpHeader(const std::string& header) {
  if (!Matches(header, "BM", 0, 2) || header.size() < 18) return false;
  // The size of the info header that follows the 14-byte file header.
  const uint32_t info = LittleEndian32(header, 14);
  return info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124;
}

}  // namespace

bool LoaderAllowed(const char* loaderName) {
  const GType type = LoaderType(loaderName);
  for (const InputLoader& loader : kLoaders) {
    if (IsKind(type, loader.typeName)) return true;
  }
  return false;
}

bool ReadAsBmp(const std::string& header) { return IsBmpHeader(header) && MagickLoader(); }

namespace {

void* TakenBySourceLoader(GType type, void* a) {
  VipsSource* source = static_cast<VipsSource*>(a);
  if (G_TYPE_IS_ABSTRACT(type)) return nullptr;
  VipsForeignLoadClass* loader = static_cast<VipsForeignLoadClass*>(g_type_class_ref(type));
  const char* nickname = VIPS_OBJECT_CLASS(loader)->nickname;
  const size_t length = nickname ? std::strlen(nickname) : 0;
  bool taken = false;
  if (loader->is_a_source && length > 7 && std::strcmp(nickname + length - 7, "_source") == 0) {
    // Each tester reads the start again.
    vips_source_rewind(source);
    taken = loader->is_a_source(source);
  }
  g_type_class_unref(loader);
  return taken ? source : nullptr;
}

}  // namespace

bool SourceLoaderTakes(VipsSource* source) {
  for (const InputLoader& loader : kLoaders) {
    const GType type = g_type_from_name(loader.typeName);
    if (type && vips_type_map_all(type, TakenBySourceLoader, source)) return true;
  }
  return false;
}

std::string RefusedFormat(const std::string& header) {
  for (const Signature& signature : kSignatures) {
    if (ReadHere(signature.readBy)) continue;  // read, so only damaged
    if (Matches(header, signature.bytes, signature.offset, signature.length)) return signature.format;
  }
  const std::string start = header.substr(0, 512);
  if (start.find("<svg") != std::string::npos) return "SVG";
  return "";
}

bool LoaderTakesPages(const char* loaderName) {
  const GType type = LoaderType(loaderName);
  if (!type) return false;
  GObjectClass* objectClass = static_cast<GObjectClass*>(g_type_class_ref(type));
  const bool pages = g_object_class_find_property(objectClass, "n") != nullptr;
  g_type_class_unref(objectClass);
  return pages;
}

std::string RefusedReason(const std::string& header) {
  const std::string refused = RefusedFormat(header);
  if (!refused.empty()) return refused + " is not supported (use " + ReadableFormatNames() + ")";
  return "not an image in a format crazel reads (" + ReadableFormatNames() + "), or damaged";
}
