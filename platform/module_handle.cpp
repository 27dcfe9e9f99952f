// Module-wide state shared by every build.
#include "platform/platform.h"

void* moduleHandle = nullptr;
