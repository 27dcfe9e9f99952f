// The one panel of this module.
#include "panel/panel.h"
#include "panel/panel_state.h"

PanelState panelState = {nullptr, nullptr, nullptr, false};

HWND ParmsPanelWindow() { return panelState.window; }
