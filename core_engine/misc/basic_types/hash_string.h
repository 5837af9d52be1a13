#pragma once

#include <cstddef>
#include <cstdint>

// The system's 32-bit string hash: lookup3's final mix over three sampled
// words (first, middle, last), so at most twelve bytes are read.
uint32_t hash_string(const void* data, size_t length);
