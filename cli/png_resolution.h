// A PNG's resolution and orientation from its chunks before the image data,
// read by the tags reader: as libvips reads them, except that a pHYs in no
// unit (an aspect ratio only) gives no resolution, where libvips would take
// its numbers for pixels per millimetre.
#pragma once

#include <string>

#include "imagetags/imagetags.h"

// False when the input cannot be read again (the tags are then libvips').
bool ReadPngTags(const std::string& path, ImageTags* tags);
