// The chunk checksums of a PNG file, checked before it is decoded. libvips'
// PNG loader built on libpng (Debian 12) refuses a chunk with a bad checksum;
// the one built on spng (Debian 13) checks none at the tool's fail_on level
// ("truncated"), and even at "error" not the last image data chunk's.
// Ancillary chunks with a bad checksum are dropped by both and let through.
// Checked here, such a file is refused on both.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Reads up to `size` bytes at `offset` into `buffer`: the count read, 0 at
// the end, or -1.
typedef ssize_t (*ReadBytesAt)(void* context, void* buffer, size_t size, uint64_t offset);

// False, with the chunk named in `reason`, when a critical chunk (IHDR,
// PLTE, IDAT, IEND) has a checksum that its bytes do not give. A file that is no PNG, or is cut
// short, passes: its decoder says what is wrong.
bool CheckPngChecksums(ReadBytesAt read, void* context, std::string* reason);
