#include "aggregation/combine.h"

#include <cmath>
#include <optional>

#include "aggregate/aggregate.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/angles.h"
#include "geometry/finmin.h"
#include "geometry/near_pairs.h"

// Every formula below is evaluated in double from its operands of the
// working precision Real and rounded once to Real when stored (so in the
// reference aggregation to a float, in the refined one not at all); the
// library functions are those of Real. One trial of a merge runs through
// the stages trial centre, capture (the pair through which the clusters
// could touch), pivot (the turn that makes that pair touch), turn and
// placement test. Up to the turn a trial is a function of its two draws
// and of the clusters as the previous turns left them; only the turn
// changes the second cluster.

namespace {

constexpr std::int32_t nits = 10000;  // trials of one merge

template <class Real>
Real rounded(double v) {
  return static_cast<Real>(v);
}

// Length of a vector with its sum of squares rounded after every term.
template <class Real>
Real length(const Point3T<Real>& v) {
  Real s = Real(0);
  s = rounded<Real>(static_cast<double>(s) + static_cast<double>(v.x) * v.x);
  s = rounded<Real>(static_cast<double>(s) + static_cast<double>(v.y) * v.y);
  s = rounded<Real>(static_cast<double>(s) + static_cast<double>(v.z) * v.z);
  return rounded<Real>(std::sqrt(static_cast<double>(s)));
}

// A random unit vector's cosine and sine of its polar angle and azimuth,
// from two draws u1 and u2, in that order.
template <class Real>
struct Direction {
  Real ct, st, phi;
};
template <class Real>
Direction<Real> random_direction(float u1, float u2) {
  Direction<Real> d;
  d.ct = rounded<Real>(1.0 - 2.0 * static_cast<double>(u1));
  d.st = rounded<Real>(std::sqrt((1.0 - d.ct) * (1.0 + static_cast<double>(d.ct))));
  d.phi = rounded<Real>(static_cast<double>(u2) * full_turn<Real>);
  return d;
}

// Two single monomers: at u and -u for a random unit vector u.
template <class Real>
void place_two_monomers(Ran3State& gen, std::span<Point3T<Real>> xp) {
  const float u1 = draw(gen);
  const float u2 = draw(gen);
  const Direction<Real> d = random_direction<Real>(u1, u2);
  const Point3T<Real> u{rounded<Real>(static_cast<double>(std::cos(d.phi)) * d.st),
                        rounded<Real>(static_cast<double>(std::sin(d.phi)) * d.st), d.ct};
  xp[0] = u;
  xp[1] = Point3T<Real>{-u.x, -u.y, -u.z};
}

// Trial centre: a random point on the sphere of radius c, from the trial's
// two draws.
template <class Real>
Point3T<Real> trial_centre(Real c, float u1, float u2) {
  const Direction<Real> d = random_direction<Real>(u1, u2);
  const Real s = rounded<Real>(static_cast<double>(c) * d.st);
  return Point3T<Real>{rounded<Real>(static_cast<double>(std::cos(d.phi)) * s),
                       rounded<Real>(static_cast<double>(std::sin(d.phi)) * s),
                       rounded<Real>(static_cast<double>(c) * d.ct)};
}

// The closest pair of a trial: 1-based indices into the first and second
// cluster, and its distance (100 when no pair lies closer).
template <class Real>
struct Pair {
  std::int32_t ic1 = 0, ic2 = 0;
  Real r12 = Real(0);
};

// The first cluster as the searches of one merge see it: by cells when it
// is large enough for the indexed search, else with its bounding sphere.
template <class Real>
struct FirstCluster {
  Centres<Real> points;
  bool by_cells = false;
  double extent = 0.0;
};

template <class Real>
FirstCluster<Real> prepare_first(IndexedSearch, StickingSpace<Real>& s, Centres<Real> first) {
  const auto np1 = static_cast<std::int32_t>(first.size());
  FirstCluster<Real> f{first, np1 >= grid_threshold, 0.0};
  if (f.by_cells) {
    grid_build<Real>(s.grid, first, np1);
  } else {
    f.extent = extent<Real>(first);
  }
  return f;
}

template <class Real>
FirstCluster<Real> prepare_first(PlainSearch, StickingSpace<Real>&, Centres<Real> first) {
  return FirstCluster<Real>{first, false, 0.0};
}

// Capture: the two monomers through which the clusters could touch, the
// second cluster's centre at xc. The complete search places the second
// cluster and pairs every monomer with every other; the indexed ones give
// the same pair wherever it is used (within 4).
template <class Real>
Pair<Real> capture(IndexedSearch, const StickingSpace<Real>& s, const FirstCluster<Real>& f,
                   Centres<Real> second, const Point3T<Real>& xc) {
  Pair<Real> p;
  if (f.by_cells) {
    finmin_capture<Real>(s.grid, f.points, second, xc, p.ic1, p.ic2, p.r12);
  } else {
    finmin_capture_all<Real>(f.points, f.extent, second, xc, p.ic1, p.ic2, p.r12);
  }
  return p;
}

// The second cluster placed at xc, into the trial positions.
template <class Real>
Centres<Real> placed(StickingSpace<Real>& s, Centres<Real> second, const Point3T<Real>& xc) {
  const std::span<Point3T<Real>> trial = std::span<Point3T<Real>>(s.trial).first(second.size());
  for (std::size_t i = 0; i < second.size(); ++i) trial[i] = second[i] + xc;
  return trial;
}

template <class Real>
Pair<Real> capture(PlainSearch, StickingSpace<Real>& s, const FirstCluster<Real>& f,
                   Centres<Real> second, const Point3T<Real>& xc) {
  Pair<Real> p;
  const Centres<Real> trial = placed(s, second, xc);
  finmin<Real>(0, static_cast<std::int32_t>(f.points.size()), f.points,
               static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12);
  return p;
}

// Placement test: whether some pair comes closer than the contact distance.
template <class Real>
bool overlap(IndexedSearch, const StickingSpace<Real>& s, const FirstCluster<Real>& f,
             Centres<Real> second, const Point3T<Real>& xc) {
  return f.by_cells ? any_pair_within_contact<Real>(s.grid, f.points, second, xc)
                    : any_pair_within_contact_all<Real>(f.points, f.extent, second, xc);
}

template <class Real>
bool overlap(PlainSearch, StickingSpace<Real>& s, const FirstCluster<Real>& f,
             Centres<Real> second, const Point3T<Real>& xc) {
  Pair<Real> p;
  const Centres<Real> trial = placed(s, second, xc);
  finmin<Real>(0, static_cast<std::int32_t>(f.points.size()), f.points,
               static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12);
  return !(p.r12 >= Real(2));
}

// The turn of the second cluster about its centre that brings the pivot
// monomers of a trial 2 apart: into the frame of the pivot arms, a tilt,
// and back.
struct Turn {
  Rotation to_frame, tilt, from_frame;
};

// Pivot: the arms from the trial centre to the first-cluster monomer and
// from the second cluster's centre to its own monomer, and the angle between
// them at which the two are 2 apart. No turn when the arms cannot reach.
template <class Real>
std::optional<Turn> pivot(Centres<Real> first, Centres<Real> second, const Point3T<Real>& xc,
                          const Pair<Real>& pair) {
  Point3T<Real> x1{first[pair.ic1 - 1].x - xc.x, first[pair.ic1 - 1].y - xc.y,
                   first[pair.ic1 - 1].z - xc.z};
  const Point3T<Real> x2 = second[pair.ic2 - 1];
  const Real r1 = length(x1);
  const Real r2 = length(x2);
  if (std::fabs(static_cast<double>(r1) - static_cast<double>(r2)) > 2.0) return std::nullopt;

  // Frame in which x2 lies on +z and x1 in the half-plane y = 0, x >= 0.
  std::array<Real, 3> rc1{}, rc2{};
  ctos(x2, rc2);
  const Real beta = std::acos(rc2[1]);
  const Real alpha = rc2[2];
  const Real zero = Real(0);
  rotate(0, alpha, beta, zero, x1);
  const Real gamma = fatan(x1.y, x1.x);
  rotate(0, zero, zero, gamma, x1);
  ctos(x1, rc1);

  // Angle between the arms at which the two monomers are 2 apart.
  const double a1 = rc1[0], a2 = rc2[0];
  const Real ctc = rounded<Real>((a1 * a1 + a2 * a2 - 4.0) / (2.0 * a1 * a2));
  if (std::fabs(ctc) > Real(1) || std::isnan(ctc)) return std::nullopt;
  const Real tc = std::acos(ctc);
  const Real betac =
      rounded<Real>(static_cast<double>(tc) - static_cast<double>(std::acos(rc1[1])));
  return Turn{rotation(0, alpha, beta, gamma), rotation(0, zero, betac, zero),
              rotation(1, alpha, beta, gamma)};
}

// The turn stays with the second cluster for the later trials.
template <class Real>
void turn_cluster(std::span<Point3T<Real>> second, const Turn& t) {
  for (Point3T<Real>& p : second) {
    turn(t.to_frame, p);
    turn(t.tilt, p);
    turn(t.from_frame, p);
  }
}

// Writes the second cluster, in its orientation of the last trial and
// placed at that trial's centre xc, behind the first and recentres both.
template <class Real>
void join_and_recentre(std::int32_t np1, std::span<Point3T<Real>> xp, std::int32_t npc,
                       Centres<Real> xp2, const Point3T<Real>& xc) {
  for (std::int32_t i = 0; i < npc; ++i) xp[np1 + i] = xp2[i] + xc;
  const std::int32_t np3 = np1 + npc;
  Point3T<Real> sum{};
  for (std::int32_t i = 0; i < np3; ++i) sum = sum + xp[i];
  const auto n = static_cast<Real>(np3);
  const Point3T<Real> centroid{sum.x / n, sum.y / n, sum.z / n};
  for (std::int32_t i = 0; i < np3; ++i) {
    xp[i] = Point3T<Real>{xp[i].x - centroid.x, xp[i].y - centroid.y, xp[i].z - centroid.z};
  }
}

}  // namespace

template <class Search, class Real>
void combine(StickingSpace<Real>& s, aggregate::Events& events, const std::int32_t& np1,
             std::span<Point3T<std::type_identity_t<Real>>> xp, const std::int32_t& npc,
             std::span<Point3T<std::type_identity_t<Real>>> xp2,
             const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df) {
  if (np1 == 1 && npc == 1) {
    place_two_monomers<Real>(s.gen, xp);
    return;
  }
  if (npc == 1) {
    grow_start<Search, Real>(s.grower, xp.first(static_cast<std::size_t>(np1)));
    addone<Search, Real>(s.grower, s.tables, s.gen, events, np1, xp, rkf1, df);
    return;
  }

  const Real c = centre_distance(np1, npc, rkf1, df);
  const std::span<Point3T<Real>> second = xp2.first(static_cast<std::size_t>(npc));
  const FirstCluster<Real> f =
      prepare_first<Real>(Search{}, s, xp.first(static_cast<std::size_t>(np1)));
  bool joined = false;
  Point3T<Real> xc{};
  for (std::int32_t it = 1; it <= nits && !joined; ++it) {
    const float u1 = draw(s.gen);
    const float u2 = draw(s.gen);
    xc = trial_centre(c, u1, u2);
    const Pair<Real> pair = capture<Real>(Search{}, s, f, second, xc);
    if (pair.r12 > Real(4)) continue;
    const std::optional<Turn> t = pivot<Real>(f.points, second, xc, pair);
    if (!t) continue;
    turn_cluster(second, *t);
    joined = !overlap<Real>(Search{}, s, f, second, xc);
  }
  if (!joined) events.merge_not_combined(np1, npc);
  join_and_recentre<Real>(np1, xp, npc, second, xc);
}

#define AGGREGATE_COMBINE(Search, Real)                                                      \
  template void combine<Search, Real>(StickingSpace<Real>&, aggregate::Events&,              \
                                      const std::int32_t&, std::span<Point3T<Real>>,         \
                                      const std::int32_t&, std::span<Point3T<Real>>,         \
                                      const Real&, const Real&);
AGGREGATE_COMBINE(IndexedSearch, float)
AGGREGATE_COMBINE(PlainSearch, float)
AGGREGATE_COMBINE(IndexedSearch, double)
AGGREGATE_COMBINE(PlainSearch, double)
#undef AGGREGATE_COMBINE
