// No cursor natively.
#include "platform/platform.h"

void* ShowWaitCursor() { return nullptr; }

void RestoreCursor(void*) {}
