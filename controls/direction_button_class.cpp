// Registration of the direction button class "tvxicon".
#include "controls/controls.h"

// Describes the button's window class to the system and removes it again, using one name for both
// so that they cannot drift apart.
const char kDirectionButtonClass[] = "tvxicon";

ATOM RegisterDirectionButtonClass(HINSTANCE module, UINT extraClassStyle) {
  WNDCLASSA buttonClass = {};
  buttonClass.style = CS_DBLCLKS | extraClassStyle;
  buttonClass.lpfnWndProc = DirectionButtonProc;
  buttonClass.cbClsExtra = 0;
  // The system zeroes these bytes for each new window, so a button starts unchecked and with no
  // press under way.
  buttonClass.cbWndExtra = kDirectionButtonExtraBytes;
  buttonClass.hInstance = module;
  buttonClass.hIcon = nullptr;
  buttonClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  buttonClass.hbrBackground = nullptr;  // the button erases its own background
  buttonClass.lpszMenuName = nullptr;
  buttonClass.lpszClassName = kDirectionButtonClass;
  return RegisterClassA(&buttonClass);
}

BOOL UnregisterDirectionButtonClass(HINSTANCE module) { return UnregisterClassA(kDirectionButtonClass, module); }
