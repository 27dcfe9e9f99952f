// The system's wait cursor during the crack map's fill.
#include <windows.h>

#include "platform/platform.h"

void* ShowWaitCursor() { return SetCursor(LoadCursor(nullptr, IDC_WAIT)); }

void RestoreCursor(void* previous) { SetCursor(static_cast<HCURSOR>(previous)); }
