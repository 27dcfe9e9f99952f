// The "fxdialog" window class: the system dialog class on a light grey
// background, registered for this module.
#include <windows.h>

#include "controls/controls.h"
#include "plugin/plugin.h"

namespace {
const char kFxDialogClass[] = "fxdialog";
const ATOM kSystemDialogClass = 32770;
}  // namespace

int RegisterFxDialogClass(void* module, FXFontHandle font) {
  HINSTANCE instance = static_cast<HINSTANCE>(module);
  WNDCLASSA dialogClass;
  if (GetClassInfoA(nullptr, MAKEINTATOM(kSystemDialogClass), &dialogClass)) {
    dialogClass.lpszClassName = kFxDialogClass;
    dialogClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    dialogClass.hInstance = instance;
    if (!RegisterClassA(&dialogClass)) return 0;
  }
  SetupControlLibrary(instance, static_cast<HFONT>(font), nullptr, false);
  return 1;
}

int UnregisterFxDialogClass(void* module) {
  return UnregisterClassA(kFxDialogClass, static_cast<HINSTANCE>(module)) ? 1 : 0;
}
