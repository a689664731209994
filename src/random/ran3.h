#pragma once

#include <cstdint>

// The run's single uniform generator: Knuth's subtractive method on a table
// of 55 integers modulo 10^9. Returns 32-bit floats in [1e-8, 1).
// A negative selector, or the first call of the run, seeds the generator
// from the selector's magnitude and writes 1 into it; any other call draws
// and leaves the selector alone.
float ran3(std::int32_t& idum);

// Returns the generator to its state at program start (unseeded), so that a
// test can follow a fresh run's stream, seed 0 included.
void ran3_unseed();
