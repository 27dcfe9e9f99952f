// What the page, as a host, needs from the module beyond its entry points:
// handing back the parameter strings FXGetParms gives it, and the parameter
// and direction tables, so that its controls take their ranges, defaults,
// names and grid places from the module instead of restating them.
#include "parms/parms.h"
#include "platform/platform.h"

extern "C" void ReleaseParameterString(char* text) { FreeBlock(text); }

enum PageParmItem { kPageParmMinimum, kPageParmMaximum, kPageParmDefault };

// An item of parameter `index` (field order); 0 outside the table.
extern "C" int PageParmInfo(int index, int item) {
  if (index < 0 || index >= kParmCount) return 0;
  const ParmInfo& parm = kParms[index];
  switch (item) {
    case kPageParmMinimum: return parm.minimum;
    case kPageParmMaximum: return parm.maximum;
    case kPageParmDefault: return parm.defaultValue;
    default: return 0;
  }
}

enum PageDirectionItem { kPageDirectionValue, kPageDirectionRow, kPageDirectionColumn, kPageDirectionPicture };

// An item of direction `index` (0..7); 0 outside the table.
extern "C" int PageDirectionInfo(int index, int item) {
  if (index < 0 || index >= kDirectionCount) return 0;
  const DirectionInfo& direction = kDirections[index];
  switch (item) {
    case kPageDirectionValue: return direction.value;
    case kPageDirectionRow: return direction.row;
    case kPageDirectionColumn: return direction.column;
    case kPageDirectionPicture: return direction.picture;
    default: return 0;
  }
}

// The compass name of direction `index`; none outside the table.
extern "C" const char* PageDirectionName(int index) {
  return index >= 0 && index < kDirectionCount ? kDirections[index].name : nullptr;
}
