// Module-wide state shared by every build.
#include "plugin/plugin.h"

void* moduleHandle = nullptr;
