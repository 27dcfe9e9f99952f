// The control library's module-wide settings.
#include "controls/controls.h"

// Holds the one settings object that the control library shares, zeroed until SetupControlLibrary
// fills it in; a later call replaces all three values.
ControlLibrarySettings controlLibrarySettings = {nullptr, nullptr, false};

int SetupControlLibrary(HINSTANCE module, HFONT font, HMODULE resourceModule, bool chiseledFrame) {
  controlLibrarySettings.libraryFont = font;
  controlLibrarySettings.resourceModule = resourceModule ? resourceModule : module;
  controlLibrarySettings.chiseledFrame = chiseledFrame;
  return 1;
}
