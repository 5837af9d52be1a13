#pragma once

#include <cstddef>
#include <cstdint>

// The binary's global operator new, watched. Linking orv_heap_watch into a
// test binary replaces operator new and delete for the whole binary; each
// watch below is off until started.

// While counting, every request made on the thread that started counting is
// tallied.
namespace allocation_counter {
void start();
// Stops counting; the number of requests since start.
uint64_t stop();
}  // namespace allocation_counter

// While measuring, the largest single request is kept, on any thread.
// Measure only where no other thread allocates.
namespace largest_allocation {
void start();
// Stops measuring; the largest request since start.
size_t stop();
}  // namespace largest_allocation

// While measuring, the bytes the measuring thread has asked for and not yet
// given back are followed, and their highest level is kept. Blocks made
// before the start and freed while measuring do not count.
namespace peak_heap {
void start();
// Stops measuring; the highest level of live bytes since start.
uint64_t stop();
}  // namespace peak_heap
