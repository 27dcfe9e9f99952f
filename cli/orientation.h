// Images turned upright from their EXIF orientation.
#pragma once

#include <string>

#include "cli/images.h"

// Turns the frame (each page of it) and alpha upright from the stored
// `orientation` 2..8, as a viewer shows the image.
IoOutcome TurnUpright(LoadedImage* image, int orientation, std::string* reason);
