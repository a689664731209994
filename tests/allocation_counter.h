#pragma once

// Counts the allocations through operator new that the calling thread makes
// between start() and stop(); the test program's operator new is replaced
// to that end (allocation_counter.cpp).

namespace allocation_counter {
void start();
long stop();  // the allocations since start()
}  // namespace allocation_counter
