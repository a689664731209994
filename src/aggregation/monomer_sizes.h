#pragma once

// The sizes of the monomers as monomer sticking (addone) sees them: the new
// monomer against the cluster it joins. EqualMonomer is every monomer of
// radius 1 (the reference and refined aggregation: each quantity below a
// constant); SizedMonomer every monomer of its own radius, in double, with
// the contacts, overlap bounds, reaches, masses and measures that the radii
// give. With every radius 1 each quantity of SizedMonomer is the constant
// of EqualMonomer, bit for bit.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "aggregation/addone.h"
#include "aggregation/contact_circle.h"
#include "aggregation/spheres.h"
#include "geometry/near_pairs.h"
#include "geometry/shift_pass.h"

namespace aggregate::detail {

// Monomers farther than this from a candidate cannot block its circle when
// every radius is 1: its points lie 2 from the candidate, and blocking
// takes less than 2.
inline constexpr double monomer_near_reach = 4.5;

// The first of the n monomers at the largest distance from the centre, by
// the measures m (the last one when no distance equals it).
template <class Measures>
std::size_t first_farthest(const Measures& m, std::size_t n) {
  std::size_t j = 0;
  while (j + 1 < n && !(m.r2[j] == m.r2_max)) ++j;
  return j;
}

// Shifts a cluster by -shift and measures it into m: equal spheres by the
// plain pass, sized ones by the pass weighted by their masses.
template <class Real>
void measure_cluster(const EqualSpheres&, typename GrowingCluster<Real>::Measures& m,
                     std::span<Point3T<Real>> cluster, const Point3T<Real>& shift) {
  const PassSums<Real> sums = shift_and_measure<Real>(cluster, shift, m.r2.data());
  m.r2_sum = sums.r2_sum;
  m.r2_max = sums.r2_max;
  m.sx = sums.sx;
  m.sy = sums.sy;
  m.sz = sums.sz;
}
// The weighted pass, leaving the mass to the caller.
inline void measure_weighted(const SizedSpheres& s, GrowingCluster<double>::Measures& m,
                             std::span<Point3T<double>> cluster, const Point3T<double>& shift) {
  const PassSums<double> sums =
      shift_and_measure_weighted(cluster, shift, m.r2.data(), s.masses.data());
  m.r2_sum = sums.r2_sum;
  m.r2_max = sums.r2_max;
  m.sx = sums.sx;
  m.sy = sums.sy;
  m.sz = sums.sz;
}
inline void measure_cluster(const SizedSpheres& s, GrowingCluster<double>::Measures& m,
                            std::span<Point3T<double>> cluster, const Point3T<double>& shift) {
  measure_weighted(s, m, cluster, shift);
  m.mass = mass_of(s.masses.first(cluster.size()));
}

template <class Real>
struct EqualMonomer {
  using Measures = typename GrowingCluster<Real>::Measures;

  // The centre distance at which the new monomer touches monomer j, and
  // the largest such distance.
  static constexpr Real contact(std::int32_t /*j*/) { return Real(2); }
  static constexpr Real largest_contact() { return Real(2); }
  // The band of candidates: of the ordinary monomers; and the large
  // monomers, searched one by one (none for equal spheres).
  static constexpr Real band_reach() { return Real(2); }
  static constexpr std::span<const std::int32_t> large() { return {}; }
  static constexpr bool is_large(std::int32_t /*i*/) { return false; }
  // Squared distance below which a trial point overlaps monomer i; the
  // same for the monomer i gathered k-th near a candidate.
  static constexpr Real overlap_bound(std::int32_t /*i*/) { return overlap_threshold<Real>; }
  static constexpr Real near_bound(std::size_t /*k*/, std::int32_t /*i*/) {
    return overlap_threshold<Real>;
  }
  static void bound_near(std::span<const std::int32_t> /*near*/) {}
  // Monomer i beyond near_reach(j, i) of candidate j cannot block its
  // circle, none beyond near_reach(j); a monomer that a trial point
  // overlaps lies within contact_reach() of it, so within near_reach(j, i)
  // of j when the point lies within inner_reach(j) of j.
  static constexpr double near_reach(std::int32_t /*j*/) { return monomer_near_reach; }
  static constexpr double near_reach(std::int32_t /*j*/, std::int32_t /*i*/) {
    return monomer_near_reach;
  }
  static constexpr double inner_reach(std::int32_t /*j*/) {
    return monomer_near_reach - aggregate::detail::contact_reach;
  }
  static constexpr double contact_reach() { return aggregate::detail::contact_reach; }
  static constexpr double cell_width() { return CellGrid::default_width; }
  static constexpr double inverse_width(const CellGrid& /*g*/) {
    return 1.0 / CellGrid::default_width;
  }

  static void arcs(ContactArcs& b, const ContactCircle<Real>& c, Centres<Real> cluster,
                   std::span<const std::int32_t> near) {
    arcs_build<Real>(b, c, cluster, near);
  }

  // Shifts the cluster by -shift and measures it.
  static void measure(Measures& m, std::span<Point3T<Real>> cluster, const Point3T<Real>& shift) {
    measure_cluster<Real>(EqualSpheres{}, m, cluster, shift);
  }
  // The cluster's squared radius of gyration, and the squared distance from
  // its centre at which the new monomer gives nptot + 1 monomers the
  // radius of gyration rg3.
  static Real rg2(const Measures& m, std::int32_t nptot) {
    return m.r2_sum / static_cast<Real>(nptot);
  }
  static Real target2(const Measures& /*m*/, std::int32_t nptot, Real rg3, Real rgn2) {
    const std::int32_t np3 = nptot + 1;
    return static_cast<Real>(np3) *
           (static_cast<Real>(np3) / static_cast<Real>(nptot) * rg3 * rg3 - rgn2);
  }
  // Whether a target d beyond the farthest monomer may lie beyond its
  // contact distance; that distance (of the first farthest of the nptot
  // monomers), and the distance inside it at which the reach clamp puts the
  // new monomer.
  static constexpr bool may_be_beyond(Real d) { return d > Real(2); }
  static constexpr Real farthest_contact(const Measures& /*m*/, std::int32_t /*nptot*/) {
    return Real(2);
  }
  static Real reach_clamp(Real /*contact*/) { return static_cast<Real>(1.8); }
  // The centre of the grown cluster in the frame of the old one.
  static Point3T<Real> grown_centre(const Measures& m, const Point3T<Real>& p, std::int32_t np3) {
    const auto n = static_cast<Real>(np3);
    return Point3T<Real>{(m.sx + p.x) / n, (m.sy + p.y) / n, (m.sz + p.z) / n};
  }
  // Candidates of the band that cannot be touched are none.
  static std::int32_t only_touchable(AddoneTables<Real>& /*t*/, std::int32_t nj, Real /*rn*/,
                                     const Measures& /*m*/) {
    return nj;
  }
  // Whether a failed pass with nj candidates at rn shows that no later pass
  // can find one (the rule of failed_pass covers equal spheres).
  static constexpr bool out_of_candidates(std::int32_t /*nj*/, Real /*rn*/, Real /*rmax*/) {
    return false;
  }
};

// Monomer nptot of radii joining monomers 0..nptot-1.
struct SizedMonomer {
  using Measures = GrowingCluster<double>::Measures;
  SizedSpheres spheres;
  std::span<const double> radii;  // the cluster's, then the new monomer's
  double a_new = 1.0, m_new = 1.0;
  double largest = 1.0;           // no radius of the build is larger
  double smallest = 1.0;          // nor smaller
  double ordinary = 1.0;          // nor, but for the large monomers, larger
  double* bounds = nullptr;       // the gathered monomers' overlap bounds
  LargeMonomers* large_ = nullptr;

  SizedMonomer(const SizedSpheres& s, std::int32_t nptot)
      : spheres(s),
        radii(s.radii),
        a_new(s.radii[static_cast<std::size_t>(nptot)]),
        m_new(s.masses[static_cast<std::size_t>(nptot)]),
        largest(s.largest),
        smallest(s.smallest),
        ordinary(s.ordinary),
        bounds(s.near_bound),
        large_(s.grower_large) {}

  double contact(std::int32_t j) const { return a_new + radii[static_cast<std::size_t>(j)]; }
  double largest_contact() const { return a_new + largest; }
  double band_reach() const { return a_new + ordinary; }
  bool is_large(std::int32_t i) const { return radii[static_cast<std::size_t>(i)] > ordinary; }
  std::span<const std::int32_t> large() const {
    const auto count = static_cast<std::size_t>(large_->count);
    return std::span<const std::int32_t>(large_->index).first(count);
  }
  // The overlap threshold of equal spheres scaled by the square of the
  // contact distance over 2: the same margin of 1e-6 relative.
  double overlap_bound(std::int32_t i) const {
    const double s = contact(i);
    return overlap_threshold<double> * 0.25 * (s * s);
  }
  double near_bound(std::size_t k, std::int32_t /*i*/) const { return bounds[k]; }
  void bound_near(std::span<const std::int32_t> near) const {
    for (std::size_t k = 0; k < near.size(); ++k) bounds[k] = overlap_bound(near[k]);
  }
  // The points of candidate j's circle lie contact(j) from it, and monomer
  // i blocks them within contact(i): the reaches of equal spheres grow by
  // the excess of each over 2 (for any ordinary i, of the ordinary contact:
  // the large monomers are searched one by one).
  double near_reach(std::int32_t j) const {
    return monomer_near_reach + (contact(j) - 2.0) + (band_reach() - 2.0);
  }
  double near_reach(std::int32_t j, std::int32_t i) const {
    return monomer_near_reach + (contact(j) - 2.0) + (contact(i) - 2.0);
  }
  double inner_reach(std::int32_t j) const {
    return monomer_near_reach - aggregate::detail::contact_reach + (contact(j) - 2.0);
  }
  double contact_reach() const {
    return aggregate::detail::contact_reach + (band_reach() - 2.0);
  }
  double cell_width() const { return grower_cell_width(spheres); }
  static double inverse_width(const CellGrid& g) { return g.inverse_width; }

  void arcs(ContactArcs& b, const ContactCircle<double>& c, Centres<double> cluster,
            std::span<const std::int32_t> near) const {
    arcs_build(b, c, cluster, near, std::span<const double>(bounds, near.size()));
  }

  // The pass weighted by the masses of the grown cluster's monomers, the
  // new one last: its mass is the old one's and the new monomer's, and a
  // large new monomer joins the large ones.
  void measure(Measures& m, std::span<Point3T<double>> grown, const Point3T<double>& shift) const {
    measure_weighted(spheres, m, grown, shift);
    m.mass = m.mass + m_new;
    if (a_new > ordinary) {
      large_->index[static_cast<std::size_t>(large_->count++)] =
          static_cast<std::int32_t>(grown.size() - 1);
    }
  }
  // Rg^2 = sum m_i r_i^2 / M; and for the new monomer of mass m at rn
  // from the centre of mass, (M + m) Rg3^2 = M Rg^2 + m rn^2 M / (M + m),
  // so rn^2 = ((M + m) / m) ((M + m) / M Rg3^2 - Rg^2).
  static double rg2(const Measures& m, std::int32_t /*nptot*/) { return m.r2_sum / m.mass; }
  double target2(const Measures& m, std::int32_t /*nptot*/, double rg3, double rgn2) const {
    const double m3 = m.mass + m_new;
    return m3 / m_new * (m3 / m.mass * rg3 * rg3 - rgn2);
  }
  bool may_be_beyond(double d) const { return d > a_new + smallest; }
  double farthest_contact(const Measures& m, std::int32_t nptot) const {
    return contact(static_cast<std::int32_t>(first_farthest(m, static_cast<std::size_t>(nptot))));
  }
  // 1.8 = 0.9 x 2 for equal spheres: 0.9 of the contact distance.
  static double reach_clamp(double contact) { return 0.9 * contact; }
  Point3T<double> grown_centre(const Measures& m, const Point3T<double>& p, std::int32_t) const {
    const double m3 = m.mass + m_new;
    return Point3T<double>{(m.sx + m_new * p.x) / m3, (m.sy + m_new * p.y) / m3,
                           (m.sz + m_new * p.z) / m3};
  }
  bool touchable(double rn, double rj, std::int32_t j) const {
    return std::fabs(rn - rj) <= contact(j);
  }
  // The band holds the ordinary monomers within their largest contact of
  // rn; only those within their own are candidates, and the large ones that
  // are, merged in index order.
  std::int32_t only_touchable(AddoneTables<double>& t, std::int32_t nj, double rn,
                              const Measures& m) const {
    std::int32_t kept = 0;
    for (std::int32_t k = 0; k < nj; ++k) {
      const std::int32_t j = t.ijp[k];
      if (!is_large(j) && touchable(rn, t.rp[k], j)) {
        t.ijp[kept] = j;
        t.rp[kept] = t.rp[k];
        ++kept;
      }
    }
    return merge_large(t, kept, rn, m);
  }
  // The large candidates merged into the first `kept` entries, from the
  // back, so that every entry moves once.
  std::int32_t merge_large(AddoneTables<double>& t, std::int32_t kept, double rn,
                           const Measures& m) const {
    const std::span<const std::int32_t> big = large();
    std::int32_t extra = 0;
    for (const std::int32_t j : big) extra += touchable(rn, std::sqrt(m.r2[j]), j) ? 1 : 0;
    const std::int32_t total = kept + extra;
    std::int32_t to = total, from = kept;
    for (std::size_t b = big.size(); b-- > 0 && extra > 0;) {
      const std::int32_t j = big[b];
      const double rj = std::sqrt(m.r2[j]);
      if (!touchable(rn, rj, j)) continue;
      while (from > 0 && t.ijp[from - 1] > j) {
        --to;
        --from;
        t.ijp[to] = t.ijp[from];
        t.rp[to] = t.rp[from];
      }
      --to;
      t.ijp[to] = j;
      t.rp[to] = rj;
      --extra;
    }
    return total;
  }
  // No candidate at rn, no monomer farther out than rn: none at any larger
  // distance either.
  static bool out_of_candidates(std::int32_t nj, double rn, double rmax) {
    return nj == 0 && rn >= rmax;
  }
};

// The view of monomer sticking for the new monomer nptot.
template <class Real>
EqualMonomer<Real> monomer_sizes(const EqualSpheres&, std::int32_t /*nptot*/) {
  return {};
}
template <class Real>
SizedMonomer monomer_sizes(const SizedSpheres& s, std::int32_t nptot) {
  return SizedMonomer(s, nptot);
}

}  // namespace aggregate::detail
