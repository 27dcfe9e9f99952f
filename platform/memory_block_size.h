// The size asked of the system for a block of n bytes: the next multiple of
// 16 strictly above n. Shared by both platform files.
#pragma once
#include <cstdint>

inline uint64_t SystemBlockSize(uint32_t requested) { return (static_cast<uint64_t>(requested) + 16) & ~uint64_t{15}; }
