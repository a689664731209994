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

// Every build into double storage: the tunable engine's, a polydisperse
// one or a growth model's, by the settings; the radii into `radii` when
// `radii_wanted` (which a polydisperse build needs).
aggregate::Error build_doubles(aggregate::Workspace& ws, const aggregate::Settings& settings,
                               std::span<aggregate::PointD> out, std::span<double> radii,
                               bool radii_wanted, aggregate::Outcome* outcome,
                               aggregate::Events* events);

// The library's build with the complete searches: the reference program's.
aggregate::Error build_plain(aggregate::Workspace& ws, const aggregate::Settings& settings,
                             std::span<aggregate::Point> out, aggregate::Outcome* outcome,
                             aggregate::Events* events);

}  // namespace aggregate::detail
