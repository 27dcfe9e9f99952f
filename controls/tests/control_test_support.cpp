// Scaffolding shared by the control tests.
#include "controls/tests/control_test_support.h"

// Gives the control tests a parent window whose reactions they can script and whose received
// commands they can read back. A test sets parentScript, drives a button, and the parent's
// procedure appends to parentCommands and reacts within the same call. Both globals last from test
// to test, as does the parent window, so ClearTestParent has to run between tests. The canvas
// functions give direct access to drawn pixels, and PumpMessages lets queued messages take effect.
std::vector<CommandRecord> parentCommands;
ParentScript parentScript = {ClickReaction::None, ColourAnswer::Default, 0};

namespace {

const char kParentClass[] = "ControlTestParent";
// Away from the screen's top left, where other test programs sharing the
// display put their windows: real input must reach this one.
const int kParentX = 860;
const int kParentY = 640;

// Records the command before reacting, so a click that gets its button disabled or destroyed is
// still counted. Such a reaction runs inside the button's own SendMessage call, which is the case
// the button has to survive.
LRESULT CALLBACK TestParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      HWND sender = reinterpret_cast<HWND>(lParam);
      parentCommands.push_back({LOWORD(wParam), HIWORD(wParam), sender});
      if (parentScript.reaction == ClickReaction::DisableSender) EnableWindow(sender, FALSE);
      if (parentScript.reaction == ClickReaction::DestroySender) DestroyWindow(sender);
      return 0;
    }
    case WM_CTLCOLORBTN:
      if (parentScript.colourAnswer == ColourAnswer::Value) return parentScript.colourValue;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// The button class is looked up on every call, while the parent class is registered once per
// process.
void EnsureTestClasses() {
  static bool registered = false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // Registration tests unregister "tvxicon"; register it again when absent.
  WNDCLASSA existing;
  if (!GetClassInfoA(instance, kDirectionButtonClass, &existing)) RegisterDirectionButtonClass(instance, 0);
  if (registered) return;
  WNDCLASSA parentClass = {};
  parentClass.lpfnWndProc = TestParentProc;
  parentClass.hInstance = instance;
  parentClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  parentClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  parentClass.lpszClassName = kParentClass;
  RegisterClassA(&parentClass);
  registered = true;
}

void ResetParent() {
  parentCommands.clear();
  parentScript = {ClickReaction::None, ColourAnswer::Default, 0};
}

// Makes a new parent only if there is none or the old one has been destroyed. The handle should be
// fetched through this function, not kept across tests.
HWND TestParent() {
  static HWND parent = nullptr;
  if (parent && IsWindow(parent)) return parent;
  EnsureTestClasses();
  parent = CreateWindowExA(WS_EX_TOPMOST, kParentClass, "parent", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kParentX,
                           kParentY, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(parent);
  PumpMessages(0);
  return parent;
}

namespace {
BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}
}  // namespace

void ClearTestParent() {
  ReleaseCapture();
  HWND parent = TestParent();
  std::vector<HWND> children;
  // Handles are collected first because destroying windows during the enumeration would disturb
  // it. The enumeration also yields deeper descendants; those disappear with their direct parent,
  // hence the two checks before DestroyWindow.
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children)
    if (IsWindow(child) && GetParent(child) == parent) DestroyWindow(child);
  SetFocus(parent);
  PumpMessages(0);
  // Comes last, so that commands sent during the clean-up do not stay in the record.
  ResetParent();
}

HWND CreateButton(HWND parent, DWORD style, int id, int x, int y, int width, int height, const char* text) {
  EnsureTestClasses();
  HWND button = CreateWindowExA(0, kDirectionButtonClass, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                                parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr),
                                nullptr);
  PumpMessages(0);
  return button;
}

// Empties the queue at least once, even for 0 milliseconds, then sleeps until new input or the end
// of the time.
void PumpMessages(DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
  }
}

Canvas CreateCanvas(int width, int height) {
  Canvas canvas = {};
  canvas.width = width;
  canvas.height = height;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // With a positive height the rows would run bottom up, and y * width + x would address the wrong
  // row.
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  canvas.dc = CreateCompatibleDC(nullptr);
  canvas.bitmap = CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  canvas.bits = static_cast<uint32_t*>(bits);
  canvas.previousBitmap = SelectObject(canvas.dc, canvas.bitmap);
  return canvas;
}

void DeleteCanvas(Canvas* canvas) {
  // A bitmap cannot be deleted while it is selected into a dc, so the old one goes back first.
  SelectObject(canvas->dc, canvas->previousBitmap);
  DeleteObject(canvas->bitmap);
  DeleteDC(canvas->dc);
  *canvas = Canvas{};
}

void FillCanvas(const Canvas& canvas, COLORREF colour) {
  // GDI may batch its drawing; the flush completes it before the pixels are touched directly.
  GdiFlush();
  // The DIB keeps red in the high byte and COLORREF in the low one: RGB(250, 0, 10) becomes
  // 0x00FA000A here.
  uint32_t pixel = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  for (int i = 0; i < canvas.width * canvas.height; ++i) canvas.bits[i] = pixel;
}

COLORREF CanvasPixel(const Canvas& canvas, int x, int y) {
  GdiFlush();
  if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return CLR_INVALID;
  uint32_t pixel = canvas.bits[y * canvas.width + x];
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

void CopyWindowToCanvas(HWND window, const Canvas& canvas) {
  HDC windowDc = GetDC(window);
  BitBlt(canvas.dc, 0, 0, canvas.width, canvas.height, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDc);
  GdiFlush();
}

int CountFreeGdiSlots() {
  static std::vector<HBRUSH> brushes;
  brushes.clear();
  // Space is reserved up front, so the vector does not grow while GDI objects run out.
  brushes.reserve(1 << 17);
  for (;;) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    if (!brush) break;
    brushes.push_back(brush);
    if (brushes.size() >= (1u << 17)) break;  // no system has this many; stop rather than spin
  }
  int count = static_cast<int>(brushes.size());
  for (HBRUSH brush : brushes) DeleteObject(brush);
  brushes.clear();
  return count;
}
