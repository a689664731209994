#pragma once

// The program's run: reads input_.dat, echoes it, waits for Enter, builds
// the aggregate, writes the coordinate file, waits for Enter again.
// Returns the exit status of a complete run (0); every input or output
// failure ends the run inside with status 2.
int run_driver();

// The prefactor against the monomer radius: kf / 2^Df, the power in double
// rounded to a float, the quotient in float.
float scaled_prefactor(float rk, float df);

// Length scale of the fractal law from the scaled prefactor:
// (1/rk)^(1/df) / 2, each step rounded to a float.
float length_scale(float rk, float df);
