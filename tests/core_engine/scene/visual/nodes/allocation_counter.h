#pragma once

#include <cstdint>

// The binary's global operator new, counting: while counting, every request
// made on the thread that started counting is tallied.
namespace allocation_counter {

void start();
// Stops counting; the number of requests since start.
uint64_t stop();

}  // namespace allocation_counter
