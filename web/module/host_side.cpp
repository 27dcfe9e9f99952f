// What the page, as a host, needs from the module beyond its entry points:
// handing back the parameter strings FXGetParms gives it.
#include "platform/platform.h"

extern "C" void ReleaseParameterString(char* text) { FreeBlock(text); }
