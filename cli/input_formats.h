// The input formats this tool reads, and the ones it refuses by name.
#pragma once

#include <cstddef>
#include <string>

#include <vips/vips.h>

// Lets libvips run only the loaders of the formats this tool reads.
void AllowInputLoaders();
// "PNG, JPEG, TIFF, ..." as this libvips reads them.
std::string ReadableFormatNames();
// Whether the loader libvips chose for a file may read it.
bool LoaderAllowed(const char* loaderName);
// Whether one of the loaders this tool lets run takes `source` by its
// start. Only those are asked: libvips asks every loader, and some read a
// stream that never ends (cat /dev/zero) to its end looking for a line.
bool SourceLoaderTakes(VipsSource* source);
// A BMP file, read through libvips' ImageMagick loader.
bool ReadAsBmp(const std::string& header);
// The name of a format this tool refuses, from a file's first bytes, or "".
std::string RefusedFormat(const std::string& header);
// Why a file with these first bytes is not read.
std::string RefusedReason(const std::string& header);
// A file's first bytes, enough for telling formats apart.
const size_t kHeaderBytes = 512;
// Whether the loader can give every page of a file at once.
bool LoaderTakesPages(const char* loaderName);
