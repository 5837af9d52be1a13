/*
 * Allocates the block's storage, multiplying in 64 bits so large sizes don't wrap.
 */
#include "core_engine/graphics/engine3d/buffers/element_array.h"

ElementArray::ElementArray(uint32_t size, uint32_t n)
    : element_size(size),
      count(n),
      bytes(std::make_unique_for_overwrite<uint8_t[]>(uint64_t{size} * n)) {}
