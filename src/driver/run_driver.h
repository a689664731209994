#pragma once

// The program's run: reads input_.dat, echoes it, waits for Enter, builds
// the aggregate, writes the coordinate file, waits for Enter again.
// Returns the exit status of a complete run (0); every input or output
// failure ends the run inside with status 2.
int run_driver();
