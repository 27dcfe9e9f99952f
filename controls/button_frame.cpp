// The direction button's 3D frame: classic (black rim with cut corners,
// optional focus rim, double bevel) or chiseled (two tones).
#include "controls/button_painting.h"

namespace {

// Last column and row of the rectangle, as the lines address them.
struct FrameEdges {
  int left, top, right, bottom;
};

void Shrink(FrameEdges* e) {
  ++e->left;
  ++e->top;
  --e->right;
  --e->bottom;
}

// A polyline from points[0]; LineTo leaves each end point unpainted.
// A pen the cache could not create draws nothing.
void DrawPath(HDC dc, HPEN pen, const POINT* points, int count) {
  if (!pen) return;
  SelectObject(dc, pen);
  MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
}

void DrawClassicFrame(HDC dc, FrameEdges e, bool focusRim, bool down) {
  const ButtonPaintCache& c = buttonPaintCache;
  // Black rim without its corner pixels.
  const POINT top[] = {{e.left + 1, e.top}, {e.right, e.top}};
  const POINT right[] = {{e.right, e.top + 1}, {e.right, e.bottom}};
  const POINT bottom[] = {{e.right - 1, e.bottom}, {e.left, e.bottom}};
  const POINT left[] = {{e.left, e.bottom - 1}, {e.left, e.top}};
  DrawPath(dc, c.framePen, top, 2);
  DrawPath(dc, c.framePen, right, 2);
  DrawPath(dc, c.framePen, bottom, 2);
  DrawPath(dc, c.framePen, left, 2);
  Shrink(&e);
  if (focusRim) {
    const POINT rim[] = {{e.left, e.top}, {e.right, e.top}, {e.right, e.bottom}, {e.left, e.bottom}, {e.left, e.top}};
    DrawPath(dc, c.framePen, rim, 5);
    Shrink(&e);
  }
  if (down) {
    // Left and top only; the face shows at the right and bottom.
    const POINT outer[] = {{e.left, e.bottom}, {e.left, e.top}, {e.right, e.top}, {e.right, e.top + 1}};
    DrawPath(dc, c.framePen, outer, 4);
    ++e.left;
    ++e.top;
    const POINT inner[] = {{e.left, e.bottom}, {e.left, e.top}, {e.right, e.top}, {e.right, e.top + 1}};
    DrawPath(dc, c.shadowPen, inner, 4);
    return;
  }
  for (int ring = 0; ring < 2; ++ring) {
    const POINT lit[] = {{e.left, e.bottom}, {e.left, e.top}, {e.right, e.top}};
    const POINT dark[] = {{e.right, e.top}, {e.right, e.bottom}, {e.left, e.bottom}};
    DrawPath(dc, c.highlightPen, lit, 3);
    DrawPath(dc, c.shadowPen, dark, 3);
    Shrink(&e);
  }
}

void DrawChiseledFrame(HDC dc, FrameEdges e, bool down) {
  const ButtonPaintCache& c = buttonPaintCache;
  const POINT outerRightBottom[] = {{e.right, e.top}, {e.right, e.bottom}, {e.left - 1, e.bottom}};
  const POINT outerLeftTop[] = {{e.left, e.bottom - 1}, {e.left, e.top}, {e.right, e.top}};
  DrawPath(dc, down ? c.highlightPen : c.framePen, outerRightBottom, 3);
  DrawPath(dc, down ? c.framePen : c.highlightPen, outerLeftTop, 3);
  Shrink(&e);
  const POINT innerRightBottom[] = {{e.right, e.top}, {e.right, e.bottom}, {e.left - 1, e.bottom}};
  const POINT innerLeftTop[] = {{e.left, e.bottom - 1}, {e.left, e.top}, {e.right, e.top}};
  DrawPath(dc, down ? c.facePen : c.shadowPen, innerRightBottom, 3);
  DrawPath(dc, down ? c.shadowPen : c.facePen, innerLeftTop, 3);
}

}  // namespace

void DrawButtonFrame(HDC dc, const RECT* rect, bool focusRim, bool down) {
  HGDIOBJ previousPen = GetCurrentObject(dc, OBJ_PEN);
  FrameEdges edges = {rect->left, rect->top, rect->right - 1, rect->bottom - 1};
  if (controlLibrarySettings.chiseledFrame)
    DrawChiseledFrame(dc, edges, down);
  else
    DrawClassicFrame(dc, edges, focusRim, down);
  if (previousPen) SelectObject(dc, previousPen);
}
