/*
 * Runs the build of a growth model: turns the library's settings into those of growth::grow, lets
 * it place the centres, and puts the outcome together from the reports that Counting tallies and
 * the totals that grow returns.
 */
#include "api/growth_build.h"

#include <algorithm>

#include "api/counting.h"

namespace aggregate::detail {

namespace {

growth::Model model_of(aggregate::Mode m) {
  switch (m) {
    case aggregate::Mode::bpca: return growth::Model::bpca;
    case aggregate::Mode::bcca: return growth::Model::bcca;
    case aggregate::Mode::dla: return growth::Model::dla;
    case aggregate::Mode::dlca: return growth::Model::dlca;
    // Every mode not named above becomes rlca, chain included, so is_growth_model must hold before
    // the call.
    default: return growth::Model::rlca;
  }
}

}  // namespace

growth::GrowthSettings growth_settings_of(const aggregate::Settings& s) {
  growth::GrowthSettings g;
  g.model = model_of(s.mode);
  g.npart = s.npart;
  g.seed = s.seed;
  g.step = s.growth.step;
  g.volume_fraction = s.growth.volume_fraction;
  g.box_side = s.growth.box_side;
  g.sticking = s.growth.sticking;
  g.clusters = s.growth.clusters;
  g.max_moves = s.growth.max_moves;
  return g;
}

aggregate::Error build_growth(const aggregate::Settings& s, std::span<aggregate::PointD> out,
                              std::span<double> radii, aggregate::Outcome* outcome,
                              aggregate::Events* events) {
  // Takes the reports when the caller passes no events, as Counting needs an object to refer to.
  aggregate::Events quiet;
  Counting counting(events != nullptr ? *events : quiet);
  growth::GrowthOutcome grown;
  const auto n = static_cast<std::size_t>(s.npart);
  const aggregate::Error e = growth::grow(growth_settings_of(s), out.first(n), &counting, &grown);
  std::fill(radii.begin(), radii.end(), 1.0);
  // On an error the caller's outcome keeps its old contents, although radii has been filled by
  // then.
  if (outcome != nullptr && !e) {
    *outcome = counting.outcome;
    outcome->n = s.npart;
    // Set after the copy, so it replaces any pass number taken from the progress reports.
    outcome->passes = 1;
    outcome->moves = grown.moves;
    outcome->misses = grown.misses;
  }
  return e;
}

}  // namespace aggregate::detail
