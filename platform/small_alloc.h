// Small blocks for the value model: strings, arrays and documents are made and dropped by the
// hundred thousand, one block each, and the general heap costs more per block than the rest of
// making the value.
//
// Blocks of up to kSmallBlockLimit bytes come from per-thread lists of free blocks, one list per
// 16-byte size class, carved from 64 KB slabs. Larger blocks go to malloc. The caller gives the
// size back on release (every rep knows its own size), so a block carries no header.
//
// A block may be released on another thread than the one that made it: it joins the releasing
// thread's list. Slabs are never returned to the system, so that is always safe. A thread that
// gathers many more spare blocks than it uses hands them to a common pool, and so does a thread
// that ends; threads short of blocks take from the pool before carving a new slab. Spare memory is
// thus kept for reuse (a dropped document's blocks serve the next one) but does not grow without
// bound when one thread makes values and another drops them.
//
// Under AddressSanitizer every block is a plain malloc, so that every use is still checked.
#pragma once

#include <cstddef>

namespace orvane::platform {

inline constexpr size_t kSmallBlockLimit = 256;

// A block of at least `bytes` bytes, 16-byte aligned. Raises EOutOfMemory when memory runs out.
void* smallAllocate(size_t bytes);
// Releases a block of smallAllocate; `bytes` is the size it was asked for.
void smallRelease(void* block, size_t bytes) noexcept;
// The bytes this thread holds spare in its lists and its current slab (for memory measures).
size_t smallSpareBytes() noexcept;

} // namespace orvane::platform
