#pragma once

#include <cstddef>

// The binary's global operator new, counting: while measuring, the largest
// single request is kept. Measure only where no other thread allocates.
namespace largest_allocation {

void start();
// Stops measuring; the largest request since start.
size_t stop();

}  // namespace largest_allocation
