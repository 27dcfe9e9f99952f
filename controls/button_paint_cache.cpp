// The module-wide paint cache: eight GDI objects that live from load to unload.
#include "controls/button_painting.h"

ButtonPaintCache buttonPaintCache = {};

namespace {

HBRUSH CreateHalftoneBrush() {
  // One 16-bit word per row, rows alternating: a one-pixel checkerboard.
  WORD rows[16];
  for (int row = 0; row < 16; ++row) rows[row] = (row % 2 == 0) ? 0xAAAA : 0x5555;
  HBITMAP pattern = CreateBitmap(16, 16, 1, 1, rows);
  if (!pattern) return nullptr;
  HBRUSH brush = CreatePatternBrush(pattern);
  DeleteObject(pattern);  // the brush keeps its own copy
  return brush;
}

HPEN CreateColourPen(int colourIndex) { return CreatePen(PS_SOLID, 1, GetSysColor(colourIndex)); }

void DeleteIfAny(HGDIOBJ object) {
  if (object) DeleteObject(object);
}

// Builds the cache before anything can register a class or paint, and
// deletes it after the module's own clean-up has run.
struct ButtonPaintCacheLifetime {
  ButtonPaintCacheLifetime() { BuildButtonPaintCache(&buttonPaintCache); }
  ~ButtonPaintCacheLifetime() { DeleteButtonPaintCache(&buttonPaintCache); }
};
ButtonPaintCacheLifetime buttonPaintCacheLifetime;

}  // namespace

void BuildButtonPaintCache(ButtonPaintCache* cache) {
  cache->faceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  cache->shadowBrush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
  cache->highlightBrush = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
  cache->halftoneBrush = CreateHalftoneBrush();
  cache->facePen = CreateColourPen(COLOR_BTNFACE);
  cache->shadowPen = CreateColourPen(COLOR_BTNSHADOW);
  cache->highlightPen = CreateColourPen(COLOR_BTNHIGHLIGHT);
  cache->framePen = CreateColourPen(COLOR_WINDOWFRAME);
}

void DeleteButtonPaintCache(ButtonPaintCache* cache) {
  DeleteIfAny(cache->faceBrush);
  DeleteIfAny(cache->shadowBrush);
  DeleteIfAny(cache->highlightBrush);
  DeleteIfAny(cache->halftoneBrush);
  DeleteIfAny(cache->facePen);
  DeleteIfAny(cache->shadowPen);
  DeleteIfAny(cache->highlightPen);
  DeleteIfAny(cache->framePen);
  *cache = ButtonPaintCache{};
}
