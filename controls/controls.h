// Public face of controls/: the module's small control library and its
// direction button class "tvxicon".
#pragma once

#include <windows.h>

// Module-wide settings of the control library.
struct ControlLibrarySettings {
  HFONT libraryFont;        // font of IBS_TEXT buttons; none: the window's own font
  HMODULE resourceModule;   // where icons are loaded from in icon mode
  bool chiseledFrame;       // false: classic frame; true: the two-tone chiseled frame
};
extern ControlLibrarySettings controlLibrarySettings;

// Sets the library font, the resource module (module itself when none is
// given) and the frame style; returns 1.
int SetupControlLibrary(HINSTANCE module, HFONT font, HMODULE resourceModule, bool chiseledFrame);

// Registers "tvxicon" for `module`; the class atom, or 0 on failure.
ATOM RegisterDirectionButtonClass(HINSTANCE module, UINT extraClassStyle);
BOOL UnregisterDirectionButtonClass(HINSTANCE module);
