// What the page, as a host, needs from the module beyond its entry points:
// handing back the parameter strings FXGetParms gives it, the parameter and
// direction tables, so that its controls take their ranges, defaults, names
// and grid places from the module instead of restating them, and the host
// records' layout.
#include <cstddef>
#include <cstdint>

#include "parms/parms.h"
#include "platform/platform.h"
#include "plugin/plugin.h"

extern "C" void ReleaseParameterString(char* text) { FreeBlock(text); }

// The tool's check of a typed parameter string: 1 when it holds, else 0
// with the reason in `message` (kParmTextMessageSize bytes).
extern "C" int PageCheckParameters(const char* text, char* message) {
  return CheckParmText(text, message, kParmTextMessageSize) ? 1 : 0;
}
extern "C" int PageParameterMessageSize() { return kParmTextMessageSize; }

// The seed the tool takes from a picture given no seed; `firstRow` holds
// the first min(height, kPictureSeedRows) rows, without padding.
extern "C" int PagePictureSeed(int width, int height, int bytesPerPixel, const uint8_t* firstRow) {
  return PictureSeed(width, height, bytesPerPixel, firstRow, static_cast<int64_t>(width) * bytesPerPixel);
}
extern "C" int PagePictureSeedRows() { return kPictureSeedRows; }

// The crack scale: its range, the N `auto` picks, and a whole run at N.
enum PageCrackScaleItem { kPageCrackScaleMinimum, kPageCrackScaleMaximum };
extern "C" int PageCrackScaleInfo(int item) {
  return item == kPageCrackScaleMinimum ? kMinCrackScale : (item == kPageCrackScaleMaximum ? kMaxCrackScale : 0);
}
extern "C" int PageAutoCrackScale(int width, int height) { return AutoCrackScale(width, height); }
extern "C" int PageApplyEffectAtCrackScale(FXEffectContext* context, const char* text, int scale) {
  return ApplyEffectAtCrackScale(context, text, scale);
}

// The resolutions in pixels per inch the page takes, as the tool does.
enum PageResolutionItem { kPageResolutionMinimum, kPageResolutionMaximum };
extern "C" int PageResolutionInfo(int item) {
  return item == kPageResolutionMinimum ? kMinResolution : (item == kPageResolutionMaximum ? kMaxResolution : 0);
}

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

// What parameter `index` (field order) means, as an editor shows it beside
// the control; none outside the table.
extern "C" const char* PageParmDescription(int index) {
  return index >= 0 && index < kParmCount ? kParms[index].description : nullptr;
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

// The host records as this module lays them out, so that the page's host
// allocates and fills them without restating a size or an offset: for
// record `record` (effect context, parameter context, query block), the name
// and byte offset of field `index`; index 0 is the record's size. None and
// -1 past the last field.
struct PageRecordField {
  const char* name;
  int offset;
};
#define PAGE_FIELD(record, field) {#field, static_cast<int>(offsetof(record, field))}
const PageRecordField kPageEffectContext[] = {
    {"size", sizeof(FXEffectContext)},         PAGE_FIELD(FXEffectContext, progressProc),
    PAGE_FIELD(FXEffectContext, progressRange), PAGE_FIELD(FXEffectContext, fillColor),
    PAGE_FIELD(FXEffectContext, srcFrame),      PAGE_FIELD(FXEffectContext, dstFrame),
    PAGE_FIELD(FXEffectContext, resolution),    PAGE_FIELD(FXEffectContext, bytesPerPixel),
    PAGE_FIELD(FXEffectContext, lineBuffer),    PAGE_FIELD(FXEffectContext, rect),
    PAGE_FIELD(FXEffectContext, parms),
};
const PageRecordField kPageParmsContext[] = {
    {"size", sizeof(FXParmsContext)}, PAGE_FIELD(FXParmsContext, resolution), PAGE_FIELD(FXParmsContext, parms)};
const PageRecordField kPageQueryBlock[] = {
    {"size", sizeof(FXQueryBlock)}, PAGE_FIELD(FXQueryBlock, resolution), PAGE_FIELD(FXQueryBlock, paramString)};
#undef PAGE_FIELD

struct PageRecord {
  const PageRecordField* fields;
  int count;
};
const PageRecord kPageRecords[] = {
    {kPageEffectContext, sizeof kPageEffectContext / sizeof kPageEffectContext[0]},
    {kPageParmsContext, sizeof kPageParmsContext / sizeof kPageParmsContext[0]},
    {kPageQueryBlock, sizeof kPageQueryBlock / sizeof kPageQueryBlock[0]},
};
const int kPageRecordCount = sizeof kPageRecords / sizeof kPageRecords[0];

const PageRecordField* FindPageRecordField(int record, int index) {
  if (record < 0 || record >= kPageRecordCount || index < 0 || index >= kPageRecords[record].count) return nullptr;
  return &kPageRecords[record].fields[index];
}

extern "C" const char* PageRecordFieldName(int record, int index) {
  const PageRecordField* field = FindPageRecordField(record, index);
  return field ? field->name : nullptr;
}

extern "C" int PageRecordFieldOffset(int record, int index) {
  const PageRecordField* field = FindPageRecordField(record, index);
  return field ? field->offset : -1;
}
