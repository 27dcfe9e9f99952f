// What a view of a large picture costs through the GEGL operation: the
// picture in a GEGL buffer, a recording pass-through, crazel:crazel, and a
// view of the picture at 100 % rendered in chunks from the node's cache, as
// an editor's canvas renders what it shows. Prints the pixels shown, the
// input pixels the operation asked for (all chunks together, and the
// bounds of what was asked), and the time; then the whole picture the same
// way, for scale.
//
// Usage: gegl_view [WIDTH HEIGHT VIEW_WIDTH VIEW_HEIGHT CHUNK]   (GEGL_PATH naming the build's
//        plug-in folder; default 8000 6000 1920 1080 256)
#include <gegl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gegl/tests/request_recorder.h"

namespace {

GeglBuffer* Picture(int width, int height) {
  const GeglRectangle box = {0, 0, width, height};
  const Babl* format = babl_format("R'G'B' u8");
  GeglBuffer* buffer = gegl_buffer_new(&box, format);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        row[x * 3 + c] = static_cast<unsigned char>((x * 7 + y * 3 + c * 50) ^ (x / 9 + y / 7));
    const GeglRectangle line = {0, y, width, 1};
    gegl_buffer_set(buffer, &line, 0, format, row.data(), GEGL_AUTO_ROWSTRIDE);
  }
  return buffer;
}

// Renders `view` from `node` in chunks of `chunk` x `chunk` pixels.
double Render(GeglNode* node, const GeglRectangle& view, int chunk) {
  const Babl* format = babl_format("R'G'B'A u8");
  std::vector<unsigned char> pixels(static_cast<size_t>(chunk) * chunk * 4);
  const auto start = std::chrono::steady_clock::now();
  for (int y = view.y; y < view.y + view.height; y += chunk)
    for (int x = view.x; x < view.x + view.width; x += chunk) {
      const GeglRectangle part = {x, y, std::min(chunk, view.x + view.width - x),
                                  std::min(chunk, view.y + view.height - y)};
      gegl_node_blit(node, 1.0, &part, format, pixels.data(), GEGL_AUTO_ROWSTRIDE, GEGL_BLIT_CACHE);
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, const GeglRectangle& view, double seconds) {
  const std::vector<GeglRectangle> asked = TakeRecordedRequests();
  GeglRectangle bounds = {0, 0, 0, 0};
  for (const GeglRectangle& r : asked) gegl_rectangle_bounding_box(&bounds, &bounds, &r);
  const double shown = static_cast<double>(view.width) * view.height;
  std::printf("%-6s %5d x %-5d shown %6.2f MP  input asked %6.2f MP (%.2f x shown) in %zu requests, "
              "bounds %d,%d %d x %d  %.3f s\n",
              what, view.width, view.height, shown / 1e6, RequestedPixels(asked) / 1e6, RequestedPixels(asked) / shown,
              asked.size(), bounds.x, bounds.y, bounds.width, bounds.height, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 5 ? std::atoi(argv[1]) : 8000, height = argc > 5 ? std::atoi(argv[2]) : 6000;
  const int viewWidth = argc > 5 ? std::atoi(argv[3]) : 1920, viewHeight = argc > 5 ? std::atoi(argv[4]) : 1080;
  const int chunk = argc > 5 ? std::atoi(argv[5]) : 256;
  gegl_init(nullptr, nullptr);
  RegisterRequestRecorder();
  GeglBuffer* input = Picture(width, height);
  GeglNode* graph = gegl_node_new();
  GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  GeglNode* recorder = gegl_node_new_child(graph, "operation", kRequestRecorder, nullptr);
  GeglNode* crazel = gegl_node_new_child(graph, "operation", "crazel:crazel", "scale", 0, nullptr);
  if (!crazel || !gegl_has_operation("crazel:crazel")) {
    std::fprintf(stderr, "gegl_view: crazel:crazel not found (set GEGL_PATH)\n");
    return 1;
  }
  gegl_node_link_many(source, recorder, crazel, nullptr);
  // The view in the middle of the picture, as after scrolling there.
  const GeglRectangle view = {(width - viewWidth) / 2, (height - viewHeight) / 2, viewWidth, viewHeight};
  TakeRecordedRequests();
  Report("view", view, Render(crazel, view, chunk));
  // The same view again: the node's cache answers, nothing is asked.
  Report("again", view, Render(crazel, view, chunk));
  g_object_unref(graph);
  // The whole picture through a fresh graph, for scale.
  graph = gegl_node_new();
  source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  recorder = gegl_node_new_child(graph, "operation", kRequestRecorder, nullptr);
  crazel = gegl_node_new_child(graph, "operation", "crazel:crazel", "scale", 0, nullptr);
  gegl_node_link_many(source, recorder, crazel, nullptr);
  const GeglRectangle whole = {0, 0, width, height};
  Report("whole", whole, Render(crazel, whole, chunk));
  g_object_unref(graph);
  g_object_unref(input);
  gegl_exit();
  return 0;
}
