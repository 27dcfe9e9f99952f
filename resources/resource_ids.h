// Resource identifiers and the module's string table: the one source of truth
// for the texts. The resource script builds the win32 string table from
// CRAZEL_STRING_TABLE, and the native build serves the same entries from memory.
#pragma once

#define IDD_PARMS_PANEL 101

#define IDS_PARMS_FORMAT 102
#define IDS_CATEGORY_PATH 9998
#define IDS_CATEGORY 9999
#define IDS_HELP_CAPTION 30001
#define IDS_HELP_TEXT 30002

// Panel controls; the direction buttons' identifiers are the directions and
// name their bitmaps (the direction's table is in parms/parms.h).
#define IDB_BULB 201
#define IDB_DIRECTION_NW 210
#define IDB_DIRECTION_N 211
#define IDB_DIRECTION_NE 212
#define IDB_DIRECTION_W 213
#define IDB_DIRECTION_E 214
#define IDB_DIRECTION_SW 215
#define IDB_DIRECTION_S 216
#define IDB_DIRECTION_SE 217
#define IDC_SPACING_SLIDER 220
#define IDC_SPACING_READOUT 221
#define IDC_DEPTH_SLIDER 222
#define IDC_DEPTH_READOUT 223
#define IDC_BRIGHTNESS_SLIDER 224
#define IDC_BRIGHTNESS_READOUT 225
#define IDC_HELP_BUTTON 30000
#define IDC_HELP_CURSOR 30000

// X(id, text) for every string of the table, in id order. Texts are single
// literals here because the resource compiler does not join adjacent ones.
#define CRAZEL_STRING_TABLE(X)                \
  X(IDS_PARMS_FORMAT, "%d %s %d %d %d")       \
  X(IDS_CATEGORY_PATH, "Texture>Crazel")      \
  X(IDS_CATEGORY, "Texture")                  \
  X(IDS_HELP_CAPTION, "Crazel")               \
  X(IDS_HELP_TEXT, "The Crazel effect creates the impression of texturizing the image with a \ncrazel, or plastered, effect by simulating cracks along the contours of \nthe image. To change the lighting direction, click a direction button. \nDrag the Brightness slider to adjust the brightness of the effect. Drag \nthe Crack Spacing slider to change the spacing of the cracks. Drag the \nCrack Depth slider to change the depth of the cracks.")

#define CRAZEL_VERSION_MAJOR 1
#define CRAZEL_VERSION_MINOR 0
#define CRAZEL_VERSION_PATCH 0
#define CRAZEL_VERSION_TEXT "1.0.0"
