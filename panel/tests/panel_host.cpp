// The test host: module, host dialog, context record and small helpers.
#include "panel/tests/panel_host.h"

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// Holds the loaded module and one host dialog, both shared by the tests of the program. A
// googletest environment registers the window class and resolves the exports before the first
// test; Host() relies on that class when it opens the dialog on first use, and it refills the
// context on each call. TearDown closes the dialog before it unloads the DLL. The other functions
// read text, pump messages, count GDI handles and copy screen pixels.
const char kParentClass[] = "CrazelTestParent";

CrazelModule module{};
TestHost theHost;

// The host's child window paints a plain face; the panel erases nothing of it.
LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// TRUE on WM_INITDIALOG lets the dialog manager place the focus; FALSE on the rest leaves them to
// its default handling.
INT_PTR CALLBACK HostDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

const char kHostFaceName[] = "Tahoma";

// A DLGTEMPLATE for the host's dialog: a caption, no items.
struct HostDialogTemplate {
  DLGTEMPLATE header;
  WORD menu, windowClass, title[5];
};

void OpenHost(TestHost* host, const char* face, WORD points) {
  if (host->dialog) return;
  // The dialog manager wants a template on a DWORD boundary. The zeroes stand for no items, no
  // menu and the default dialog class.
  alignas(4) HostDialogTemplate dialogTemplate{};
  dialogTemplate.header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  dialogTemplate.header.cx = 150;
  dialogTemplate.header.cy = 170;
  const WCHAR title[] = L"Host";
  // Five WCHARs with the terminator, just the size of the title field.
  std::memcpy(dialogTemplate.title, title, sizeof title);
  host->dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &dialogTemplate.header, nullptr,
                                            HostDialogProc, 0);
  SetWindowPos(host->dialog, HWND_TOP, 40, 40, 300, 330, SWP_SHOWWINDOW);
  host->parent = CreateWindowExA(0, kParentClass, "", WS_CHILD | WS_VISIBLE, 8, 8, 270, 270, host->dialog,
                                 reinterpret_cast<HMENU>(100), GetModuleHandleA(nullptr), nullptr);
  HDC screen = GetDC(nullptr);
  // A negative height asks for the character height: 10 points at 96 dpi are 13.33 pixels, so -13.
  int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  host->font = CreateFontA(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
  PumpMessages();
}

void ResetContext(TestHost* host) {
  // Clears what an earlier session left in the record. The window and font set below are only
  // lent; CloseHost releases them.
  std::memset(&host->context, 0, sizeof host->context);
  host->context.parentWindow = host->parent;
  host->context.resolution = 72;
  host->context.font = host->font;
  std::memcpy(host->context.fontFace, kHostFaceName, sizeof kHostFaceName);
  host->context.fontPointSize = kHostPointSize;
}

void CloseHost(TestHost* host) {
  // The dialog takes its child window along, so parent is merely cleared below. Null handles are
  // skipped, as when no test opened the host.
  if (host->dialog) DestroyWindow(host->dialog);
  if (host->font) DeleteObject(host->font);
  host->dialog = host->parent = nullptr;
  host->font = nullptr;
  PumpMessages();
}

template <typename Proc>
Proc Export(const char* name) {
  // A missing export comes out null and is caught by the last assertion of SetUp.
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module.handle, name)));
}

class HostEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The host, not the module, registers the trackbar.
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSA parentClass{};
    parentClass.lpfnWndProc = ParentProc;
    parentClass.hInstance = GetModuleHandleA(nullptr);
    parentClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    const uint32_t colour = HostParentColour();
    parentClass.hbrBackground = CreateSolidBrush(RGB(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
    parentClass.lpszClassName = kParentClass;
    RegisterClassA(&parentClass);

    module.handle = LoadLibraryA("crazel.dll");
    ASSERT_NE(module.handle, nullptr);
    WNDCLASSA info;
    // Asked before any export is called, so the answer shows what loading alone did.
    module.fxdialogAtLoad = GetClassInfoA(module.handle, "fxdialog", &info) != 0;
    module.beginParms = Export<int (*)(FXParmsContext*, const char*)>("FXBeginParms");
    module.getParms = Export<char* (*)(FXParmsContext*)>("FXGetParms");
    module.endParms = Export<int (*)(FXParmsContext*)>("FXEndParms");
    module.dlgProc = Export<DLGPROC>("DlgProc");
    ASSERT_TRUE(module.beginParms && module.getParms && module.endParms && module.dlgProc);
  }
  void TearDown() override {
    // Windows whose procedures live in the DLL must be gone before it is unloaded.
    CloseHost(&theHost);
    if (module.handle) FreeLibrary(module.handle);
    module.handle = nullptr;
  }
};

// Registered during static initialisation, ahead of the test run; googletest takes ownership and
// deletes it.
testing::Environment* const hostEnvironment = testing::AddGlobalTestEnvironment(new HostEnvironment);

}  // namespace

const CrazelModule& Crazel() { return module; }

uint32_t HostParentColour() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // A COLORREF keeps red in its low byte, so red and blue trade places: a face of F0F0F0 gives
  // 0xF0F0F1.
  return (GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face)) ^ 1;
}

const char* const kHostFace = kHostFaceName;

TestHost& Host() {
  OpenHost(&theHost, kHostFace, kHostPointSize);
  ResetContext(&theHost);
  return theHost;
}

HWND PanelOf(const TestHost& host) { return GetWindow(host.parent, GW_CHILD); }

std::string SessionText(FXParmsContext* context) {
  char* text = module.getParms(context);
  if (!text) return "(none)";
  std::string copy(text);
  // The text pointer comes from a locked global block, so the handle is looked up from it; the
  // copy has to be made before the block goes.
  HGLOBAL block = GlobalHandle(text);
  GlobalUnlock(block);
  GlobalFree(block);
  return copy;
}

std::string WindowText(HWND window) {
  char text[512];
  int length = GetWindowTextA(window, text, sizeof text);
  return std::string(text, length > 0 ? length : 0);
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int FreeGdiSlots() {
  std::vector<HBRUSH> brushes;
  brushes.reserve(1 << 17);
  // The cap of 131072 brushes ends the loop on a system that does not refuse earlier.
  while (brushes.size() < (1u << 17)) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    if (!brush) break;
    brushes.push_back(brush);
  }
  for (HBRUSH brush : brushes) DeleteObject(brush);
  return static_cast<int>(brushes.size());
}

std::vector<uint32_t> CaptureWindow(HWND window, int* width, int* height) {
  RECT rect;
  GetClientRect(window, &rect);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  *width = rect.right - rect.left;
  *height = rect.bottom - rect.top;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = *width;
  // A negative height makes the rows run top-down, the order WritePng expects.
  info.bmiHeader.biHeight = -*height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> pixels;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, *width, *height, screen, rect.left, rect.top, SRCCOPY);
    // GDI may batch the blit, so it is flushed before the bits are read directly.
    GdiFlush();
    const uint32_t* source = static_cast<const uint32_t*>(bits);
    pixels.assign(source, source + static_cast<size_t>(*width) * *height);
    // The fourth byte of a 32-bit pixel carries no colour; cleared, the pixels can be compared
    // with 0xRRGGBB values.
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}
