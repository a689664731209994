#include "geometry/near_pairs.h"

#include <cmath>

#include "geometry/finmin.h"

namespace aggregate::detail {

namespace {

// The running best pair in the complete search's order: smaller squared
// distance first, then smaller first index, then smaller second index.
template <class Real>
struct Best {
  Real rmin = Real(10000);
  std::int32_t i = -1, j = -1;
  void offer(Real rij, std::int32_t ii, std::int32_t jj) {
    if (rij < rmin || (rij == rmin && i >= 0 && (ii < i || (ii == i && jj < j)))) {
      rmin = rij;
      i = ii;
      j = jj;
    }
  }
  void report(std::int32_t& ic1, std::int32_t& ic2, Real& r12) const {
    if (i >= 0) {
      ic1 = i + 1;
      ic2 = j + 1;
    }
    r12 = static_cast<Real>(std::sqrt(static_cast<double>(rmin)));
  }
};

// Whether q lies farther than reach from every centre within `bound` of the
// origin, so that no pair with it can matter. The relative margin covers
// the roundings of the double sums and roots, which at huge coordinates
// dwarf the reach itself.
template <class Real>
bool out_of_reach(const Point3T<Real>& q, double bound, double reach) {
  const double d2 = double{q.x} * q.x + double{q.y} * q.y + double{q.z} * q.z;
  const double r = bound * (1.0 + 1.0e-12) + reach;
  return d2 > r * r;
}

}  // namespace

template <class Real>
double extent(Centres<Real> points) {
  double r2 = 0.0;
  for (const Point3T<Real>& p : points) {
    const double d2 = double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z;
    if (d2 > r2) r2 = d2;
  }
  return std::sqrt(r2);
}

template <class Real, class Pairs>
void finmin_capture(const CellGrid& g, Centres<Real> first, Centres<Real> second,
                    const Point3T<Real>& shift, std::int32_t& ic1, std::int32_t& ic2, Real& r12,
                    Pairs pairs) {
  Best<Real> best;
  const auto n2 = static_cast<std::int32_t>(second.size());
  for (std::int32_t j = 0; j < n2; ++j) {
    const Point3T<Real> q = second[j] + shift;
    if (!finite_point(q)) continue;
    grid_visit(
        g, q, pairs.reach(capture_reach, j),
        [&](std::int32_t i) {
          best.offer(pairs.reduced2(pair_distance2(first[i], q), i, j), i, j);
          return true;
        },
        pairs.inverse_width(g));
  }
  best.report(ic1, ic2, r12);
}

// The loops over a set below run over its centres as a range and take a
// centre's index from its place, which the sizes of equal spheres never ask
// for.
template <class Real, class Pairs>
bool any_pair_within_contact(const CellGrid& g, Centres<Real> first, Centres<Real> second,
                             const Point3T<Real>& shift, Pairs pairs) {
  for (const Point3T<Real>& p : second) {
    const auto j = static_cast<std::int32_t>(&p - second.data());
    const Point3T<Real> q = p + shift;
    if (!finite_point(q)) continue;
    const bool clear = grid_visit(
        g, q, pairs.reach(contact_reach, j),
        [&](std::int32_t i) {
          return !(pairs.reduced2(pair_distance2(first[i], q), i, j) < Real(4));
        },
        pairs.inverse_width(g));
    if (!clear) return true;
  }
  return false;
}

template <class Real, class Pairs>
void finmin_capture_all(Centres<Real> first, double first_extent, Centres<Real> second,
                        const Point3T<Real>& shift, std::int32_t& ic1, std::int32_t& ic2,
                        Real& r12, Pairs pairs) {
  // A centre of the second set beyond the capture reach of the first set's
  // bounding sphere has no pair that can be captured; the others are paired
  // with every centre of the first set.
  Best<Real> best;
  const auto n1 = static_cast<std::int32_t>(first.size());
  const auto n2 = static_cast<std::int32_t>(second.size());
  for (std::int32_t j = 0; j < n2; ++j) {
    const Point3T<Real> q = second[j] + shift;
    if (out_of_reach(q, first_extent, pairs.reach(capture_reach, j))) continue;
    for (std::int32_t i = 0; i < n1; ++i) {
      best.offer(pairs.reduced2(pair_distance2(first[i], q), i, j), i, j);
    }
  }
  best.report(ic1, ic2, r12);
}

template <class Real, class Pairs>
bool any_pair_within_contact_all(Centres<Real> first, double first_extent, Centres<Real> second,
                                 const Point3T<Real>& shift, Pairs pairs) {
  for (const Point3T<Real>& p : second) {
    const auto j = static_cast<std::int32_t>(&p - second.data());
    const Point3T<Real> q = p + shift;
    if (out_of_reach(q, first_extent, pairs.reach(contact_reach, j))) continue;
    for (const Point3T<Real>& f : first) {
      const auto i = static_cast<std::int32_t>(&f - first.data());
      if (pairs.reduced2(pair_distance2(f, q), i, j) < Real(4)) return true;
    }
  }
  return false;
}

#define AGGREGATE_NEAR_PAIRS(Real, Pairs)                                                     \
  template void finmin_capture<Real, Pairs>(const CellGrid&, Centres<Real>, Centres<Real>,       \
                                            const Point3T<Real>&, std::int32_t&, std::int32_t&,  \
                                            Real&, Pairs);                                \
  template bool any_pair_within_contact<Real, Pairs>(const CellGrid&, Centres<Real>,             \
                                                     Centres<Real>, const Point3T<Real>&,        \
                                                     Pairs);                              \
  template void finmin_capture_all<Real, Pairs>(Centres<Real>, double, Centres<Real>,            \
                                                const Point3T<Real>&, std::int32_t&,             \
                                                std::int32_t&, Real&, Pairs);             \
  template bool any_pair_within_contact_all<Real, Pairs>(Centres<Real>, double, Centres<Real>,   \
                                                         const Point3T<Real>&, Pairs);
template double extent<float>(Centres<float>);
template double extent<double>(Centres<double>);
AGGREGATE_NEAR_PAIRS(float, EqualPairs)
AGGREGATE_NEAR_PAIRS(double, EqualPairs)
AGGREGATE_NEAR_PAIRS(double, SizedPairs)
#undef AGGREGATE_NEAR_PAIRS

}  // namespace aggregate::detail
