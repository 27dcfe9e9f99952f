// Window objects: three (or more) rows of a frame reachable from one column on.
#include <cstdint>

#include "hostframe/hostframe.h"

namespace {

const int32_t kWindowMagic = 0x574e4457;  // "WDNW"

void WindowLineAddress(CFrameWindow* window, void** out, int column, int row) {
  if (!out) return;
  *out = nullptr;
  if (!window || window->magic != kWindowMagic || !window->created || !window->frame) return;
  // Summed in 64 bits so that a large left or top cannot overflow. The rectangle is inclusive:
  // with top 4 and bottom 6, row 2 gives y 6 and row 3 is refused.
  int64_t x = static_cast<int64_t>(window->rect.left) + column;
  int64_t y = static_cast<int64_t>(window->rect.top) + row;
  if (column < 0 || row < 0 || y > window->rect.bottom || x > window->rect.right) return;
  if (x > INT32_MAX || y > INT32_MAX) return;
  int one = 1;
  *out = window->frame->BuildLine(static_cast<int>(x), static_cast<int>(y), kLineRead, &one);
}

}  // namespace

CFrameWindow::CFrameWindow()
    : magic(kWindowMagic), created(0), lineAddress(WindowLineAddress), frame(nullptr), rect{0, 0, -1, -1} {}

CFrameWindow::~CFrameWindow() {
  magic = 0;
  created = 0;
  frame = nullptr;
}

// The window borrows the frame, which must outlive its use here. The area is not checked against
// the frame's size: BuildLine does that for each address, so rows outside the frame yield none.
int CFrameWindow::Create(CFrame* source, const HostRect* area, bool, bool, OFF_FRAME_MODE, bool, int, bool,
                         bool, CSnapshot_object*) {
  created = 0;
  frame = nullptr;
  if (!source || !area || area->right < area->left || area->bottom < area->top) return 0;
  frame = source;
  rect = *area;
  created = 1;
  return 1;
}
