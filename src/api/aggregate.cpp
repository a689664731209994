/*
 * Takes a build request from settings to coordinates, in caller storage or in returned vectors.
 * Each path checks the settings and refuses storage of the wrong kind or size before any engine
 * runs. Double storage is then routed by the checked settings to a growth model, the polydisperse
 * engine or the tunable engine, while single-precision storage goes straight to the tunable
 * engine. A workspace carries the large working storage from one build to the next, the refined
 * and polydisperse parts being added by the first build that needs them. Failures come back as
 * Error values, with the outcome reset at the start.
 */
#include "aggregate/aggregate.h"

#include <algorithm>
#include <new>
#include <optional>
#include <type_traits>

#include "aggregation/fractal_law.h"
#include "aggregation/ppclus.h"
#include "aggregation/search_mode.h"
#include "aggregation/trial_team.h"
#include "api/build.h"
#include "api/counting.h"
#include "api/growth_build.h"
#include "api/polydisperse_build.h"
#include "api/radii_face.h"
#include "api/settings_check.h"
#include "api/workspace_state.h"
#include "cores/free_cores.h"

#ifndef AGGREGATE_VERSION
#error "AGGREGATE_VERSION must be defined by the build (the project version)"
#endif

namespace aggregate {

Workspace::Workspace(std::unique_ptr<State> s) : state_(std::move(s)) {}
Workspace::~Workspace() = default;

// Returns null on failure, with the reason in error when the caller gave one; nothing is thrown
// for the two allocations themselves, since both use the nothrow form.
std::unique_ptr<Workspace> Workspace::create(Error* error) {
  // Default-initialised: the tables are not written here, so a page of
  // them costs memory only once a build reaches it.
  std::unique_ptr<State> s(new (std::nothrow) State);
  // The allocation comes before the constructor's argument is evaluated, so if it yields null the
  // state has not been moved: s still owns it and frees it on return.
  Workspace* w = s ? new (std::nothrow) Workspace(std::move(s)) : nullptr;
  if (w == nullptr) {
    // Either allocation may have failed here. The shift by 20 turns bytes into whole megabytes,
    // rounded down: 3,500,000 bytes read as 3 MB.
    if (error != nullptr) {
      *error = Error{Errc::out_of_memory, "the workspace of a build (" +
                                              std::to_string(sizeof(State) >> 20) +
                                              " MB) could not be allocated"};
    }
    return nullptr;
  }
  // Success clears the error too, so a caller reusing one Error object doesn't see an earlier
  // failure.
  if (error != nullptr) *error = Error{};
  return std::unique_ptr<Workspace>(w);
}

}  // namespace aggregate

namespace aggregate::detail {

namespace {

// The length scale of the law in the build's precision: the float law of
// the check itself, or the same derivation in doubles.
template <class Real>
Real build_rkf1(const CheckedBuild& c) {
  if constexpr (std::is_same_v<Real, float>) {
    return c.law.rkf1;
  } else {
    // Derived again from kf and df in Real: widening the check's float value would carry its
    // rounding into a refined build.
    const Settings& s = c.checked.settings;
    return fractal_law<Real>(s.kf, s.df).rkf1;
  }
}

// The build in the working precision Real, its aggregate copied into out.
template <class Search, class Real, class Out>
void build_in(BuildSpace<Real>& st, const CheckedBuild& c, Events& events, std::span<Out> out) {
  const Settings& s = c.checked.settings;
  const Real rkf1 = build_rkf1<Real>(c), df = s.df;
  std::int32_t nsamp = s.nsamp;
  // Only the merges of clusters use a team, of at most the cores free to
  // the process; its threads start with the first merge that takes them on.
  std::optional<TrialTeam> team;
  if (s.threads > 1 && s.mode == Mode::cluster_cluster) team.emplace(s.threads, cores_free());
  // The team pointer is null for one thread and for every mode but cluster_cluster, whatever the
  // thread count; the team itself lives only for this call.
  ppclus<Search, Real>(st, events, s.npart, nsamp, rkf1, df, static_cast<std::int32_t>(s.mode),
                       st.xp, s.seed, team ? &*team : nullptr);
  // The length of out sets how many points are copied, so the caller must have cut it to npart
  // first: a longer span would read coordinates that this build did not place.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = Out{st.xp[i].x, st.xp[i].y, st.xp[i].z};
}

// The storage of refined builds, made by the first one in a workspace.
Error make_refined_space(WorkspaceState& st) {
  // Storage from an earlier build is reused as it is. A failed allocation leaves the pointer null,
  // so a later build in the same workspace tries again.
  if (st.refined != nullptr) return {};
  // Default-initialised, as the workspace itself: a page costs memory only
  // once a build reaches it.
  st.refined.reset(new (std::nothrow) BuildSpace<double>);
  if (st.refined != nullptr) return {};
  return Error{Errc::out_of_memory, "the storage of refined builds (" +
                                        std::to_string(sizeof(BuildSpace<double>) >> 20) +
                                        " MB) could not be allocated"};
}

// Why storage of `size` points of type Out cannot take the build, if so.
template <class Out>
Error refuse_storage(const Settings& s, std::size_t size) {
  // The point type is judged before the size, so a request wrong in both reports the type. With
  // PointD storage only the size can be refused.
  const bool refined = s.precision == Precision::refined;
  if (refined && !std::is_same_v<Out, PointD>) {
    if (is_growth_model(s.mode) || s.radii.shape != RadiiShape::equal)
      return Error{Errc::precision, "mode = " + std::string(mode_name(s.mode)) + ", radii = " +
                                        radii_name(s.radii) +
                                        ": built in doubles; build into PointD storage"};
    return Error{Errc::precision,
                 "precision = refined: its coordinates are doubles; build into PointD storage"};
  }
  // The clamp matters for a negative npart: cast directly, -1 would become the largest size_t and
  // every storage would be refused. Storage larger than npart is accepted.
  if (size < static_cast<std::size_t>(std::max(s.npart, 0)))
    return Error{Errc::npart, "npart = " + std::to_string(s.npart) + ": the storage holds only " +
                                  std::to_string(size) + " points"};
  return {};
}

}  // namespace

// Runs the tunable engine on equal spheres. The order is reset, check, refuse, allocate, build, so
// a refused request touches neither out nor the workspace's storage. Of a larger out only the
// first npart points are written.
template <class Search, class Out>
Error build_with(Workspace& ws, const Settings& settings, std::span<Out> out, Outcome* outcome,
                 Events* events) {
  if (outcome != nullptr) *outcome = Outcome{};
  const CheckedBuild c = check_build(settings);
  if (c.checked.error) return c.checked.error;
  const Settings& s = c.checked.settings;
  if (Error e = refuse_storage<Out>(s, out.size())) return e;
  // These settings belong to build_doubles, which sends them to other engines before it would get
  // here; a direct call is turned away.
  if (is_growth_model(s.mode) || s.radii.shape != RadiiShape::equal)
    return Error{Errc::mode, "mode = " + std::string(mode_name(s.mode)) +
                                 ": not a build of the tunable engine's equal spheres"};
  const auto n = static_cast<std::size_t>(std::max(s.npart, 0));
  WorkspaceState& st = WorkspaceAccess::state(ws);
  const bool refined = s.precision == Precision::refined;
  if (refined) {
    if (Error e = make_refined_space(st)) return e;
  }
  // Counting needs an Events object to refer to, so a default one stands in when the caller passes
  // none. Both must outlive the build.
  Events quiet;
  Counting counting(events != nullptr ? *events : quiet);
  // Only PointD can receive a refined build, refuse_storage having turned the other case away. The
  // float build works in the workspace state itself, the double one in the separate refined
  // storage.
  if constexpr (std::is_same_v<Out, PointD>) {
    if (refined) {
      build_in<Search, double>(*st.refined, c, counting, out.first(n));
    } else {
      build_in<Search, float>(st, c, counting, out.first(n));
    }
  } else {
    build_in<Search, float>(st, c, counting, out.first(n));
  }
  // Filled only after the engine returns: if an event handler throws, the caller's outcome stays
  // at its reset value.
  if (outcome != nullptr) {
    *outcome = counting.outcome;
    outcome->n = static_cast<std::int32_t>(n);
    // A non-empty build counts as at least one pass: 0 counted becomes 1, while 3 stays 3. An
    // empty build keeps its count.
    if (n > 0) outcome->passes = std::max<std::int64_t>(outcome->passes, 1);
  }
  return {};
}

// The template's body is visible only here, while build.h declares it, so each pairing of search
// and storage used elsewhere must be instantiated in this list or it fails to link.
#define AGGREGATE_BUILD_WITH(Search, Out)                                                       \
  template Error build_with<Search, Out>(Workspace&, const Settings&, std::span<Out>, Outcome*, \
                                         Events*);
AGGREGATE_BUILD_WITH(IndexedSearch, Point)
AGGREGATE_BUILD_WITH(PlainSearch, Point)
AGGREGATE_BUILD_WITH(IndexedSearch, PointD)
AGGREGATE_BUILD_WITH(PlainSearch, PointD)
#undef AGGREGATE_BUILD_WITH

Error build_plain(Workspace& ws, const Settings& settings, std::span<Point> out,
                  Outcome* outcome, Events* events) {
  return build_with<PlainSearch, Point>(ws, settings, out, outcome, events);
}

namespace {

// The storage of polydisperse builds, made by the first one in a workspace.
Error make_sized_space(WorkspaceState& st) {
  if (st.sized != nullptr) return {};
  Error e;
  st.sized = PolydisperseWorkspace::create(&e);
  return e;
}

// A polydisperse build of checked settings.
Error build_sized_spheres(Workspace& ws, const Settings& settings, const Settings& s,
                          std::span<PointD> out, std::span<double> radii, Outcome* outcome,
                          Events* events) {
  // The distribution is dereferenced below, so its error has to be returned first; this also comes
  // before any storage is made.
  const RadiiDistribution d = distribution_of(s.radii);
  if (d.error) return d.error;
  WorkspaceState& st = WorkspaceAccess::state(ws);
  if (Error e = make_sized_space(st)) return e;
  return build_polydisperse(*st.sized, settings, *d.distribution, out, radii, outcome, events);
}

}  // namespace

Error build_doubles(Workspace& ws, const Settings& settings, std::span<PointD> out,
                    std::span<double> radii, bool radii_wanted, Outcome* outcome,
                    Events* events) {
  if (outcome != nullptr) *outcome = Outcome{};
  const Checked c = check(settings);
  if (c.error) return c.error;
  const Settings& s = c.settings;
  const auto n = static_cast<std::size_t>(std::max(s.npart, 0));
  if (Error e = refuse_storage<PointD>(s, out.size())) return e;
  if (radii_wanted && radii.size() < n)
    return Error{Errc::npart, "npart = " + std::to_string(s.npart) +
                                  ": the radii's storage holds only " +
                                  std::to_string(radii.size())};
  // Cut to exactly npart entries, or to none when radii are not wanted, so that the code below can
  // write the whole span without asking again.
  radii = radii.first(radii_wanted ? n : 0);
  // The mode is tested before the radii's shape, so a growth model with unequal radii goes to
  // build_growth, not to the polydisperse engine.
  if (is_growth_model(s.mode)) return build_growth(s, out, radii, outcome, events);
  if (s.radii.shape != RadiiShape::equal) {
    if (!radii_wanted)
      return Error{Errc::radii, "radii = " + radii_name(s.radii) +
                                    ": a polydisperse build gives its radii: build with a radii "
                                    "span"};
    return build_sized_spheres(ws, settings, s, out, radii, outcome, events);
  }
  // Gets the caller's settings, not the checked copy, because build_with runs the check itself.
  const Error e = build_with<IndexedSearch, PointD>(ws, settings, out, outcome, events);
  // Equal spheres have radius 1, the unit of length. The fill happens whether or not the build
  // succeeded, and does nothing on the empty span of a caller without radii.
  std::fill(radii.begin(), radii.end(), 1.0);
  return e;
}

}  // namespace aggregate::detail

namespace aggregate {

using namespace detail;

Error build(Workspace& ws, const Settings& settings, std::span<Point> out, Outcome* outcome,
            Events* events) {
  return build_with<IndexedSearch, Point>(ws, settings, out, outcome, events);
}

// Without a radii span a polydisperse request is refused with Errc::radii, since coordinates alone
// would not describe the spheres.
Error build(Workspace& ws, const Settings& settings, std::span<PointD> out, Outcome* outcome,
            Events* events) {
  return build_doubles(ws, settings, out, {}, false, outcome, events);
}

Error build(Workspace& ws, const Settings& settings, std::span<PointD> out,
            std::span<double> radii, Outcome* outcome, Events* events) {
  return build_doubles(ws, settings, out, radii, true, outcome, events);
}

namespace {

// Builds in a workspace of its own, freed on return. The settings are checked before it is
// allocated, so bad ones cost no memory, and the checked npart sizes the vectors; the inner build
// then checks again.
template <class Out>
Built<Out> build_vector(const Settings& settings, Events* events) {
  Built<Out> b;
  const Checked c = check(settings);
  if (c.error) {
    b.error = c.error;
    return b;
  }
  const auto ws = Workspace::create(&b.error);
  if (!ws) return b;
  try {
    b.points.resize(static_cast<std::size_t>(std::max(c.settings.npart, 0)));
  } catch (const std::bad_alloc&) {
    b.error = Error{Errc::out_of_memory, "the coordinates of a build could not be allocated"};
    return b;
  }
  // Outside the try: what the caller's events throw, a std::bad_alloc
  // included, reaches the caller unchanged.
  if constexpr (std::is_same_v<Out, PointD>) {
    b.radii.resize(b.points.size());
    b.error = build(*ws, settings, std::span<Out>(b.points), b.radii, &b.outcome, events);
    const RadiiDistribution d = distribution_of(c.settings.radii);
    if (d.distribution) b.radius_unit = d.distribution->unit();
  } else {
    b.error = build(*ws, settings, std::span<Out>(b.points), &b.outcome, events);
  }
  // A failed build hands back no partly written coordinates or radii; the error and the outcome
  // are kept.
  if (b.error) {
    b.points = {};
    b.radii = {};
  }
  return b;
}

// Drops the radii and their unit, so a polydisperse caller who needs them must take the Built
// form. Without an error pointer, a failure shows only as an empty vector.
template <class Out>
std::vector<Out> build_vector(const Settings& settings, Outcome* outcome, Events* events,
                              Error* error) {
  Built<Out> b = build_vector<Out>(settings, events);
  if (outcome != nullptr) *outcome = b.outcome;
  if (error != nullptr) *error = b.error;
  // A member of a local is not moved implicitly on return; without std::move the coordinates would
  // be copied.
  return std::move(b.points);
}

}  // namespace

Built<Point> build(const Settings& settings, Events* events) {
  return build_vector<Point>(settings, events);
}

Built<PointD> build_double(const Settings& settings, Events* events) {
  return build_vector<PointD>(settings, events);
}

std::vector<Point> build(const Settings& settings, Outcome* outcome, Events* events,
                         Error* error) {
  return build_vector<Point>(settings, outcome, events, error);
}

std::vector<PointD> build_double(const Settings& settings, Outcome* outcome, Events* events,
                                 Error* error) {
  return build_vector<PointD>(settings, outcome, events, error);
}

std::string_view version() { return AGGREGATE_VERSION; }

}  // namespace aggregate
