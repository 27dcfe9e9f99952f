// The libvips target an encoder writes into: the output's descriptor, with
// the system's own error kept, so that a full disk is reported as that and
// not as whatever the encoder makes of a failed write. Savers that go back
// over what they wrote (TIFF) read and seek through it too.
#include <unistd.h>

#include <cerrno>

#include "cli/output_target.h"

namespace {

struct DescriptorState {
  int fd;
  int* error;
};

gint64 WriteToDescriptor(VipsTargetCustom*, const void* data, gint64 length, void* user) {
  const DescriptorState* state = static_cast<const DescriptorState*>(user);
  const char* bytes = static_cast<const char*>(data);
  gint64 done = 0;
  while (done < length) {
    const ssize_t wrote = write(state->fd, bytes + done, static_cast<size_t>(length - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (!*state->error) *state->error = wrote < 0 ? errno : EIO;
      return -1;
    }
    done += wrote;
  }
  return done;
}

gint64 ReadFromDescriptor(VipsTargetCustom*, void* buffer, gint64 length, void* user) {
  const DescriptorState* state = static_cast<const DescriptorState*>(user);
  for (;;) {
    const ssize_t got = read(state->fd, buffer, static_cast<size_t>(length));
    if (got >= 0 || errno != EINTR) {
      if (got < 0 && !*state->error) *state->error = errno;
      return got;
    }
  }
}

gint64 SeekDescriptor(VipsTargetCustom*, gint64 offset, int whence, void* user) {
  const DescriptorState* state = static_cast<const DescriptorState*>(user);
  const off_t at = lseek(state->fd, static_cast<off_t>(offset), whence);
  if (at < 0 && !*state->error) *state->error = errno;
  return at;
}

int EndDescriptor(VipsTargetCustom*, void*) { return 0; }

void FreeState(gpointer user, GClosure*) { delete static_cast<DescriptorState*>(user); }

}  // namespace

vips::VTarget DescriptorTarget(int fd, int* error) {
  *error = 0;
  VipsTargetCustom* target = vips_target_custom_new();
  DescriptorState* state = new DescriptorState{fd, error};
  g_signal_connect_data(target, "write", G_CALLBACK(WriteToDescriptor), state, FreeState,
                        static_cast<GConnectFlags>(0));
  g_signal_connect(target, "read", G_CALLBACK(ReadFromDescriptor), state);
  g_signal_connect(target, "seek", G_CALLBACK(SeekDescriptor), state);
  g_signal_connect(target, "end", G_CALLBACK(EndDescriptor), state);
  return vips::VTarget(VIPS_TARGET(target), vips::STEAL);
}
