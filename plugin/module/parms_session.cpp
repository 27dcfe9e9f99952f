// The parameter session's entry points: the session's record, and the panel
// that edits it.
#include "controls/controls.h"
#include "panel/panel.h"
#include "plugin/plugin.h"

namespace {

// The context of the latest FXBeginParms that was not refused.
FXParmsContext* currentParmsContext = nullptr;

void FreeSessionRecord(FXParmsContext* context) {
  if (context && context->parms) {
    FreeBlock(context->parms);
    context->parms = nullptr;
  }
}

}  // namespace

extern "C" {

int FXBeginParms(FXParmsContext* context, const char* text) {
  if (!context) return 0;
  if (ParmsPanelWindow()) {
    // One session at a time: the open one keeps its context and record, and
    // another context gets none, so that its FXEndParms frees nothing.
    if (context != currentParmsContext) context->parms = nullptr;
    return 0;
  }
  currentParmsContext = context;
  context->parms = ReadParms(text, nullptr, context->resolution);
  if (!context->parms) return 0;  // no record to edit, so no panel
  if (!RegisterDirectionButtonClass(static_cast<HINSTANCE>(moduleHandle), 0)) return 0;
  const PanelSetup setup = {context->parms, static_cast<HWND>(context->parentWindow),
                            static_cast<HFONT>(context->font), context->fontFace, context->fontPointSize};
  return CreateParmsPanel(setup) ? 1 : 0;
}

int FXEndParms(FXParmsContext* context) {
  if (ParmsPanelWindow() && context != currentParmsContext) {
    // The end of a session that was refused while another one is open: only
    // its own record goes, the open panel stays.
    FreeSessionRecord(context);
    return 1;
  }
  DestroyParmsPanel();
  FreeSessionRecord(context);
  UnregisterDirectionButtonClass(static_cast<HINSTANCE>(moduleHandle));
  return 1;
}

}  // extern "C"
