// Resolution and orientation of the file, and the turn upright. (Stand-in
// until the shared tags reader lands.)
#include <cstdlib>
#include <cstring>

#include "web/module/page_image.h"

void ReadPageTags(const uint8_t*, size_t, int* resolution, int* orientation) {
  *resolution = 72;
  *orientation = 1;
}

bool TurnFramesUpright(PageImage*, int) { return true; }
