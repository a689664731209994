#include "aggregation/combine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "aggregate/aggregate.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/angles.h"
#include "geometry/finmin.h"
#include "geometry/near_pairs.h"
#include "aggregation/trial_team.h"

namespace aggregate::detail {

// Every formula below is evaluated in double from its operands of the
// working precision Real and rounded once to Real when stored (so in the
// reference aggregation to a float, in the refined one not at all); the
// library functions are those of Real. One trial of a merge runs through
// the stages trial centre, capture (the pair through which the clusters
// could touch), pivot (the turn that makes that pair touch), turn and
// placement test. Up to the turn a trial is a function of its two draws
// and of the clusters as the previous turns left them; only the turn
// changes the second cluster. The sizes of the monomers come in as the
// policy Spheres (spheres.h) and, for the searches between the clusters, as
// its Pairs (sphere_pairs.h): for equal spheres every contact is at 2.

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

// A pair of monomers touching along the unit vector u, centred on its
// centre of mass: equal spheres at u and -u; sized ones of masses m1, m2 at
// s m2 / (m1 + m2) u and -s m1 / (m1 + m2) u, s = a1 + a2 (1 and -1 for
// radii 1).
template <class Real>
void place_pair(std::span<Point3T<Real>> xp, const Point3T<Real>& u, const EqualSpheres&) {
  xp[0] = u;
  xp[1] = Point3T<Real>{-u.x, -u.y, -u.z};
}
inline void place_pair(std::span<Point3T<double>> xp, const Point3T<double>& u,
                       const SizedSpheres& spheres) {
  const double a1 = spheres.radii[0], a2 = spheres.radii[1];
  const double m1 = spheres.masses[0], m2 = spheres.masses[1];
  const double s = a1 + a2;
  const double f1 = s * m2 / (m1 + m2), f2 = s * m1 / (m1 + m2);
  xp[0] = Point3T<double>{u.x * f1, u.y * f1, u.z * f1};
  xp[1] = Point3T<double>{-(u.x * f2), -(u.y * f2), -(u.z * f2)};
}

// Two single monomers: touching along a random unit vector u.
template <class Real, class Spheres>
void place_two_monomers(Ran3State& gen, std::span<Point3T<Real>> xp, const Spheres& spheres) {
  const float u1 = draw(gen);
  const float u2 = draw(gen);
  const Direction<Real> d = random_direction<Real>(u1, u2);
  const Point3T<Real> u{rounded<Real>(static_cast<double>(std::cos(d.phi)) * d.st),
                        rounded<Real>(static_cast<double>(std::sin(d.phi)) * d.st), d.ct};
  place_pair(xp, u, spheres);
}

// The law's centre distance of a merge of np1 and npc monomers: for sized
// spheres from the masses of the two clusters.
template <class Real>
Real merge_distance(std::int32_t np1, std::int32_t npc, Real rkf1, Real df, const EqualSpheres&) {
  return centre_distance(np1, npc, rkf1, df);
}
template <class Real>
Real merge_distance(std::int32_t np1, std::int32_t npc, Real rkf1, Real df,
                    const SizedSpheres& spheres) {
  const auto n1 = static_cast<std::size_t>(np1), nc = static_cast<std::size_t>(npc);
  const double m1 = mass_of(spheres.masses.first(n1));
  const double mc = mass_of(spheres.masses.subspan(n1, nc));
  return centre_distance_of_masses(np1, npc, m1, mc, rkf1, df);
}

// The law's centre distance c held within the reach of the clusters'
// contacts: for equal spheres, and for sized ones of radii all equal (the
// refined build's rule), c itself. For sized spheres of radii that are not
// all equal, two clusters centred on their centres of mass can touch only
// when c <= e1 + e2, e = r + a the largest reach of a monomer of each
// (distance r from its centre plus radius a); a law's distance beyond
// that is clamped to r1 + r2 + 0.9 (a1 + a2), the pair of those monomers
// nearly touching along the line of the centres, as monomer sticking puts
// a monomer that cannot touch at the law's distance at 0.9 of its contact
// distance from the farthest monomer (the same clamp when the second
// cluster is a single monomer). The joined cluster is then narrower than
// the law; its contacts are kept.
template <class Real>
Real within_reach(Real c, Centres<Real> /*first*/, Centres<Real> /*second*/, const EqualSpheres&) {
  return c;
}
// A monomer's distance from its cluster's centre and its radius.
struct Reach {
  double r = 0.0, a = 0.0;
};
Reach largest_reach(Centres<double> xp, std::span<const double> radii);
template <class Real>
Real within_reach(Real c, Centres<Real> first, Centres<Real> second, const SizedSpheres& spheres) {
  if (spheres.largest == spheres.smallest) return c;
  const Reach e1 = largest_reach(first, spheres.radii.first(first.size()));
  const Reach e2 = largest_reach(second, spheres.radii.subspan(first.size(), second.size()));
  if (c <= e1.r + e2.r + (e1.a + e2.a)) return c;
  return e1.r + e2.r + 0.9 * (e1.a + e2.a);
}

// A merge whose trials all failed. Equal spheres, and sized ones of radii
// all equal, are joined as the last trial left them (the refined build's
// rule). Sized spheres of radii that are not all equal are joined at the
// placement of last resort, as monomer sticking places a monomer that no
// pass could: the second cluster turned so that its monomer of largest
// reach (e2 = r2 + a2) points back along the line of the centres at the
// first cluster's (e1 = r1 + a1), its centre at e1 + e2 beyond the
// centre of the first along that monomer's direction. The two monomers
// touch on that line, and no other pair can touch or overlap: every sphere
// of a cluster lies within the ball of radius e about its centre, and the
// two balls meet in one point.
template <class Real>
void last_resort(Centres<Real> /*first*/, std::span<Point3T<Real>> /*second*/,
                 Point3T<Real>& /*xc*/, const EqualSpheres&) {}

// The first monomer in index order of the largest reach r + a, and its
// index.
struct Farthest {
  Reach reach;
  std::size_t index = 0;
};
inline Farthest farthest_reach(Centres<double> xp, std::span<const double> radii) {
  Farthest f{{0.0, -1.0}, 0};
  for (std::size_t i = 0; i < xp.size(); ++i) {
    const double r = std::sqrt(xp[i].x * xp[i].x + xp[i].y * xp[i].y + xp[i].z * xp[i].z);
    if (r + radii[i] > f.reach.r + f.reach.a) f = Farthest{Reach{r, radii[i]}, i};
  }
  return f;
}
Reach largest_reach(Centres<double> xp, std::span<const double> radii) {
  return farthest_reach(xp, radii).reach;
}

// The unit vector of p, or +z for a point at the centre.
inline Point3T<double> unit_or_z(const Point3T<double>& p, double r) {
  if (!(r > 0.0)) return Point3T<double>{0.0, 0.0, 1.0};
  return Point3T<double>{p.x / r, p.y / r, p.z / r};
}
inline double dot(const Point3T<double>& a, const Point3T<double>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Point3T<double> cross(const Point3T<double>& a, const Point3T<double>& b) {
  return Point3T<double>{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Turns the points about the origin by the rotation that takes the unit
// vector v to the unit vector w (Rodrigues' formula about k = v x w; half
// a turn about an axis normal to v when w is nearly -v).
inline void turn_onto(std::span<Point3T<double>> points, const Point3T<double>& v,
                      const Point3T<double>& w) {
  const double c = dot(v, w);
  if (c < -0.999999) {
    const Point3T<double> e = std::fabs(v.x) < 0.5 ? Point3T<double>{1.0, 0.0, 0.0}
                                                   : Point3T<double>{0.0, 1.0, 0.0};
    const Point3T<double> k = cross(v, e);
    const Point3T<double> p = unit_or_z(k, std::sqrt(dot(k, k)));
    for (Point3T<double>& x : points) {
      const double d = 2.0 * dot(p, x);
      x = Point3T<double>{d * p.x - x.x, d * p.y - x.y, d * p.z - x.z};
    }
    return;
  }
  const Point3T<double> k = cross(v, w);
  const double f = 1.0 / (1.0 + c);
  for (Point3T<double>& x : points) {
    const Point3T<double> kx = cross(k, x);
    const Point3T<double> kkx = cross(k, kx);
    x = Point3T<double>{x.x + kx.x + f * kkx.x, x.y + kx.y + f * kkx.y, x.z + kx.z + f * kkx.z};
  }
}

template <class Real>
void last_resort(Centres<Real> first, std::span<Point3T<Real>> second, Point3T<Real>& xc,
                 const SizedSpheres& spheres) {
  if (spheres.largest == spheres.smallest) return;
  const Farthest f1 = farthest_reach(first, spheres.radii.first(first.size()));
  const Farthest f2 = farthest_reach(second, spheres.radii.subspan(first.size(), second.size()));
  const Point3T<double> u = unit_or_z(first[f1.index], f1.reach.r);
  const Point3T<double> v = unit_or_z(second[f2.index], f2.reach.r);
  turn_onto(second, v, Point3T<double>{-u.x, -u.y, -u.z});
  const double c = (f1.reach.r + f1.reach.a) + (f2.reach.r + f2.reach.a);
  xc = Point3T<double>{c * u.x, c * u.y, c * u.z};
}

// The centre of the joined cluster: the centroid of equal spheres, the
// centre of mass of sized ones; sums in index order.
template <class Real>
Point3T<Real> centre_of(Centres<Real> xp, const EqualSpheres&) {
  Point3T<Real> sum{};
  for (const Point3T<Real>& p : xp) sum = sum + p;
  const auto n = static_cast<Real>(xp.size());
  return Point3T<Real>{sum.x / n, sum.y / n, sum.z / n};
}
template <class Real>
Point3T<Real> centre_of(Centres<Real> xp, const SizedSpheres& spheres) {
  Point3T<double> sum{};
  double mass = 0.0;
  for (std::size_t i = 0; i < xp.size(); ++i) {
    const double m = spheres.masses[i];
    mass = mass + m;
    sum = sum + Point3T<double>{m * xp[i].x, m * xp[i].y, m * xp[i].z};
  }
  return Point3T<double>{sum.x / mass, sum.y / mass, sum.z / mass};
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

// The closest pair of a trial.
template <class Real>
using Pair = CapturedPair<Real>;

// The first cluster as the searches of one merge see it: by cells when it
// is large enough for the indexed search, else with its bounding sphere.
template <class Real>
struct FirstCluster {
  Centres<Real> points;
  bool by_cells = false;
  double extent = 0.0;
};

template <class Real>
FirstCluster<Real> prepare_first(IndexedSearch, StickingSpace<Real>& s, Centres<Real> first,
                                 double width) {
  const auto np1 = static_cast<std::int32_t>(first.size());
  FirstCluster<Real> f{first, np1 >= grid_threshold, 0.0};
  if (f.by_cells) {
    grid_build<Real>(s.grid, first, np1, width);
  } else {
    f.extent = extent<Real>(first);
  }
  return f;
}

template <class Real>
FirstCluster<Real> prepare_first(PlainSearch, StickingSpace<Real>&, Centres<Real> first,
                                 double /*width*/) {
  return FirstCluster<Real>{first, false, 0.0};
}

// Capture: the two monomers through which the clusters could touch, the
// second cluster's centre at xc. The complete search places the second
// cluster and pairs every monomer with every other; the indexed ones give
// the same pair wherever it is used (within 4).
template <class Real, class Pairs>
Pair<Real> capture(IndexedSearch, const StickingSpace<Real>& s, const FirstCluster<Real>& f,
                   Centres<Real> second, const Point3T<Real>& xc, const Pairs& pairs) {
  Pair<Real> p;
  if (f.by_cells) {
    finmin_capture<Real>(s.grid, f.points, second, xc, p.ic1, p.ic2, p.r12, pairs);
  } else {
    finmin_capture_all<Real>(f.points, f.extent, second, xc, p.ic1, p.ic2, p.r12, pairs);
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

template <class Real, class Pairs>
Pair<Real> capture(PlainSearch, StickingSpace<Real>& s, const FirstCluster<Real>& f,
                   Centres<Real> second, const Point3T<Real>& xc, const Pairs& pairs) {
  Pair<Real> p;
  const Centres<Real> trial = placed(s, second, xc);
  finmin<Real>(0, static_cast<std::int32_t>(f.points.size()), f.points,
               static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12, pairs);
  return p;
}

// Placement test: whether some pair comes closer than the contact distance.
template <class Real, class Pairs>
bool overlap(IndexedSearch, const StickingSpace<Real>& s, const FirstCluster<Real>& f,
             Centres<Real> second, const Point3T<Real>& xc, const Pairs& pairs) {
  return f.by_cells ? any_pair_within_contact<Real>(s.grid, f.points, second, xc, pairs)
                    : any_pair_within_contact_all<Real>(f.points, f.extent, second, xc, pairs);
}

template <class Real, class Pairs>
bool overlap(PlainSearch, StickingSpace<Real>& s, const FirstCluster<Real>& f,
             Centres<Real> second, const Point3T<Real>& xc, const Pairs& pairs) {
  Pair<Real> p;
  const Centres<Real> trial = placed(s, second, xc);
  finmin<Real>(0, static_cast<std::int32_t>(f.points.size()), f.points,
               static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12, pairs);
  return !(p.r12 >= Real(2));
}

// The turn of the second cluster about its centre that brings the pivot
// monomers of a trial into contact: into the frame of the pivot arms, a
// tilt, and back.
struct Turn {
  Rotation to_frame, tilt, from_frame;
};

// Pivot: the arms from the trial centre to the first-cluster monomer and
// from the second cluster's centre to its own monomer, and the angle between
// them at which the two are their contact distance apart (2 for equal
// spheres). No turn when the arms cannot reach.
template <class Real, class Pairs>
std::optional<Turn> pivot(Centres<Real> first, Centres<Real> second, const Point3T<Real>& xc,
                          const Pair<Real>& pair, const Pairs& pairs) {
  Point3T<Real> x1{first[pair.ic1 - 1].x - xc.x, first[pair.ic1 - 1].y - xc.y,
                   first[pair.ic1 - 1].z - xc.z};
  const Point3T<Real> x2 = second[pair.ic2 - 1];
  const Real r1 = length(x1);
  const Real r2 = length(x2);
  const double contact = pairs.contact(pair.ic1 - 1, pair.ic2 - 1);
  if (std::fabs(static_cast<double>(r1) - static_cast<double>(r2)) > contact) return std::nullopt;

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

  // Angle between the arms at which the two monomers touch.
  const double a1 = rc1[0], a2 = rc2[0];
  const Real ctc = rounded<Real>((a1 * a1 + a2 * a2 - contact * contact) / (2.0 * a1 * a2));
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
template <class Real, class Spheres>
void join_and_recentre(std::int32_t np1, std::span<Point3T<Real>> xp, std::int32_t npc,
                       Centres<Real> xp2, const Point3T<Real>& xc, const Spheres& spheres) {
  for (std::int32_t i = 0; i < npc; ++i) xp[np1 + i] = xp2[i] + xc;
  const std::int32_t np3 = np1 + npc;
  const Point3T<Real> centroid = centre_of<Real>(xp.first(static_cast<std::size_t>(np3)), spheres);
  for (std::int32_t i = 0; i < np3; ++i) {
    xp[i] = Point3T<Real>{xp[i].x - centroid.x, xp[i].y - centroid.y, xp[i].z - centroid.z};
  }
}

// A trial up to its turn: its centre from its two draws, its capture and its
// pivot. Whether it reaches the turn of the second cluster, its pair in
// `pair`. Reads the clusters and the first cluster's cells only.
template <class Real, class Pairs>
bool reaches_turn(const StickingSpace<Real>& s, const FirstCluster<Real>& f,
                  Centres<Real> second, Real c, float u1, float u2, Pair<Real>& pair,
                  const Pairs& pairs) {
  const Point3T<Real> xc = trial_centre(c, u1, u2);
  pair = capture<Real>(IndexedSearch{}, s, f, second, xc, pairs);
  if (pair.r12 > Real(4)) return false;
  return pivot<Real>(f.points, second, xc, pair, pairs).has_value();
}

// One block of trials, their draws in s.draws, tested by the members of a
// team up to the turn. The members take the trials in order, a chunk at a
// time; a member stops at its first trial that reaches the turn, and no
// member starts a trial after the first such trial found so far, so when
// the round ends every trial before `first` has been tested and failed.
// The trials each member tested are counted (member 0's apart), for the
// team's measure of how many members took part.
template <class Real, class Pairs>
struct TrialBlock {
  StickingSpace<Real>& s;
  const FirstCluster<Real>& f;
  const Pairs& pairs;
  Centres<Real> second;
  Real c;
  std::int32_t count;  // trials of the block
  std::int32_t chunk;  // trials a member takes at a time
  std::int32_t caller_tested = 0;  // written by member 0 alone
  // Each counter on a cache line of its own (the block's size is a
  // multiple of one): every member takes trials from the one and reads the
  // other before each trial.
  alignas(64) std::atomic<std::int32_t> next{0};
  // The first trial found to reach the turn; count while there is none.
  alignas(64) std::atomic<std::int32_t> first;
  alignas(64) std::atomic<std::int32_t> tested{0};

  TrialBlock(StickingSpace<Real>& s_, const FirstCluster<Real>& f_, const Pairs& pairs_,
             Centres<Real> second_, Real c_, std::int32_t count_, std::int32_t chunk_)
      : s(s_), f(f_), pairs(pairs_), second(second_), c(c_), count(count_), chunk(chunk_),
        first(count_) {}

  void operator()(std::int32_t member) {
    const std::int32_t done = take_trials();
    tested.fetch_add(done, std::memory_order_relaxed);
    if (member == 0) caller_tested = done;
  }

  // The member's trials; how many it tested.
  std::int32_t take_trials() {
    std::int32_t done = 0;
    for (;;) {
      const std::int32_t b0 = next.fetch_add(chunk, std::memory_order_relaxed);
      if (b0 >= count || b0 > first.load(std::memory_order_relaxed)) return done;
      const std::int32_t b1 = std::min(count, b0 + chunk);
      for (std::int32_t b = b0; b < b1; ++b) {
        if (b > first.load(std::memory_order_relaxed)) return done;
        const std::size_t u = 2 * static_cast<std::size_t>(b);
        ++done;
        if (reaches_turn<Real>(s, f, second, c, ran3_entry_value(s.draws[u]),
                               ran3_entry_value(s.draws[u + 1]),
                               s.captured[static_cast<std::size_t>(b)], pairs)) {
          std::int32_t seen = first.load(std::memory_order_relaxed);
          while (b < seen && !first.compare_exchange_weak(seen, b, std::memory_order_relaxed)) {
          }
          return done;
        }
      }
    }
  }
};

// How a team takes on the trials of a merge. A trial costs about one
// search per monomer of the second cluster: a large second cluster makes
// every trial worth a round from the first on; with a small one the first
// trials run one by one (most merges that succeed do so within them) and
// the rest in blocks that double while they fail, up to trial_block_max.
struct TeamPlan {
  std::int32_t alone;        // trials run one by one before the team takes over
  std::int32_t first_block;  // trials of the team's first block
};
inline TeamPlan team_plan(std::int32_t npc, std::int32_t members) {
  constexpr std::int32_t large_second = 256;
  constexpr std::int32_t alone_small = 64;
  if (npc >= large_second) return TeamPlan{0, members};
  return TeamPlan{alone_small, 8 * members};
}

// One trial alone, from the generator: whether it reaches the turn (then
// the second cluster is turned) and whether it joins the clusters.
struct TrialEnd {
  bool turned = false, joined = false;
};
template <class Real, class Pairs>
TrialEnd trial_alone(StickingSpace<Real>& s, const FirstCluster<Real>& f, const Pairs& pairs,
                     std::span<Point3T<Real>> second, Real c, Point3T<Real>& xc) {
  const float u1 = draw(s.gen);
  const float u2 = draw(s.gen);
  xc = trial_centre(c, u1, u2);
  const Pair<Real> pair = capture<Real>(IndexedSearch{}, s, f, second, xc, pairs);
  if (pair.r12 > Real(4)) return {};
  const std::optional<Turn> t = pivot<Real>(f.points, second, xc, pair, pairs);
  if (!t) return {};
  turn_cluster(second, *t);
  return {true, !overlap<Real>(IndexedSearch{}, s, f, second, xc, pairs)};
}

// A trial split among the members: the second cluster cut into pieces,
// which the members take one at a time. One round finds each piece's
// closest pair (capture); when the trial reaches the turn, a second round
// turns each piece and tests it for overlap. Each piece is searched with
// the sizes of its own monomers (second_part). The pieces' pairs combine
// into the pair the search over the whole cluster gives (the least reduced
// squared distance, ties to the smallest first, then second index); a
// piece's turn is the whole turn's on its monomers; overlap is any
// piece's.
constexpr std::int32_t piece_min = 64;   // monomers of a piece, at least
constexpr std::int32_t pieces_max = 1024;

template <class Real, class Pairs>
struct PieceRound {
  const StickingSpace<Real>& s;
  const FirstCluster<Real>& f;
  const Pairs& pairs;
  std::span<Point3T<Real>> second;
  Point3T<Real> xc;
  const Turn* turn;  // the turn to make and test, or none for the capture
  std::int32_t piece, pieces;
  std::int32_t caller_pieces = 0;  // written by member 0 alone
  std::array<Pair<Real>, pieces_max> found;  // each piece's pair, its indices the piece's own
  alignas(64) std::atomic<std::int32_t> next{0};
  alignas(64) std::atomic<bool> overlapping{false};

  PieceRound(const StickingSpace<Real>& s_, const FirstCluster<Real>& f_, const Pairs& pairs_,
             std::span<Point3T<Real>> second_, const Point3T<Real>& xc_, const Turn* turn_)
      : s(s_), f(f_), pairs(pairs_), second(second_), xc(xc_), turn(turn_) {
    // Pieces of equal size but the last, none empty.
    const auto n = static_cast<std::int32_t>(second.size());
    piece = (n + pieces_max - 1) / pieces_max;
    piece = std::max({piece, piece_min, 1});
    pieces = std::max(1, (n + piece - 1) / piece);
  }

  void operator()(std::int32_t member) {
    std::int32_t done = 0;
    for (std::int32_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces; ++done) {
      const auto at = static_cast<std::size_t>(p) * static_cast<std::size_t>(piece);
      const std::size_t n = std::min(static_cast<std::size_t>(piece), second.size() - at);
      const std::span<Point3T<Real>> part = second.subspan(at, n);
      const auto part_pairs = second_part(pairs, at, n);
      if (turn == nullptr) {
        found[static_cast<std::size_t>(p)] =
            capture<Real>(IndexedSearch{}, s, f, part, xc, part_pairs);
        continue;
      }
      turn_cluster(part, *turn);
      if (!overlapping.load(std::memory_order_relaxed) &&
          overlap<Real>(IndexedSearch{}, s, f, part, xc, part_pairs)) {
        overlapping.store(true, std::memory_order_relaxed);
      }
    }
    if (member == 0) caller_pieces = done;
  }

  // The closest pair of the whole second cluster, from the pieces' pairs:
  // each pair's reduced squared distance formed again as its piece's search
  // formed it.
  Pair<Real> pair() const {
    Pair<Real> best = found[0];
    Real best_d2 = Real(0);
    bool any = false;
    for (std::int32_t p = 0; p < pieces; ++p) {
      Pair<Real> q = found[static_cast<std::size_t>(p)];
      if (q.ic1 == 0) continue;  // no pair within reach in this piece
      q.ic2 += p * piece;
      const Real d2 = pairs.reduced2(pair_distance2(f.points[q.ic1 - 1], second[q.ic2 - 1] + xc),
                                     q.ic1 - 1, q.ic2 - 1);
      if (!any || d2 < best_d2 ||
          (d2 == best_d2 && (q.ic1 < best.ic1 || (q.ic1 == best.ic1 && q.ic2 < best.ic2)))) {
        best = q;
        best_d2 = d2;
        any = true;
      }
    }
    return best;
  }
};

template <class Real>
bool second_splits(std::span<Point3T<Real>> second) {
  return second.size() >= 2 * static_cast<std::size_t>(piece_min);
}

// One trial from the generator, split among the team's members as
// trial_alone makes it.
template <class Real, class Pairs>
TrialEnd trial_split(StickingSpace<Real>& s, TrialTeam& team, const FirstCluster<Real>& f,
                     const Pairs& pairs, std::span<Point3T<Real>> second, Real c,
                     double team_trial_ns, Point3T<Real>& xc) {
  const float u1 = draw(s.gen);
  const float u2 = draw(s.gen);
  xc = trial_centre(c, u1, u2);
  PieceRound<Real, Pairs> captures(s, f, pairs, second, xc, nullptr);
  team.run(captures);
  const double piece_ns = team_trial_ns / captures.pieces;
  team.record_round(captures.pieces, captures.caller_pieces, piece_ns, captures.pieces);
  const Pair<Real> pair = captures.pair();
  if (pair.r12 > Real(4)) return {};
  const std::optional<Turn> t = pivot<Real>(f.points, second, xc, pair, pairs);
  if (!t) return {};
  PieceRound<Real, Pairs> turns(s, f, pairs, second, xc, &*t);
  team.run(turns);
  team.record_round(turns.pieces, turns.caller_pieces, piece_ns, turns.pieces);
  return {true, !turns.overlapping.load(std::memory_order_relaxed)};
}

// Where the trials of a merge stand: the next trial's number, the block
// the next round would take, and the cost of one trial measured on the
// calling thread (none yet: 0).
struct TrialsAt {
  std::int32_t it, block;
  double trial_ns = 0.0;
  // The cost of a trial tested up to the turn in a block: at most a whole
  // trial's, and at most what member 0 took for its trials of a round.
  double block_trial_ns = 0.0;
  // How far apart the trials that reach the turn lie (0: none seen yet),
  // and the number of the last one: a block's trials beyond the next turn
  // are tested in vain, so a round is worth only the trials up to it.
  double turn_gap = 0.0;
  std::int32_t last_turn = 0;

  void turned_at(std::int32_t trial, TrialTeam& team) {
    const double gap = trial - last_turn;
    turn_gap = turn_gap > 0.0 ? 0.5 * (turn_gap + gap) : gap;
    last_turn = trial;
    team.note_turn_gap(gap);
  }
  void no_turn_up_to(std::int32_t trial) {
    if (turn_gap > 0.0) turn_gap = std::max(turn_gap, static_cast<double>(trial - last_turn));
  }
  // The trials of a block of `count` that are likely to be needed: up to
  // the next turn as far apart as they lie, or, after a longer stretch
  // without one, as long again.
  double needed(std::int32_t count) const {
    if (!(turn_gap > 0.0)) return count;
    const double gap = std::max(turn_gap, 2.0 * (it - last_turn));
    return std::min(static_cast<double>(count), gap);
  }
};

// The pairs a trial's searches go through, as the team measures them: a
// search by cells about a fixed number per monomer of the second cluster,
// the complete search every pair.
template <class Real>
double searched_pairs(const FirstCluster<Real>& f, std::span<Point3T<Real>> second) {
  const auto npc = static_cast<double>(second.size());
  return f.by_cells ? npc : npc * static_cast<double>(f.points.size());
}

// A stretch of at most `most` trials one at a time, each split among the
// members when `split`; it ends early once the block has grown to `until`
// (the block doubles with every trial that falls short of the turn). The
// stretch is timed when its trials run alone, for this merge and for the
// team's measure of a trial's cost. Whether a trial joined.
template <class Real, class Pairs>
bool trials_one_at_a_time(StickingSpace<Real>& s, TrialTeam& team, const FirstCluster<Real>& f,
                          const Pairs& pairs, std::span<Point3T<Real>> second, Real c, TrialsAt& at,
                          std::int32_t most, std::int32_t until, bool split, Point3T<Real>& xc) {
  const double t0 = split ? 0.0 : TrialTeam::now_ns();
  std::int32_t made = 0;
  bool joined = false;
  while (!joined && made < most && at.it <= nits && at.block < until) {
    const TrialEnd e = split ? trial_split<Real>(s, team, f, pairs, second, c, at.trial_ns, xc)
                             : trial_alone<Real>(s, f, pairs, second, c, xc);
    ++made;
    joined = e.joined;
    if (e.turned) at.turned_at(at.it, team);
    if (!e.turned) at.block = std::min(2 * at.block, trial_block_max);
    ++at.it;
  }
  at.no_turn_up_to(at.it - 1);
  if (!split && made > 0) {
    const double ns = (TrialTeam::now_ns() - t0) / made;
    at.trial_ns = at.trial_ns > 0.0 ? 0.5 * (at.trial_ns + ns) : ns;
    team.note_trial(f.by_cells, searched_pairs(f, second), ns, made);
  }
  return joined;
}

// The trials a member takes at a time in a block of `count`: a quarter of
// its share of the trials likely needed. A chunk as large as a share of the
// whole block would leave the trials up to the next turn to member 0 alone
// and those the others test to be dropped.
inline std::int32_t block_chunk(std::int32_t count, double needed, std::int32_t members) {
  const double likely = std::min(static_cast<double>(count), needed);
  return std::max(1, static_cast<std::int32_t>(likely / (4.0 * members)));
}

// One round of `count` trials tested side by side up to the turn; the
// first trial in order that reaches it is turned and tested for overlap
// alone. Whether it joined; the trials made are counted into `at`, the
// block follows how far apart the trials that reach the turn lie, and the
// generator ends behind the last trial made.
template <class Real, class Pairs>
bool block_round(StickingSpace<Real>& s, TrialTeam& team, const FirstCluster<Real>& f,
                 const Pairs& pairs, std::span<Point3T<Real>> second, Real c, std::int32_t count,
                 TrialsAt& at, Point3T<Real>& xc) {
  Ran3State ahead = s.gen;
  ran3_draw_entries(ahead, s.draws.data(), 2 * static_cast<std::int64_t>(count));
  const std::int32_t chunk = block_chunk(count, at.needed(count), team.size());
  TrialBlock<Real, Pairs> task(s, f, pairs, second, c, count, chunk);
  team.run(task);
  if (task.caller_tested > 0) {
    const double ns = std::min(at.trial_ns, team.caller_ns() / task.caller_tested);
    at.block_trial_ns = at.block_trial_ns > 0.0 ? 0.5 * (at.block_trial_ns + ns) : ns;
  }
  const std::int32_t k = task.first.load(std::memory_order_relaxed);
  team.record_round(task.tested.load(std::memory_order_relaxed), task.caller_tested,
                    at.block_trial_ns > 0.0 ? at.block_trial_ns : at.trial_ns,
                    std::min(k + 1, count));
  const std::size_t u = 2 * static_cast<std::size_t>(std::min(k, count - 1));
  xc = trial_centre(c, ran3_entry_value(s.draws[u]), ran3_entry_value(s.draws[u + 1]));
  if (k == count) {
    s.gen = ahead;
    at.it += count;
    at.no_turn_up_to(at.it - 1);
    at.block = std::min(4 * at.block, trial_block_max);
    return false;
  }
  ran3_skip(s.gen, 2 * static_cast<std::int64_t>(k + 1));
  at.turned_at(at.it + k, team);
  const std::optional<Turn> t = pivot<Real>(f.points, second, xc, s.captured[k], pairs);
  turn_cluster(second, *t);
  if (!overlap<Real>(IndexedSearch{}, s, f, second, xc, pairs)) return true;
  at.it += k + 1;
  at.block = std::min(at.block, 2 * (k + 1));
  return false;
}

// Trials it..nits of a merge with the team. While the trials that reach
// the turn come close together (the block below twice the members, or
// the trials likely needed below four times them: a block's trials beyond
// the turn are tested in vain), the trials run one at a time (split among the members when the
// second cluster is large and a round pays for a trial),
// the block doubling with every one that falls short of the turn;
// otherwise a block of them is tested side by side when a round pays for
// the trials likely needed (block_round; the block quadruples while whole
// blocks fall short), else those run alone and the choice is made again.
// The cost of a trial comes from earlier merges or, in the first, from
// its first trial alone, and is measured again on every stretch alone.
// The generator ends where the trials one by one would leave it: behind
// the accepted trial, or behind the last one. xc is the centre of the last
// trial made.
template <class Real, class Pairs>
bool trials_by_team(StickingSpace<Real>& s, TrialTeam& team, const FirstCluster<Real>& f,
                    const Pairs& pairs, std::span<Point3T<Real>> second, Real c, std::int32_t it,
                    std::int32_t first_block, Point3T<Real>& xc) {
  constexpr std::int32_t unbounded = std::numeric_limits<std::int32_t>::max();
  // A trial's cost as measured in earlier merges, until this one measures
  // its own; with none, the first trial runs alone to measure it.
  TrialsAt at{it, std::min(first_block, trial_block_max),
              team.trial_ns(f.by_cells, searched_pairs(f, second))};
  at.last_turn = it - 1;
  at.turn_gap = team.turn_gap();  // until this merge shows its own
  const bool splits = second_splits(second);
  while (at.it <= nits) {
    bool joined = false;
    const std::int32_t count = std::min(at.block, nits - at.it + 1);
    if (at.trial_ns <= 0.0) {
      joined = trials_one_at_a_time<Real>(s, team, f, pairs, second, c, at, 1, unbounded, false,
                                          xc);
    } else if (at.block < 2 * team.size() || at.needed(count) < 4 * team.size()) {
      // Trials that reach the turn come close together: one at a time,
      // while the block is small until it has grown, else as many as are
      // likely needed before the next turn.
      const bool small = at.block < 2 * team.size();
      const bool split = splits && team.round_pays(at.trial_ns);
      const auto needed = static_cast<std::int32_t>(std::max(1.0, at.needed(count)));
      joined = trials_one_at_a_time<Real>(s, team, f, pairs, second, c, at,
                                          split ? 1 : (small ? unbounded : needed),
                                          small ? 2 * team.size() : unbounded, split, xc);
    } else if (team.round_pays(at.needed(count) *
                               (at.block_trial_ns > 0.0 ? at.block_trial_ns : at.trial_ns))) {
      joined = block_round<Real>(s, team, f, pairs, second, c, count, at, xc);
    } else {
      // Not worth a round yet: the trials likely needed alone, then again.
      const auto most = static_cast<std::int32_t>(std::max(1.0, at.needed(count)));
      joined = trials_one_at_a_time<Real>(s, team, f, pairs, second, c, at, most, unbounded,
                                          false, xc);
    }
    if (joined) return true;
  }
  return false;
}

}  // namespace

template <class Search, class Real, class Spheres>
void combine(StickingSpace<Real>& s, aggregate::Events& events, const std::int32_t& np1,
             std::span<Point3T<std::type_identity_t<Real>>> xp, const std::int32_t& npc,
             std::span<Point3T<std::type_identity_t<Real>>> xp2,
             const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df,
             TrialTeam* team, const Spheres& spheres) {
  if (np1 == 1 && npc == 1) {
    place_two_monomers<Real>(s.gen, xp, spheres);
    return;
  }
  if (npc == 1) {
    grow_start<Search, Real>(s.grower, xp.first(static_cast<std::size_t>(np1)), spheres);
    addone<Search, Real>(s.grower, s.tables, s.gen, events, np1, xp, rkf1, df, spheres);
    return;
  }

  const std::span<Point3T<Real>> second = xp2.first(static_cast<std::size_t>(npc));
  const Real c = within_reach<Real>(merge_distance<Real>(np1, npc, rkf1, df, spheres),
                                    xp.first(static_cast<std::size_t>(np1)), second, spheres);
  const auto pairs = pairs_of(spheres, np1);
  const FirstCluster<Real> f = prepare_first<Real>(
      Search{}, s, xp.first(static_cast<std::size_t>(np1)), cell_width(spheres));
  bool by_team = false;
  if constexpr (Search::indexed) by_team = team != nullptr && team->size() > 1;
  const TeamPlan plan = by_team ? team_plan(npc, team->size()) : TeamPlan{nits, 0};
  bool joined = false;
  Point3T<Real> xc{};
  std::int32_t it = 1;
  for (; it <= plan.alone && !joined; ++it) {
    const float u1 = draw(s.gen);
    const float u2 = draw(s.gen);
    xc = trial_centre(c, u1, u2);
    const Pair<Real> pair = capture<Real>(Search{}, s, f, second, xc, pairs);
    if (pair.r12 > Real(4)) continue;
    const std::optional<Turn> t = pivot<Real>(f.points, second, xc, pair, pairs);
    if (!t) continue;
    turn_cluster(second, *t);
    joined = !overlap<Real>(Search{}, s, f, second, xc, pairs);
  }
  if constexpr (Search::indexed) {
    if (by_team && !joined && it <= nits) {
      joined = trials_by_team<Real>(s, *team, f, pairs, second, c, it, plan.first_block, xc);
    }
  }
  if (!joined) {
    events.merge_not_combined(np1, npc);
    last_resort<Real>(xp.first(static_cast<std::size_t>(np1)), second, xc, spheres);
  }
  join_and_recentre<Real>(np1, xp, npc, second, xc, spheres);
}

#define AGGREGATE_COMBINE(Search, Real, Spheres)                                             \
  template void combine<Search, Real, Spheres>(StickingSpace<Real>&, aggregate::Events&,      \
                                               const std::int32_t&, std::span<Point3T<Real>>, \
                                               const std::int32_t&, std::span<Point3T<Real>>, \
                                               const Real&, const Real&, TrialTeam*,          \
                                               const Spheres&);
AGGREGATE_COMBINE(IndexedSearch, float, EqualSpheres)
AGGREGATE_COMBINE(PlainSearch, float, EqualSpheres)
AGGREGATE_COMBINE(IndexedSearch, double, EqualSpheres)
AGGREGATE_COMBINE(PlainSearch, double, EqualSpheres)
AGGREGATE_COMBINE(IndexedSearch, double, SizedSpheres)
AGGREGATE_COMBINE(PlainSearch, double, SizedSpheres)
#undef AGGREGATE_COMBINE

}  // namespace aggregate::detail
