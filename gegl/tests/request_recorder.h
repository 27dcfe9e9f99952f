// A pass-through operation for the tests and benchmarks, "crazel-test:
// record-requests": it keeps every rectangle GEGL asks it to make, which
// shows what the operation after it asked of its input.
#pragma once

#include <gegl.h>

#include <vector>

inline const char* const kRequestRecorder = "crazel-test:record-requests";

// Makes the operation known to GEGL (once; after gegl_init).
void RegisterRequestRecorder();
// The rectangles asked for since the last call, in the order asked.
std::vector<GeglRectangle> TakeRecordedRequests();
// The pixels of all of them, a pixel asked twice counted twice.
double RequestedPixels(const std::vector<GeglRectangle>& requests);
