#pragma once

#include <span>

#include "aggregate/aggregate.h"

namespace aggregate::detail {

// The program's run: reads input_.dat, echoes it, waits for Enter, builds
// the aggregate, writes the coordinate file, waits for Enter again.
// Returns the exit status of a complete run (0); every input or output
// failure ends the run inside with status 2. The aggregate is built by
// `build`: the library's, or the same build with the complete searches for
// the reference program aggregate_plain.
using BuildFunction = aggregate::Error (*)(aggregate::Workspace&, const aggregate::Settings&,
                                           std::span<aggregate::Point>, aggregate::Outcome*,
                                           aggregate::Events*);
int run_driver(BuildFunction build = aggregate::build);

}  // namespace aggregate::detail
