// Built into the tool and its tests under ThreadSanitizer only. GLib's
// mutexes, conditions and one-time initialisations are futexes and atomics, not
// pthread calls, so ThreadSanitizer sees none of the order they give: every
// buffer libvips hands from one of its threads to another (our frames in
// GenerateRows and WriteRows among them) would look raced. These wrappers
// take the place of GLib's own for the calls libvips makes (the program's
// symbols come first), do the real work through GLib, and tell
// ThreadSanitizer what was acquired and released.
#include <dlfcn.h>

#include <glib.h>

extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void g_mutex_lock(GMutex* mutex) {
  static const auto real = Real<void (*)(GMutex*)>("g_mutex_lock");
  real(mutex);
  __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex* mutex) {
  static const auto real = Real<gboolean (*)(GMutex*)>("g_mutex_trylock");
  if (!real(mutex)) return FALSE;
  __tsan_acquire(mutex);
  return TRUE;
}

void g_mutex_unlock(GMutex* mutex) {
  static const auto real = Real<void (*)(GMutex*)>("g_mutex_unlock");
  __tsan_release(mutex);
  real(mutex);
}

void g_rec_mutex_lock(GRecMutex* mutex) {
  static const auto real = Real<void (*)(GRecMutex*)>("g_rec_mutex_lock");
  real(mutex);
  __tsan_acquire(mutex);
}

gboolean g_rec_mutex_trylock(GRecMutex* mutex) {
  static const auto real = Real<gboolean (*)(GRecMutex*)>("g_rec_mutex_trylock");
  if (!real(mutex)) return FALSE;
  __tsan_acquire(mutex);
  return TRUE;
}

void g_rec_mutex_unlock(GRecMutex* mutex) {
  static const auto real = Real<void (*)(GRecMutex*)>("g_rec_mutex_unlock");
  __tsan_release(mutex);
  real(mutex);
}

void g_cond_wait(GCond* condition, GMutex* mutex) {
  static const auto real = Real<void (*)(GCond*, GMutex*)>("g_cond_wait");
  __tsan_release(mutex);
  real(condition, mutex);
  __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond* condition, GMutex* mutex, gint64 endTime) {
  static const auto real = Real<gboolean (*)(GCond*, GMutex*, gint64)>("g_cond_wait_until");
  __tsan_release(mutex);
  const gboolean signalled = real(condition, mutex, endTime);
  __tsan_acquire(mutex);
  return signalled;
}

gboolean(g_once_init_enter)(volatile void* location) {
  static const auto real = Real<gboolean (*)(volatile void*)>("g_once_init_enter");
  const gboolean mustInitialise = real(location);
  if (!mustInitialise) __tsan_acquire(const_cast<void*>(location));
  return mustInitialise;
}

void(g_once_init_leave)(volatile void* location, gsize result) {
  static const auto real = Real<void (*)(volatile void*, gsize)>("g_once_init_leave");
  __tsan_release(const_cast<void*>(location));
  real(location, result);
}

}  // extern "C"
