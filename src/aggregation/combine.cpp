#include "aggregation/combine.h"

#include <array>
#include <cmath>

#include "aggregate/aggregate.h"
#include "aggregation/addone.h"
#include "aggregation/fractal_law.h"
#include "aggregation/search_mode.h"
#include "geometry/angles.h"
#include "geometry/cell_grid.h"
#include "geometry/finmin.h"
#include "geometry/near_pairs.h"
#include "random/ran3.h"

// Every formula below is evaluated in double from its float operands and
// rounded once when stored.

namespace {

// Below this size the first cluster is searched pair by pair.
constexpr std::int32_t grid_threshold = 32;

// The first cluster of the current merge, filed by cells.
CellGrid grid;

constexpr std::int32_t nits = 10000;  // trials of one merge
constexpr float pi = 3.1415927f;
constexpr float twopi = pi + pi;  // 6.2831855

// Trial positions of the second cluster for the complete searches of the
// plain build; fixed capacity, kept for the run.
std::array<Point3, npd> xpc;

float draw() {
  std::int32_t one = 1;
  return ran3(one);
}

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
// from two draws.
void random_direction(float& ct, float& st, float& phi) {
  const float u1 = draw();
  ct = to_float(1.0 - 2.0 * static_cast<double>(u1));
  st = to_float(std::sqrt((1.0 - ct) * (1.0 + static_cast<double>(ct))));
  const float u2 = draw();
  phi = to_float(static_cast<double>(u2) * twopi);
}

void place_two_monomers(std::span<Point3> xp) {
  float ct = 0.0f, st = 0.0f, phi = 0.0f;
  random_direction(ct, st, phi);
  const Point3 u{to_float(static_cast<double>(std::cos(phi)) * st),
                 to_float(static_cast<double>(std::sin(phi)) * st), ct};
  xp[0] = u;
  xp[1] = Point3{-u.x, -u.y, -u.z};
}

Point3 add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Writes the second cluster, in its orientation of the last trial and
// placed at that trial's centre xc, behind the first and recentres both.
void join_and_recentre(std::int32_t np1, std::span<Point3> xp, std::int32_t npc,
                       std::span<const Point3> xp2, const Point3& xc) {
  for (std::int32_t i = 0; i < npc; ++i) xp[np1 + i] = add(xp2[i], xc);
  const std::int32_t np3 = np1 + npc;
  Point3 sum;
  for (std::int32_t i = 0; i < np3; ++i) sum = add(sum, xp[i]);
  const auto n = static_cast<float>(np3);
  const Point3 centroid{sum.x / n, sum.y / n, sum.z / n};
  for (std::int32_t i = 0; i < np3; ++i) {
    xp[i] = Point3{xp[i].x - centroid.x, xp[i].y - centroid.y, xp[i].z - centroid.z};
  }
}

}  // namespace

void combine(const std::int32_t& np1, std::span<Point3> xp, const std::int32_t& npc,
             std::span<Point3> xp2, const float& rkf1, const float& df,
             aggregate::Events& events) {
  if (np1 == 1 && npc == 1) {
    place_two_monomers(xp);
    return;
  }
  if (npc == 1) {
    addone(np1, xp, rkf1, df, events);
    return;
  }

  // Centre distance at which the joined cluster has the law's radius of
  // gyration, given that both parts have theirs.
  const float c = centre_distance(np1, npc, rkf1, df);

  const std::span<const Point3> first = xp.first(static_cast<std::size_t>(np1));
  const std::span<Point3> second = xp2.first(static_cast<std::size_t>(npc));
  const std::span<Point3> trial = std::span<Point3>(xpc).first(static_cast<std::size_t>(npc));
  const bool use_grid = !plain_search && np1 >= grid_threshold;
  if (use_grid) grid_build(grid, first, np1);
  const double first_extent = use_grid || plain_search ? 0.0 : extent(first);

  bool joined = false;
  Point3 xc;
  for (std::int32_t it = 1; it <= nits && !joined; ++it) {
    // A random trial centre on the sphere of radius c.
    float ctc = 0.0f, stc = 0.0f, pc = 0.0f;
    random_direction(ctc, stc, pc);
    const float s = to_float(static_cast<double>(c) * stc);
    xc = Point3{to_float(static_cast<double>(std::cos(pc)) * s),
                to_float(static_cast<double>(std::sin(pc)) * s),
                to_float(static_cast<double>(c) * ctc)};

    // The two monomers through which the clusters could touch.
    std::int32_t ic1 = 0, ic2 = 0;
    float r12 = 0.0f;
    if constexpr (plain_search) {
      for (std::int32_t i = 0; i < npc; ++i) trial[i] = add(second[i], xc);
      finmin(0, np1, first, npc, trial, ic1, ic2, r12);
    } else if (use_grid) {
      finmin_capture(grid, first, second, xc, ic1, ic2, r12);
    } else {
      finmin_capture_all(first, first_extent, second, xc, ic1, ic2, r12);
    }
    if (r12 > 4.0f) continue;

    // Pivot arms: first-cluster monomer seen from the trial centre, and the
    // second-cluster monomer seen from its own centre.
    Point3 x1{first[ic1 - 1].x - xc.x, first[ic1 - 1].y - xc.y, first[ic1 - 1].z - xc.z};
    const Point3 x2 = second[ic2 - 1];
    const float r1 = length(x1);
    const float r2 = length(x2);
    if (std::fabs(static_cast<double>(r1) - static_cast<double>(r2)) > 2.0) continue;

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
    ctc = to_float((a1 * a1 + a2 * a2 - 4.0) / (2.0 * a1 * a2));
    if (std::fabs(ctc) > 1.0f || std::isnan(ctc)) continue;
    const float tc = std::acos(ctc);
    const float betac = to_float(static_cast<double>(tc) - static_cast<double>(std::acos(rc1[1])));

    // Turn the second cluster about its centre so that the pivot monomers
    // touch; the turn stays with the cluster for the later trials.
    const Rotation to_frame = rotation(0, alpha, beta, gamma);
    const Rotation tilt = rotation(0, zero, betac, zero);
    const Rotation from_frame = rotation(1, alpha, beta, gamma);
    for (Point3& p : second) {
      turn(to_frame, p);
      turn(tilt, p);
      turn(from_frame, p);
    }

    // Accepted when no pair comes closer than the contact distance.
    if constexpr (plain_search) {
      for (std::int32_t i = 0; i < npc; ++i) trial[i] = add(second[i], xc);
      float r12c = 0.0f;
      finmin(0, np1, first, npc, trial, ic1, ic2, r12c);
      joined = r12c >= 2.0f;
    } else if (use_grid) {
      joined = !any_pair_within_contact(grid, first, second, xc);
    } else {
      joined = !any_pair_within_contact_all(first, first_extent, second, xc);
    }
  }

  if (!joined) events.merge_not_combined(np1, npc);
  join_and_recentre(np1, xp, npc, second, xc);
}
