#pragma once

#include <cstdint>

// The binary's global operator new, measuring: while measuring, the bytes
// the measuring thread has asked for and not yet given back are followed,
// and their highest level is kept. Blocks made before the start and freed
// while measuring do not count.
namespace peak_heap {

void start();
// Stops measuring; the highest level of live bytes since start.
uint64_t stop();

}  // namespace peak_heap
