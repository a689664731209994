#pragma once

// Builds of aggregates of spheres of their own radii (polydisperse
// monomers), at the library's detail level: the same procedures, draws and
// rules as the refined precision's, in double, with every contact at the
// sum of the two radii and the fractal law Rg(N) = 2 a_g (N/kf)^(1/Df) of
// the mass-weighted radius of gyration of the centres (mass proportional to
// radius cubed). Every length is in units of the distribution's geometric
// mean radius a_g (radii/distribution.h). With every radius exactly a_g the
// centres are those of the refined build of the same settings, bit for
// bit, and so are the reports.
//
// The settings are those of aggregate::build, checked by aggregate::check;
// their precision is not read (sized spheres are built in double). The
// radii of the sample's monomers are drawn from the distribution with the
// settings' seed, from a stream of their own: the aggregation's draws are
// those of an equal-sphere build of the same seed.

#include <memory>
#include <span>
#include <vector>

#include "aggregate/aggregate.h"
#include "radii/distribution.h"

namespace aggregate::detail {

struct SizedBuildSpace;

// The storage of polydisperse builds (about 22 MB of address space, touched
// only as a build uses it): one per thread, reusable; a build does not
// depend on what was built in it before.
class PolydisperseWorkspace {
 public:
  // nullptr on out-of-memory, with *error (when given) saying so.
  static std::unique_ptr<PolydisperseWorkspace> create(aggregate::Error* error = nullptr);
  ~PolydisperseWorkspace();
  PolydisperseWorkspace(const PolydisperseWorkspace&) = delete;
  PolydisperseWorkspace& operator=(const PolydisperseWorkspace&) = delete;
  SizedBuildSpace& space() { return *space_; }

 private:
  explicit PolydisperseWorkspace(std::unique_ptr<SizedBuildSpace> s);
  std::unique_ptr<SizedBuildSpace> space_;
};

// Builds the aggregate of n = check(settings).settings.npart monomers: its
// centres into centres[0..n) and the radii of its monomers, in the same
// order, into radii[0..n) (both must hold n). Returns the error of check()
// without building. The outcome's counts are those of aggregate::build.
aggregate::Error build_polydisperse(PolydisperseWorkspace& ws, const aggregate::Settings& settings,
                                    const radii::Distribution& distribution,
                                    std::span<aggregate::PointD> centres, std::span<double> radii,
                                    aggregate::Outcome* outcome = nullptr,
                                    aggregate::Events* events = nullptr);

// The aggregate of a polydisperse build, with a_g in the distribution's
// own unit.
struct PolydisperseAggregate {
  std::vector<aggregate::PointD> centres;
  std::vector<double> radii;
  double unit = 1.0;
  aggregate::Outcome outcome;
};

// The same with storage of its own; on an error `out` is left empty.
aggregate::Error build_polydisperse(const aggregate::Settings& settings,
                                    const radii::Distribution& distribution,
                                    PolydisperseAggregate& out,
                                    aggregate::Events* events = nullptr);

// The build from the radii of the sample's monomers as given (sample[i]
// for monomer i, in units of a_g, each positive and finite; at least
// check(settings).settings.nsamp of them), with the contact searches as a
// parameter: IndexedSearch (the builds above) or PlainSearch (the complete
// searches that the indexed ones are compared with).
template <class Search>
aggregate::Error build_sized(PolydisperseWorkspace& ws, const aggregate::Settings& settings,
                             std::span<const double> sample, std::span<aggregate::PointD> centres,
                             std::span<double> radii, aggregate::Outcome* outcome = nullptr,
                             aggregate::Events* events = nullptr);

}  // namespace aggregate::detail
