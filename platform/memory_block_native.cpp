// Memory blocks on the heap, each behind a small header that keeps the size
// the system would hold, so that sizes and failures can be tested natively.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/memory_block_size.h"
#include "platform/platform.h"

namespace {

struct alignas(16) BlockHeader {
  uint64_t size;
  uint64_t magic;
};
const uint64_t kBlockMagic = 0x4b434f4c425a5243ull;

int allocationsToSkip = 0;
int allocationsToFail = 0;
int allocationsRefused = 0;

bool NextAllocationFails() {
  if (allocationsToFail <= 0) return false;
  if (allocationsToSkip > 0) {
    --allocationsToSkip;
    return false;
  }
  --allocationsToFail;
  ++allocationsRefused;
  return true;
}

// Large blocks (an effect run's copies of a whole image) in huge pages
// where the system offers them: a fresh 4 KB page costs a fault each, and
// those faults were a good part of a run's time.
const uint64_t kHugePage = uint64_t{2} << 20;
const uint64_t kHugeBlock = 4 * kHugePage;

void* AllocateSystemMemory(uint64_t bytes) {
  if (bytes < kHugeBlock) return std::malloc(bytes);
  const uint64_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (memory) madvise(memory, rounded, MADV_HUGEPAGE);  // only advice: no answer to examine
  return memory;
}

}  // namespace

void* AllocBlock(uint32_t size) {
  if (NextAllocationFails()) return nullptr;
  const uint64_t bytes = SystemBlockSize(size);
  auto* header = static_cast<BlockHeader*>(AllocateSystemMemory(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->size = bytes;
  header->magic = kBlockMagic;
  return header + 1;
}

void FreeBlock(void* pointer) {
  if (!pointer) return;
  BlockHeader* header = static_cast<BlockHeader*>(pointer) - 1;
  if (header->magic != kBlockMagic) return;
  header->magic = 0;
  std::free(header);
}

uint32_t BlockSize(const void* pointer) {
  if (!pointer) return 0;
  const BlockHeader* header = static_cast<const BlockHeader*>(pointer) - 1;
  return header->magic == kBlockMagic ? static_cast<uint32_t>(header->size) : 0;
}

void FailBlockAllocationsForTesting(int skip, int count) {
  allocationsRefused = 0;
  allocationsToSkip = skip < 0 ? 0 : skip;
  allocationsToFail = count < 0 ? 0 : count;
}

int RefusedBlockAllocationsForTesting() { return allocationsRefused; }
