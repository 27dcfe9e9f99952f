// The one rule for running libvips on several of the tool's threads.
#pragma once

#include <mutex>

// Some libvips operations (the resize's reductions among them) compile
// vector programs through liborc when they are built and free them when
// they go; the operation cache is off, so that happens on every use. The
// liborc of this system takes its lock when it allocates program memory but
// not when it frees it, so two frees, or a free beside a compile, on two
// threads at once corrupt its shared list and later the heap. So libvips
// work that may build or free vector programs (making operations and letting
// them go) is done while holding this lock, on every thread of the tool;
// running a pipeline already built needs no lock.
std::unique_lock<std::mutex> HoldVectorPrograms();
