#pragma once

// The build behind aggregate::build, with the contact searches as a
// parameter: IndexedSearch is the library's, PlainSearch the complete
// searches that the indexed ones are compared with (the reference program
// aggregate_plain and the tests build with it).

#include <span>

#include "aggregate/aggregate.h"

template <class Search>
aggregate::Error build_with(aggregate::Workspace& ws, const aggregate::Settings& settings,
                            std::span<aggregate::Point> out, aggregate::Outcome* outcome,
                            aggregate::Events* events);
