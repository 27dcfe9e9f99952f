// The floor pass built without vector instructions (see CMakeLists.txt).
#include <cstdint>

#include "bench/floor_pass.h"

void FloorPassRowsScalar(CFrame* source, CFrame* destination, int width, int height, int bpp, uint8_t* rows) {
  FloorPassBody(source, destination, width, height, bpp, rows);
}
