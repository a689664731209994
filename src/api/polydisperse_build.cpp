/*
 * Builds aggregates of spheres with their own radii, in double. build_polydisperse checks the
 * settings and draws a sample of radii; build_sized checks the settings again with the spans and
 * the sample, loads the sample and its bounds into the workspace, and calls run, which aggregates
 * there and copies the centres out. The workspace is the shared state, so it serves one build at a
 * time. Whatever can be refused is refused before the workspace is written.
 */
#include "api/polydisperse_build.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "aggregation/fractal_law.h"
#include "aggregation/ppclus.h"
#include "aggregation/search_mode.h"
#include "aggregation/trial_team.h"
#include "aggregation/workspace.h"
#include "api/counting.h"
#include "cores/free_cores.h"

namespace aggregate::detail {

namespace {

// what brings its own possessive ending: "centres'" with n = 100 and held = 80 gives "npart = 100:
// the centres' storage holds only 80".
aggregate::Error storage_error(const char* what, std::size_t n, std::size_t held) {
  return aggregate::Error{aggregate::Errc::npart, "npart = " + std::to_string(n) + ": the " +
                                                      what + " storage holds only " +
                                                      std::to_string(held)};
}

// The sample's radii: as many as the sample has monomers, each a positive
// finite number.
aggregate::Error check_sample(std::span<const double> sample, std::size_t nsamp) {
  // A longer sample is accepted; only its first nsamp radii are checked and used.
  if (sample.size() < nsamp) {
    return aggregate::Error{aggregate::Errc::nsamp,
                            "nsamp = " + std::to_string(nsamp) + ": only " +
                                std::to_string(sample.size()) + " radii are given"};
  }
  for (std::size_t i = 0; i < nsamp; ++i) {
    if (!(std::isfinite(sample[i]) && sample[i] > 0.0)) {
      return aggregate::Error{aggregate::Errc::nsamp, "the radius of monomer " +
                                                          std::to_string(i + 1) +
                                                          " is not a positive finite number"};
    }
  }
  return {};
}

// The largest and smallest radius of the sample, and the ordinary bound:
// the radius that 99 in 100 of the sample's monomers do not exceed, above
// which monomer sticking searches the monomers one by one (1 when every
// radius is 1: none is).
void set_bounds(SizedStore& st, std::span<const double> sample) {
  // These values stay for an empty sample, which has no front or back to read.
  st.largest = st.smallest = st.ordinary = 1.0;
  if (sample.empty()) return;
  // A copy is sorted, because the position of a radius in the sample is the number of its monomer.
  std::vector<double> sorted(sample.begin(), sample.end());
  std::sort(sorted.begin(), sorted.end());
  st.smallest = sorted.front();
  st.largest = sorted.back();
  // The product comes before the integer division: 200 radii give 199 * 99 / 100 = 197, which
  // leaves two positions above it. A single radius gives index 0, and the index never passes the
  // last one.
  st.ordinary = sorted[(sorted.size() - 1) * 99 / 100];
}

// The aggregation itself, into the workspace's storage.
template <class Search>
void run(SizedBuildSpace& st, const aggregate::Settings& s, aggregate::Events& events,
         std::span<aggregate::PointD> centres, std::span<double> radii) {
  const float kf = s.kf, df = s.df;
  const double dfd = df;
  // The law is worked out in double from the exact values of the float settings, so a Df of 1.9
  // enters as the float nearest to it.
  const double rkf1 = length_scale(scaled_prefactor<double>(kf, dfd), dfd);
  std::int32_t nsamp = s.nsamp;
  const bool team_wanted = s.threads > 1 && s.mode == aggregate::Mode::cluster_cluster;
  // The optional creates a team only when one is wanted, and keeps it alive until ppclus_sized has
  // returned. The other modes, and one thread, pass a null pointer.
  std::optional<TrialTeam> team;
  if (team_wanted) team.emplace(s.threads, cores_free());
  const std::span<Point3T<double>> xp(st.space.xp);
  ppclus_sized<Search>(st, events, s.npart, nsamp, rkf1, dfd, static_cast<std::int32_t>(s.mode), xp,
                       radii, s.seed, team ? &*team : nullptr);
  // xp spans the workspace's whole storage; only as many centres as the caller's span holds are
  // copied, which build_sized has cut to npart.
  for (std::size_t i = 0; i < centres.size(); ++i) {
    centres[i] = aggregate::PointD{xp[i].x, xp[i].y, xp[i].z};
  }
}

}  // namespace

PolydisperseWorkspace::PolydisperseWorkspace(std::unique_ptr<SizedBuildSpace> s)
    : space_(std::move(s)) {}
// Defined here because the header only declares SizedBuildSpace, and unique_ptr needs the complete
// type to delete it.
PolydisperseWorkspace::~PolydisperseWorkspace() = default;

std::unique_ptr<PolydisperseWorkspace> PolydisperseWorkspace::create(aggregate::Error* error) {
  // Default-initialised: a page of the tables costs memory only once a
  // build reaches it.
  std::unique_ptr<SizedBuildSpace> s(new (std::nothrow) SizedBuildSpace);
  // The constructor is private, out of reach of std::make_unique. Either allocation may fail; if
  // only this one does, a unique_ptr still owns the space and frees it.
  PolydisperseWorkspace* w = s ? new (std::nothrow) PolydisperseWorkspace(std::move(s)) : nullptr;
  if (w == nullptr) {
    // The shift by 20 turns bytes into whole megabytes, rounded down.
    if (error != nullptr) {
      *error = aggregate::Error{aggregate::Errc::out_of_memory,
                                "the storage of polydisperse builds (" +
                                    std::to_string(sizeof(SizedBuildSpace) >> 20) +
                                    " MB) could not be allocated"};
    }
    return nullptr;
  }
  // Clears an error that the caller's object may hold from an earlier call.
  if (error != nullptr) *error = aggregate::Error{};
  return std::unique_ptr<PolydisperseWorkspace>(w);
}

template <class Search>
aggregate::Error build_sized(PolydisperseWorkspace& ws, const aggregate::Settings& settings,
                             std::span<const double> sample, std::span<aggregate::PointD> centres,
                             std::span<double> radii, aggregate::Outcome* outcome,
                             aggregate::Events* events) {
  // Reset before the first check, so a refused build leaves an empty outcome and not the counts of
  // an earlier one.
  if (outcome != nullptr) *outcome = aggregate::Outcome{};
  const aggregate::Checked c = aggregate::check(settings);
  if (c.error) return c.error;
  const aggregate::Settings& s = c.settings;
  // The console program's rules cap npart only from above, so it can be zero or negative here.
  // Without the max a negative count would become a huge size_t.
  const auto n = static_cast<std::size_t>(std::max(s.npart, 0));
  const auto nsamp = static_cast<std::size_t>(std::max(s.nsamp, 0));
  if (centres.size() < n) return storage_error("centres'", n, centres.size());
  if (radii.size() < n) return storage_error("radii's", n, radii.size());
  if (aggregate::Error e = check_sample(sample, nsamp)) return e;

  SizedBuildSpace& st = ws.space();
  // check has held nsamp to at most capacity, and check_sample has made sure that the sample has
  // that many radii.
  std::copy_n(sample.begin(), nsamp, st.radii.sample.begin());
  set_bounds(st.radii, sample.first(nsamp));
  aggregate::Events quiet;
  Counting counted(events != nullptr ? *events : quiet);
  run<Search>(st, s, counted, centres.first(n), radii.first(n));
  if (outcome != nullptr) {
    *outcome = counted.outcome;
    outcome->n = static_cast<std::int32_t>(n);
    // A build with monomers counts as at least one pass, even if no progress was reported; an
    // empty one keeps what was counted.
    if (n > 0) outcome->passes = std::max<std::int64_t>(outcome->passes, 1);
  }
  return {};
}

// The template's body is in this source file only, so other files link to these two instances. A
// further search type needs an instance here too.
template aggregate::Error build_sized<IndexedSearch>(PolydisperseWorkspace&,
                                                     const aggregate::Settings&,
                                                     std::span<const double>,
                                                     std::span<aggregate::PointD>,
                                                     std::span<double>, aggregate::Outcome*,
                                                     aggregate::Events*);
template aggregate::Error build_sized<PlainSearch>(PolydisperseWorkspace&,
                                                   const aggregate::Settings&,
                                                   std::span<const double>,
                                                   std::span<aggregate::PointD>,
                                                   std::span<double>, aggregate::Outcome*,
                                                   aggregate::Events*);

aggregate::Error build_polydisperse(PolydisperseWorkspace& ws, const aggregate::Settings& settings,
                                    const radii::Distribution& distribution,
                                    std::span<aggregate::PointD> centres, std::span<double> radii,
                                    aggregate::Outcome* outcome, aggregate::Events* events) {
  if (outcome != nullptr) *outcome = aggregate::Outcome{};
  const aggregate::Checked c = aggregate::check(settings);
  if (c.error) return c.error;
  // The sample is sized by the checked settings: under the library's rules npart = 100 with nsamp
  // = 0 draws 100 radii.
  std::vector<double> sample(static_cast<std::size_t>(std::max(c.settings.nsamp, 0)));
  radii::draw_radii(distribution, c.settings.seed, sample);
  // The settings go on as given, since build_sized checks them itself and arrives at the same
  // nsamp.
  return build_sized<IndexedSearch>(ws, settings, sample, centres, radii, outcome, events);
}

aggregate::Error build_polydisperse(const aggregate::Settings& settings,
                                    const radii::Distribution& distribution,
                                    PolydisperseAggregate& out, aggregate::Events* events) {
  // Emptied first and filled only by the move at the end, so no error leaves part of an aggregate
  // in out.
  out = PolydisperseAggregate{};
  const aggregate::Checked c = aggregate::check(settings);
  if (c.error) return c.error;
  aggregate::Error e;
  const std::unique_ptr<PolydisperseWorkspace> ws = PolydisperseWorkspace::create(&e);
  if (!ws) return e;
  const auto n = static_cast<std::size_t>(std::max(c.settings.npart, 0));
  PolydisperseAggregate built;
  built.centres.resize(n);
  built.radii.resize(n);
  built.unit = distribution.unit();
  e = build_polydisperse(*ws, settings, distribution, built.centres, built.radii, &built.outcome,
                         events);
  if (!e) out = std::move(built);
  return e;
}

}  // namespace aggregate::detail
