#pragma once

#include <cstddef>

// 16-byte aligned heap blocks for objects that embed matrices. The heap
// address sits in the 8 bytes just below the returned pointer.
// Returns null when the heap cannot supply the block.
void* aligned_malloc(size_t size);
// Frees a block from aligned_malloc; null is ignored.
void aligned_free(void* pointer);
