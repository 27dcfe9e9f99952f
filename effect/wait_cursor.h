// The wait cursor shown while the crack map is filled (thin per-platform
// files: wait_cursor_win32.cpp, wait_cursor_native.cpp).
#pragma once

// Shows the system's wait cursor; returns the cursor it replaced.
void* ShowWaitCursor();
void RestoreCursor(void* previous);
