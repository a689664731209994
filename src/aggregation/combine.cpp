#include "aggregation/combine.h"

#include <cmath>
#include <optional>

#include "aggregate/aggregate.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/angles.h"
#include "geometry/finmin.h"
#include "geometry/near_pairs.h"

// Every formula below is evaluated in double from its float operands and
// rounded once when stored. One trial of a merge runs through the stages
// trial centre, capture (the pair through which the clusters could touch),
// pivot (the turn that makes that pair touch), turn and placement test. Up
// to the turn a trial is a function of its two draws and of the clusters as
// the previous turns left them; only the turn changes the second cluster.

namespace {

constexpr std::int32_t nits = 10000;  // trials of one merge

float to_float(double v) { return static_cast<float>(v); }

// Length of a vector with its sum of squares rounded after every term.
float length(const Point3& v) {
  float s = 0.0f;
  s = to_float(static_cast<double>(s) + static_cast<double>(v.x) * v.x);
  s = to_float(static_cast<double>(s) + static_cast<double>(v.y) * v.y);
  s = to_float(static_cast<double>(s) + static_cast<double>(v.z) * v.z);
  return to_float(std::sqrt(static_cast<double>(s)));
}

// A random unit vector's cosine and sine of its polar angle and azimuth,
// from two draws u1 and u2, in that order.
struct Direction {
  float ct, st, phi;
};
Direction random_direction(float u1, float u2) {
  Direction d;
  d.ct = to_float(1.0 - 2.0 * static_cast<double>(u1));
  d.st = to_float(std::sqrt((1.0 - d.ct) * (1.0 + static_cast<double>(d.ct))));
  d.phi = to_float(static_cast<double>(u2) * full_turn);
  return d;
}

// Two single monomers: at u and -u for a random unit vector u.
void place_two_monomers(Ran3State& gen, std::span<Point3> xp) {
  const float u1 = draw(gen);
  const float u2 = draw(gen);
  const Direction d = random_direction(u1, u2);
  const Point3 u{to_float(static_cast<double>(std::cos(d.phi)) * d.st),
                 to_float(static_cast<double>(std::sin(d.phi)) * d.st), d.ct};
  xp[0] = u;
  xp[1] = Point3{-u.x, -u.y, -u.z};
}

// Trial centre: a random point on the sphere of radius c, from the trial's
// two draws.
Point3 trial_centre(float c, float u1, float u2) {
  const Direction d = random_direction(u1, u2);
  const float s = to_float(static_cast<double>(c) * d.st);
  return Point3{to_float(static_cast<double>(std::cos(d.phi)) * s),
                to_float(static_cast<double>(std::sin(d.phi)) * s),
                to_float(static_cast<double>(c) * d.ct)};
}

// The closest pair of a trial: 1-based indices into the first and second
// cluster, and its distance (100 when no pair lies closer).
struct Pair {
  std::int32_t ic1 = 0, ic2 = 0;
  float r12 = 0.0f;
};

// The first cluster as the searches of one merge see it: by cells when it
// is large enough for the indexed search, else with its bounding sphere.
struct FirstCluster {
  std::span<const Point3> points;
  bool by_cells = false;
  double extent = 0.0;
};

FirstCluster prepare_first(IndexedSearch, StickingSpace& s, std::span<const Point3> first) {
  const auto np1 = static_cast<std::int32_t>(first.size());
  FirstCluster f{first, np1 >= grid_threshold, 0.0};
  if (f.by_cells) {
    grid_build(s.grid, first, np1);
  } else {
    f.extent = extent(first);
  }
  return f;
}

FirstCluster prepare_first(PlainSearch, StickingSpace&, std::span<const Point3> first) {
  return FirstCluster{first, false, 0.0};
}

// Capture: the two monomers through which the clusters could touch, the
// second cluster's centre at xc. The complete search places the second
// cluster and pairs every monomer with every other; the indexed ones give
// the same pair wherever it is used (within 4).
Pair capture(IndexedSearch, const StickingSpace& s, const FirstCluster& f,
             std::span<const Point3> second, const Point3& xc) {
  Pair p;
  if (f.by_cells) {
    finmin_capture(s.grid, f.points, second, xc, p.ic1, p.ic2, p.r12);
  } else {
    finmin_capture_all(f.points, f.extent, second, xc, p.ic1, p.ic2, p.r12);
  }
  return p;
}

// The second cluster placed at xc, into the trial positions.
std::span<const Point3> placed(StickingSpace& s, std::span<const Point3> second, const Point3& xc) {
  const std::span<Point3> trial = std::span<Point3>(s.trial).first(second.size());
  for (std::size_t i = 0; i < second.size(); ++i) trial[i] = second[i] + xc;
  return trial;
}

Pair capture(PlainSearch, StickingSpace& s, const FirstCluster& f, std::span<const Point3> second,
             const Point3& xc) {
  Pair p;
  const std::span<const Point3> trial = placed(s, second, xc);
  finmin(0, static_cast<std::int32_t>(f.points.size()), f.points,
         static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12);
  return p;
}

// Placement test: whether some pair comes closer than the contact distance.
bool overlap(IndexedSearch, const StickingSpace& s, const FirstCluster& f,
             std::span<const Point3> second, const Point3& xc) {
  return f.by_cells ? any_pair_within_contact(s.grid, f.points, second, xc)
                    : any_pair_within_contact_all(f.points, f.extent, second, xc);
}

bool overlap(PlainSearch, StickingSpace& s, const FirstCluster& f, std::span<const Point3> second,
             const Point3& xc) {
  Pair p;
  const std::span<const Point3> trial = placed(s, second, xc);
  finmin(0, static_cast<std::int32_t>(f.points.size()), f.points,
         static_cast<std::int32_t>(trial.size()), trial, p.ic1, p.ic2, p.r12);
  return !(p.r12 >= 2.0f);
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
std::optional<Turn> pivot(std::span<const Point3> first, std::span<const Point3> second,
                          const Point3& xc, const Pair& pair) {
  Point3 x1{first[pair.ic1 - 1].x - xc.x, first[pair.ic1 - 1].y - xc.y,
            first[pair.ic1 - 1].z - xc.z};
  const Point3 x2 = second[pair.ic2 - 1];
  const float r1 = length(x1);
  const float r2 = length(x2);
  if (std::fabs(static_cast<double>(r1) - static_cast<double>(r2)) > 2.0) return std::nullopt;

  // Frame in which x2 lies on +z and x1 in the half-plane y = 0, x >= 0.
  std::array<float, 3> rc1{}, rc2{};
  ctos(x2, rc2);
  const float beta = std::acos(rc2[1]);
  const float alpha = rc2[2];
  const float zero = 0.0f;
  rotate(0, alpha, beta, zero, x1);
  const float gamma = fatan(x1.y, x1.x);
  rotate(0, zero, zero, gamma, x1);
  ctos(x1, rc1);

  // Angle between the arms at which the two monomers are 2 apart.
  const double a1 = rc1[0], a2 = rc2[0];
  const float ctc = to_float((a1 * a1 + a2 * a2 - 4.0) / (2.0 * a1 * a2));
  if (std::fabs(ctc) > 1.0f || std::isnan(ctc)) return std::nullopt;
  const float tc = std::acos(ctc);
  const float betac = to_float(static_cast<double>(tc) - static_cast<double>(std::acos(rc1[1])));
  return Turn{rotation(0, alpha, beta, gamma), rotation(0, zero, betac, zero),
              rotation(1, alpha, beta, gamma)};
}

// The turn stays with the second cluster for the later trials.
void turn_cluster(std::span<Point3> second, const Turn& t) {
  for (Point3& p : second) {
    turn(t.to_frame, p);
    turn(t.tilt, p);
    turn(t.from_frame, p);
  }
}

// Writes the second cluster, in its orientation of the last trial and
// placed at that trial's centre xc, behind the first and recentres both.
void join_and_recentre(std::int32_t np1, std::span<Point3> xp, std::int32_t npc,
                       std::span<const Point3> xp2, const Point3& xc) {
  for (std::int32_t i = 0; i < npc; ++i) xp[np1 + i] = xp2[i] + xc;
  const std::int32_t np3 = np1 + npc;
  Point3 sum{};
  for (std::int32_t i = 0; i < np3; ++i) sum = sum + xp[i];
  const auto n = static_cast<float>(np3);
  const Point3 centroid{sum.x / n, sum.y / n, sum.z / n};
  for (std::int32_t i = 0; i < np3; ++i) {
    xp[i] = Point3{xp[i].x - centroid.x, xp[i].y - centroid.y, xp[i].z - centroid.z};
  }
}

}  // namespace

template <class Search>
void combine(StickingSpace& s, aggregate::Events& events, const std::int32_t& np1,
             std::span<Point3> xp, const std::int32_t& npc, std::span<Point3> xp2,
             const float& rkf1, const float& df) {
  if (np1 == 1 && npc == 1) {
    place_two_monomers(s.gen, xp);
    return;
  }
  if (npc == 1) {
    grow_start<Search>(s.grower, xp.first(static_cast<std::size_t>(np1)));
    addone<Search>(s.grower, s.tables, s.gen, events, np1, xp, rkf1, df);
    return;
  }

  const float c = centre_distance(np1, npc, rkf1, df);
  const std::span<Point3> second = xp2.first(static_cast<std::size_t>(npc));
  const FirstCluster f = prepare_first(Search{}, s, xp.first(static_cast<std::size_t>(np1)));
  bool joined = false;
  Point3 xc{};
  for (std::int32_t it = 1; it <= nits && !joined; ++it) {
    const float u1 = draw(s.gen);
    const float u2 = draw(s.gen);
    xc = trial_centre(c, u1, u2);
    const Pair pair = capture(Search{}, s, f, second, xc);
    if (pair.r12 > 4.0f) continue;
    const std::optional<Turn> t = pivot(f.points, second, xc, pair);
    if (!t) continue;
    turn_cluster(second, *t);
    joined = !overlap(Search{}, s, f, second, xc);
  }
  if (!joined) events.merge_not_combined(np1, npc);
  join_and_recentre(np1, xp, npc, second, xc);
}

template void combine<IndexedSearch>(StickingSpace&, aggregate::Events&, const std::int32_t&,
                                     std::span<Point3>, const std::int32_t&, std::span<Point3>,
                                     const float&, const float&);
template void combine<PlainSearch>(StickingSpace&, aggregate::Events&, const std::int32_t&,
                                   std::span<Point3>, const std::int32_t&, std::span<Point3>,
                                   const float&, const float&);
