// The recording pass-through: a plain unthreaded filter, so that each
// rectangle GEGL needs of it is one process call.
#include "gegl/tests/request_recorder.h"

#include <gegl-plugin.h>

#include <mutex>

namespace {

struct Recorder {
  GeglOperationFilter parent;
};
struct RecorderClass {
  GeglOperationFilterClass parent;
};

std::mutex recordLock;
std::vector<GeglRectangle> recorded;

gboolean Process(GeglOperation*, GeglBuffer* input, GeglBuffer* output, const GeglRectangle* region, gint) {
  {
    std::lock_guard<std::mutex> hold(recordLock);
    recorded.push_back(*region);
  }
  gegl_buffer_copy(input, region, GEGL_ABYSS_NONE, output, region);
  return TRUE;
}

// The input's own format through, so that the operation after it sees
// what it would see without it.
void Prepare(GeglOperation* operation) {
  const Babl* format = gegl_operation_get_source_format(operation, "input");
  if (!format) format = babl_format("RGBA float");
  gegl_operation_set_format(operation, "input", format);
  gegl_operation_set_format(operation, "output", format);
}

void ClassInit(gpointer klass, gpointer) {
  GEGL_OPERATION_CLASS(klass)->prepare = Prepare;
  GEGL_OPERATION_CLASS(klass)->threaded = FALSE;
  GEGL_OPERATION_FILTER_CLASS(klass)->process = Process;
  gegl_operation_class_set_keys(GEGL_OPERATION_CLASS(klass), "name", kRequestRecorder, "categories", "hidden",
                                "description", "Passes its input through and keeps the rectangles asked of it",
                                nullptr);
}

}  // namespace

void RegisterRequestRecorder() {
  static GType type = 0;
  if (type) return;
  const GTypeInfo info = {sizeof(RecorderClass), nullptr, nullptr, ClassInit, nullptr, nullptr, sizeof(Recorder),
                          0, nullptr, nullptr};
  type = g_type_register_static(GEGL_TYPE_OPERATION_FILTER, "CrazelTestRequestRecorder", &info, GTypeFlags(0));
  g_type_class_ref(type);  // kept: the class's keys name it to GEGL
}

std::vector<GeglRectangle> TakeRecordedRequests() {
  std::lock_guard<std::mutex> hold(recordLock);
  std::vector<GeglRectangle> taken;
  taken.swap(recorded);
  return taken;
}

double RequestedPixels(const std::vector<GeglRectangle>& requests) {
  double pixels = 0;
  for (const GeglRectangle& r : requests) pixels += static_cast<double>(r.width) * r.height;
  return pixels;
}
