// Inside controls/: the direction button's window data and the small
// operations its message handlers share.
#pragma once

#include "controls/controls.h"

WORD ReadTrackState(HWND window);
void WriteTrackState(HWND window, WORD trackState);
bool HasStyle(HWND window, DWORD style);
// WS_DISABLED or IBS_INERT.
bool IsInactiveButton(HWND window);
// Invalidates the whole window without erasing and paints it now.
void RedrawButton(HWND window);
// WM_COMMAND (identifier, code) sent to the parent; false when the button
// did not survive the parent's handling of it.
bool NotifyParent(HWND window, int code);

// The tracking steps of a press.
void PressStep(HWND window);
void ReleaseStep(HWND window);
void MoveStep(HWND window, int x, int y);
// Ends a press without a click: timer stopped, capture released.
void AbortPress(HWND window);
