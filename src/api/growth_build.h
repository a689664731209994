#pragma once

// The growth models behind aggregate::build: the settings of the library
// turned into those of the growth models, and their build.

#include <span>

#include "aggregate/aggregate.h"
#include "growth/growth.h"

namespace aggregate::detail {

// The growth model of a mode (is_growth_model(mode) must hold).
growth::GrowthSettings growth_settings_of(const aggregate::Settings& s);

// Builds the aggregate of checked settings of a growth model into out,
// every radius 1 into radii (when it is not empty). out and radii hold
// npart.
aggregate::Error build_growth(const aggregate::Settings& s, std::span<aggregate::PointD> out,
                              std::span<double> radii, aggregate::Outcome* outcome,
                              aggregate::Events* events);

}  // namespace aggregate::detail
