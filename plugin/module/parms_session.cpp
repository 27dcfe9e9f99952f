// The parameter session's entry points: the panel and its record.
#include "controls/controls.h"
#include "panel/panel.h"
#include "plugin/plugin.h"

namespace {
// The context of the latest FXBeginParms; the panel reaches the record through it.
FXParmsContext* currentParmsContext = nullptr;
}  // namespace

FXParmsContext* CurrentParmsContext() { return currentParmsContext; }

extern "C" {

int FXBeginParms(FXParmsContext* context, const char* text) {
  if (!context) return 0;
  currentParmsContext = context;
  context->parms = ReadParms(text, nullptr, context->resolution);
  if (!RegisterDirectionButtonClass(static_cast<HINSTANCE>(moduleHandle), 0)) return 0;
  return CreateParmsPanel(context) ? 1 : 0;
}

int FXEndParms(FXParmsContext* context) {
  int result = DestroyParmsPanel(context);
  UnregisterDirectionButtonClass(static_cast<HINSTANCE>(moduleHandle));
  return result;
}

}  // extern "C"
