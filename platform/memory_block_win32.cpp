// Memory blocks: movable global memory, locked from allocation to release.
#include <windows.h>

#include <cstdint>

#include "platform/memory_block_size.h"
#include "platform/platform.h"

// Hands out movable global memory as plain pointers: a block stays locked while in use, so its
// address holds, and FreeBlock and BlockSize get back from the pointer to the handle through
// GlobalHandle.
void* AllocBlock(uint32_t size) {
  const uint64_t bytes = SystemBlockSize(size);
  if (bytes > SIZE_MAX) return nullptr;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(bytes));
  if (!block) return nullptr;
  void* locked = GlobalLock(block);
  // Without an address the caller could never release the block, so it goes here.
  if (!locked) GlobalFree(block);
  return locked;
}

void FreeBlock(void* pointer) {
  if (!pointer) return;
  HGLOBAL block = GlobalHandle(pointer);
  if (!block) return;
  GlobalUnlock(block);
  GlobalFree(block);
}

uint32_t BlockSize(const void* pointer) {
  HGLOBAL block = pointer ? GlobalHandle(pointer) : nullptr;
  return block ? static_cast<uint32_t>(GlobalSize(block)) : 0;
}

void FailBlockAllocationsForTesting(int, int) {}

int RefusedBlockAllocationsForTesting() { return 0; }
