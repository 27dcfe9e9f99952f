// Placeholder until the direction button lands.
#include "controls/controls.h"

ATOM RegisterDirectionButtonClass(HINSTANCE, UINT) { return 0; }
BOOL UnregisterDirectionButtonClass(HINSTANCE module) { return UnregisterClassA("tvxicon", module); }
