// Public face of platform/: what the module asks of the system, the same on
// every build: memory blocks, string resources, the module's handle, the
// wait cursor and the few thread services of an effect run. One thin file
// per platform behind each part.
#pragma once

#include <cstdint>

// ---- Memory blocks (memory_block_*.cpp) ----
void* AllocBlock(uint32_t size);
void FreeBlock(void* block);
// The size the system holds for a block (GlobalSize on win32).
uint32_t BlockSize(const void* block);
// Makes the next `count` block allocations fail after `skip` successful ones
// (count 0 turns it off). Native builds only; on win32 it does nothing.
void FailBlockAllocationsForTesting(int skip, int count);
// How many allocations were made to fail since that call (natively).
int RefusedBlockAllocationsForTesting();

// ---- String resources (string_resource_*.cpp, string_format.cpp) ----
int LoadStringResource(unsigned id, char* buffer, int bufferSize);
// Loads format string `id` and formats the integer and text arguments into a
// new block of `size` bytes ("%d" takes a 32-bit integer, "%s" a text).
char* FormatStringResource(uint32_t size, unsigned id, ...);

// ---- The module ----
// The module's instance handle (HINSTANCE on win32); none in a native build
// and in test programs, whose own resources then serve.
extern void* moduleHandle;

// ---- Wait cursor (wait_cursor_*.cpp; no cursor natively) ----
// Shows the system's wait cursor; returns the cursor it replaced.
void* ShowWaitCursor();
void RestoreCursor(void* previous);

// ---- Threads of an effect run (threads_posix.cpp, threads_win32.cpp;
// threads_none.cpp for builds without threads, where no worker ever starts
// and a run stays on the caller's thread) ----
// Processors the machine offers this process; at least 1.
int MachineProcessorCount();

// A worker: `body(argument)` on a thread of its own, joined (the body has
// returned) before the run returns. On win32 the thread is a parked one
// from an earlier run when one is idle, since starting a thread there
// costs far more than waking one; parked threads end after an idle while.
struct WorkerThread {
  void* handle;
};
// 1 when a thread runs `body(argument)`, 0 when none could be had.
int StartWorkerThread(WorkerThread* thread, void (*body)(void*), void* argument);
void JoinWorkerThread(WorkerThread* thread);
// How long a parked thread waits for work before it ends (0: the default).
// Only win32 parks threads; elsewhere it does nothing.
void SetWorkerIdleMillisecondsForTesting(int milliseconds);

// A lock with one condition, for the few hand-overs of a run (never per
// pixel). Create gives none when it can't be made.
struct RunSignal;
RunSignal* CreateRunSignal();
void DestroyRunSignal(RunSignal* signal);
void LockRunSignal(RunSignal* signal);
void UnlockRunSignal(RunSignal* signal);
// Called with the lock held; returns with it held, after a wake-up.
void WaitRunSignal(RunSignal* signal);
void WakeRunSignal(RunSignal* signal);

// The value of the environment variable, or none.
const char* EffectEnvironment(const char* name);
