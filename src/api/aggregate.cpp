#include "aggregate/aggregate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <new>
#include <type_traits>

#include "aggregation/fractal_law.h"
#include "aggregation/law_limits.h"
#include "aggregation/ppclus.h"
#include "aggregation/search_mode.h"
#include "aggregation/trial_team.h"
#include "api/build.h"
#include "api/coordinate_file.h"
#include "api/workspace_state.h"

#ifndef AGGREGATE_VERSION
#error "AGGREGATE_VERSION must be defined by the build (the project version)"
#endif

namespace aggregate {

using namespace detail;

namespace {

std::string number_text(float v) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return std::string(digits, end);
}

// The pairing modes raise kf and Df to powers in every radius of gyration:
// a value that is zero, negative or not a finite number gives coordinates
// that are not numbers.
Error refuse_unusable(Errc code, const char* name, float v, const char* what) {
  if (std::isfinite(v) && v > 0.0f) return {};
  return Error{code, std::string(name) + " = " + number_text(v) + ": the " + what +
                         " must be a positive finite number"};
}

std::int32_t iccmod_of(Mode m) {
  switch (m) {
    case Mode::chain: return -1;
    case Mode::cluster_cluster: return 0;
    case Mode::particle_cluster: return 1;
  }
  return 0;
}

// Counts what the build reports and passes it on to the caller's events.
class Counting final : public Events {
 public:
  explicit Counting(Events& to) : to_(to) {}
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    ++outcome.merges_not_combined;
    to_.merge_not_combined(np1, npc);
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    ++outcome.misfits;
    to_.monomer_not_fit(np3, rn, rgn);
  }
  void monomer_beyond_farthest(std::int32_t np3) override {
    ++outcome.beyond_farthest;
    to_.monomer_beyond_farthest(np3);
  }
  void progress(const Progress& p) override {
    outcome.passes = p.pass;
    to_.progress(p);
  }
  Outcome outcome;

 private:
  Events& to_;
};

}  // namespace

Mode mode_of(std::int32_t iccmod) {
  if (iccmod < 0) return Mode::chain;
  return iccmod == 0 ? Mode::cluster_cluster : Mode::particle_cluster;
}

std::string_view precision_name(Precision p) {
  switch (p) {
    case Precision::reference: return "reference";
    case Precision::refined: return "refined";
  }
  return {};
}

std::optional<Precision> precision_of(std::string_view name) {
  for (const Precision p : {Precision::reference, Precision::refined}) {
    if (name == precision_name(p)) return p;
  }
  return std::nullopt;
}

Checked check(const Settings& settings) {
  Checked c{settings, {}};
  Settings& s = c.settings;
  s.npart = std::min(s.npart, capacity);
  s.nsamp = std::min(s.nsamp, capacity);
  s.nsamp = std::max(s.nsamp, s.npart);
  if (precision_name(s.precision).empty()) {
    c.error = Error{Errc::precision,
                    "precision = " + std::to_string(static_cast<std::int32_t>(s.precision)) +
                        ": the precision must be reference (0) or refined (1)"};
    return c;
  }
  if (s.mode == Mode::chain) return c;
  c.error = refuse_unusable(Errc::kf, "kf", s.kf, "prefactor");
  if (!c.error) c.error = refuse_unusable(Errc::df, "df", s.df, "fractal dimension");
  if (c.error) return c;
  // A law that is sure to give coordinates no record can hold, as the
  // console program refuses it.
  const float rkf1 = length_scale(scaled_prefactor(s.kf, s.df), s.df);
  const LawFault fault = law_fault(iccmod_of(s.mode), s.npart, rkf1, s.df);
  if (fault != LawFault::none) {
    c.error = Error{Errc::law, "kf = " + number_text(s.kf) + ", df = " + number_text(s.df) +
                                   ": the law gives coordinates " +
                                   (fault == LawFault::not_finite
                                        ? "that are not numbers"
                                        : "too large for the coordinate records") +
                                   " at npart = " + std::to_string(s.npart)};
  }
  return c;
}

Workspace::Workspace(std::unique_ptr<State> s) : state_(std::move(s)) {}
Workspace::~Workspace() = default;

std::unique_ptr<Workspace> Workspace::create(Error* error) {
  // Default-initialised: the tables are not written here, so a page of
  // them costs memory only once a build reaches it.
  std::unique_ptr<State> s(new (std::nothrow) State);
  Workspace* w = s ? new (std::nothrow) Workspace(std::move(s)) : nullptr;
  if (w == nullptr) {
    if (error != nullptr) {
      *error = Error{Errc::out_of_memory, "the workspace of a build (" +
                                              std::to_string(sizeof(State) >> 20) +
                                              " MB) could not be allocated"};
    }
    return nullptr;
  }
  if (error != nullptr) *error = Error{};
  return std::unique_ptr<Workspace>(w);
}

}  // namespace aggregate

namespace aggregate::detail {

namespace {

// The build in the working precision Real, its aggregate copied into out.
template <class Search, class Real, class Out>
void build_in(BuildSpace<Real>& st, const aggregate::Settings& s, aggregate::Events& events,
              std::span<Out> out) {
  const Real kf = s.kf, df = s.df;
  const Real rkf1 = length_scale(scaled_prefactor(kf, df), df);
  std::int32_t nsamp = s.nsamp;
  // Only the merges of clusters use a team; its threads start with the
  // first merge that takes them on.
  const bool team_wanted = s.threads > 1 && s.mode == aggregate::Mode::cluster_cluster;
  std::optional<TrialTeam> team;
  if (team_wanted) team.emplace(s.threads);
  ppclus<Search, Real>(st, events, s.npart, nsamp, rkf1, df, iccmod_of(s.mode), st.xp, s.seed,
                       team ? &*team : nullptr);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Out{st.xp[i].x, st.xp[i].y, st.xp[i].z};
}

}  // namespace

template <class Search, class Out>
aggregate::Error build_with(aggregate::Workspace& ws, const aggregate::Settings& settings,
                            std::span<Out> out, aggregate::Outcome* outcome,
                            aggregate::Events* events) {
  using namespace aggregate;
  constexpr bool doubles = std::is_same_v<Out, PointD>;
  if (outcome != nullptr) *outcome = Outcome{};
  const Checked c = check(settings);
  if (c.error) return c.error;
  const Settings& s = c.settings;
  const bool refined = s.precision == Precision::refined;
  if (refined && !doubles) {
    return Error{Errc::precision,
                 "precision = refined: its coordinates are doubles; build into PointD storage"};
  }
  const auto n = static_cast<std::size_t>(std::max(s.npart, 0));
  if (out.size() < n) {
    return Error{Errc::npart, "npart = " + std::to_string(s.npart) + ": the storage holds only " +
                                  std::to_string(out.size()) + " points"};
  }

  WorkspaceState& st = WorkspaceAccess::state(ws);
  if (refined && st.refined == nullptr) {
    // Default-initialised, as the workspace itself: a page costs memory
    // only once a build reaches it.
    st.refined.reset(new (std::nothrow) BuildSpace<double>);
    if (st.refined == nullptr) {
      return Error{Errc::out_of_memory,
                   "the storage of refined builds (" +
                       std::to_string(sizeof(BuildSpace<double>) >> 20) +
                       " MB) could not be allocated"};
    }
  }
  Events quiet;
  Counting counting(events != nullptr ? *events : quiet);
  if constexpr (doubles) {
    if (refined) {
      build_in<Search, double>(*st.refined, s, counting, out.first(n));
    } else {
      build_in<Search, float>(st, s, counting, out.first(n));
    }
  } else {
    build_in<Search, float>(st, s, counting, out.first(n));
  }
  if (outcome != nullptr) {
    *outcome = counting.outcome;
    outcome->n = static_cast<std::int32_t>(n);
    if (n > 0) outcome->passes = std::max<std::int64_t>(outcome->passes, 1);
  }
  return {};
}

#define AGGREGATE_BUILD_WITH(Search, Out)                                                     \
  template aggregate::Error build_with<Search, Out>(aggregate::Workspace&,                    \
                                                    const aggregate::Settings&, std::span<Out>, \
                                                    aggregate::Outcome*, aggregate::Events*);
AGGREGATE_BUILD_WITH(IndexedSearch, aggregate::Point)
AGGREGATE_BUILD_WITH(PlainSearch, aggregate::Point)
AGGREGATE_BUILD_WITH(IndexedSearch, aggregate::PointD)
AGGREGATE_BUILD_WITH(PlainSearch, aggregate::PointD)
#undef AGGREGATE_BUILD_WITH

aggregate::Error build_plain(aggregate::Workspace& ws, const aggregate::Settings& settings,
                             std::span<aggregate::Point> out, aggregate::Outcome* outcome,
                             aggregate::Events* events) {
  return build_with<PlainSearch, aggregate::Point>(ws, settings, out, outcome, events);
}

}  // namespace aggregate::detail

namespace aggregate {

Error build(Workspace& ws, const Settings& settings, std::span<Point> out, Outcome* outcome,
            Events* events) {
  return build_with<IndexedSearch, Point>(ws, settings, out, outcome, events);
}

Error build(Workspace& ws, const Settings& settings, std::span<PointD> out, Outcome* outcome,
            Events* events) {
  return build_with<IndexedSearch, PointD>(ws, settings, out, outcome, events);
}

namespace {

template <class Out>
std::vector<Out> build_vector(const Settings& settings, Outcome* outcome, Events* events,
                              Error* error) {
  if (outcome != nullptr) *outcome = Outcome{};
  Error e;
  std::vector<Out> points;
  const Checked c = check(settings);
  if (c.error) {
    e = c.error;
  } else if (const auto ws = Workspace::create(&e)) {
    try {
      points.resize(static_cast<std::size_t>(std::max(c.settings.npart, 0)));
    } catch (const std::bad_alloc&) {
      e = Error{Errc::out_of_memory, "the coordinates of a build could not be allocated"};
    }
    // Outside the try: what the caller's events throw, a std::bad_alloc
    // included, reaches the caller unchanged.
    if (!e) e = build(*ws, settings, std::span<Out>(points), outcome, events);
    if (e) points = {};
  }
  if (error != nullptr) *error = e;
  return points;
}

}  // namespace

std::vector<Point> build(const Settings& settings, Outcome* outcome, Events* events,
                         Error* error) {
  return build_vector<Point>(settings, outcome, events, error);
}

std::vector<PointD> build_double(const Settings& settings, Outcome* outcome, Events* events,
                                 Error* error) {
  return build_vector<PointD>(settings, outcome, events, error);
}

std::string coordinate_text(std::span<const Point> points) { return coordinate_file_text(points); }
std::string coordinate_text(std::span<const PointD> points) {
  return coordinate_file_text(points);
}

Error write_coordinates(const std::string& path, std::span<const Point> points) {
  return write_coordinate_file(path, points);
}
Error write_coordinates(const std::string& path, std::span<const PointD> points) {
  return write_coordinate_file(path, points);
}

std::string_view version() { return AGGREGATE_VERSION; }

}  // namespace aggregate
