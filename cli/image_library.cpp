// libvips started for this tool: the loaders it reads, no operation cache,
// and the libraries' log lines routed into the tool's notes.
#include <cstdlib>
#include <string>

#include "cli/images.h"
#include "cli/input_formats.h"
#include "cli/messages.h"

namespace {

// libvips' own warnings repeat what its error then says; they are dropped.
void DropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// Everything else the libraries log (GLib, GObject, ...) becomes one of the
// tool's notes, silent with -q; their information and debugging lines are
// not for users.
void RouteLibraryMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) return;
  std::string text = message ? message : "";
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  ReportLibraryNote(std::string(domain ? domain : "library") + ": " + text);
}


}  // namespace

bool StartImageLibrary(const char* argv0) {
  if (VIPS_INIT(argv0)) return false;
  AllowInputLoaders();
  // Nothing is computed twice; the cache would only keep frames alive.
  vips_cache_set_max(0);
  // The codecs here run one thread each; more workers only hold more buffers.
  if (!std::getenv("VIPS_CONCURRENCY") && vips_concurrency_get() > 4) vips_concurrency_set(4);
  g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                    DropLibraryMessage, nullptr);
  g_log_set_default_handler(RouteLibraryMessage, nullptr);
  return true;
}

void StopImageLibrary() { vips_shutdown(); }
