// The floor pass as the compiler builds it by default.
#include "bench/floor_pass.h"

void FloorPassRows(CFrame* source, CFrame* destination, int width, int height, int bpp, uint8_t* rows) {
  FloorPassBody(source, destination, width, height, bpp, rows);
}
