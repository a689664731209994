#pragma once

// The build behind aggregate::build, with the contact searches as a
// parameter: IndexedSearch is the library's, PlainSearch the complete
// searches that the indexed ones are compared with (the reference program
// aggregate_plain and the tests build with it). Out is the storage of the
// coordinates, aggregate::Point or aggregate::PointD.

#include <span>

#include "aggregate/aggregate.h"

namespace aggregate::detail {

template <class Search, class Out>
aggregate::Error build_with(aggregate::Workspace& ws, const aggregate::Settings& settings,
                            std::span<Out> out, aggregate::Outcome* outcome,
                            aggregate::Events* events);

// The library's build with the complete searches: the reference program's.
aggregate::Error build_plain(aggregate::Workspace& ws, const aggregate::Settings& settings,
                             std::span<aggregate::Point> out, aggregate::Outcome* outcome,
                             aggregate::Events* events);

}  // namespace aggregate::detail
