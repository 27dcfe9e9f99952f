// The "fxdialog" window class: the system dialog class on a light grey
// background, registered for this module.
#include <windows.h>

#include "controls/controls.h"
#include "panel/panel.h"

namespace {
const char kFxDialogClass[] = "fxdialog";
const ATOM kSystemDialogClass = 32770;
}  // namespace

int RegisterFxDialogClass(HINSTANCE module, HFONT font) {
  WNDCLASSA dialogClass;
  if (GetClassInfoA(nullptr, MAKEINTATOM(kSystemDialogClass), &dialogClass)) {
    dialogClass.lpszClassName = kFxDialogClass;
    dialogClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    dialogClass.hInstance = module;
    if (!RegisterClassA(&dialogClass)) return 0;
  }
  SetupControlLibrary(module, font, nullptr, false);
  return 1;
}

int UnregisterFxDialogClass(HINSTANCE module) { return UnregisterClassA(kFxDialogClass, module) ? 1 : 0; }
