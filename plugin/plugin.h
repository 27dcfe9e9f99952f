// Public face of plugin/: entry points, parameters, memory blocks, module
// state and registration.
#pragma once

#include <cstdint>

#include "plugin/fx_records.h"

// ---- Entry points (exported by name, cdecl) ----
extern "C" {
int FXQuery(int query, FXQueryBlock* block, int* answer);
int FXBeginParms(FXParmsContext* context, const char* text);
char* FXGetParms(FXParmsContext* context);
int FXEndParms(FXParmsContext* context);
int FXBeginEffect(FXEffectContext* context, const char* text);
int FXApplyEffect(FXEffectContext* context);
int FXEndEffect(FXEffectContext* context);
}

// ---- Parameters ----
// Defaults of a run without a parameter string.
enum { kDefaultDirection = 212, kDefaultCrackSpacing = 15, kDefaultCrackDepth = 6, kDefaultBrightness = 9 };
enum { kMinCrackSpacing = 4, kMaxCrackSpacing = 100 };
enum { kFirstDirection = 210, kLastDirection = 217 };

// Reads `text` (may be none) into `record`, allocating one when `record` is
// none; none only when that allocation fails.
FXParms* ReadParms(const char* text, FXParms* record, int resolution);
// The record as a new parameter string (a memory block the caller keeps).
char* WriteParms(const FXParms* record, int resolution);
double ReadScaledToken(const char* text, int resolution, int index);
char* FormatScaled(int value, int resolution, char* buffer, int places);
// The calendar time in whole seconds, wrapped to 32 bits.
int32_t CurrentTimeSeed();

// ---- Memory blocks (plugin/memory_block_*.cpp) ----
void* AllocBlock(uint32_t size);
void FreeBlock(void* block);
// The size the system holds for a block (GlobalSize on win32).
uint32_t BlockSize(const void* block);

// ---- String resources (plugin/string_resource_*.cpp) ----
int LoadStringResource(unsigned id, char* buffer, int bufferSize);
// Loads format string `id` and formats the integer and text arguments into a
// new block of `size` bytes ("%d" takes a 32-bit integer, "%s" a text).
char* FormatStringResource(uint32_t size, unsigned id, ...);

// ---- Module state ----
// The module's instance handle (HINSTANCE on win32); none in a native build
// and in test programs, whose own resources then serve.
extern void* moduleHandle;

// ---- Window class "fxdialog" and self-registration (win32 only) ----
int RegisterFxDialogClass(void* module, FXFontHandle font);
int UnregisterFxDialogClass(void* module);

// ---- Native builds only: make the next `count` block allocations fail after
// `skip` successful ones (count 0 turns it off). ----
void FailBlockAllocationsForTesting(int skip, int count);

// ---- Parameter session (win32 only) ----
// The context of the latest FXBeginParms, never cleared.
FXParmsContext* CurrentParmsContext();
