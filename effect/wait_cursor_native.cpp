// No cursor natively.
#include "effect/wait_cursor.h"

void* ShowWaitCursor() { return nullptr; }

void RestoreCursor(void*) {}
