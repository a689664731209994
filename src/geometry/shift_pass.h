#pragma once

// The recentring pass of a cluster: every centre shifted by the same
// vector, and the cluster measured as it then stands. In the working
// precision Real (float or double), each operation rounded to Real:
//   p = (p.x - s.x, p.y - s.y, p.z - s.z)
//   r2[i] = p.x p.x + p.y p.y + p.z p.z   (summed x, y, z in that order)
// and, over the centres in index order, the running sums of r2[i], of x,
// of y and of z, and the largest r2[i] (0 when none is larger; a squared
// distance that is not a number is passed over).
//
// The four running sums are chains of dependent additions that must keep
// their order; everything else of a centre depends on that centre alone.
// So the shifts, squares and largest value are formed for several centres
// at once, and only the sums run one centre after the other: the pass goes
// at the pace of one addition per centre and chain.

#include <span>

#include "geometry/point3.h"

namespace aggregate::detail {

template <class Real>
struct PassSums {
  Real r2_sum = Real(0);
  Real r2_max = Real(0);
  Real sx = Real(0), sy = Real(0), sz = Real(0);
};

// Shifts points by -s and writes each squared distance from the origin
// into r2[0..points.size()), which must not overlap points.
template <class Real>
PassSums<Real> shift_and_measure(std::span<Point3T<Real>> points, const Point3T<Real>& s,
                                 Real* r2);

// The same pass one centre at a time, as the definition reads: the
// reference that the pass is tested against.
template <class Real>
PassSums<Real> shift_and_measure_each(std::span<Point3T<Real>> points, const Point3T<Real>& s,
                                      Real* r2);

// The pass of a cluster of spheres of their own radii, in double: the same
// shift and squared distances r2[i], with the sums weighted by the masses
// m_i of the monomers (masses[i]), in index order:
//   r2_sum = sum m_i r2[i],  sx = sum m_i x_i  (and y, z),
// each product rounded before it is added; r2_max is the largest r2[i] as
// above. With every mass 1 each product is its other factor, and the sums
// are those of shift_and_measure bit for bit.
PassSums<double> shift_and_measure_weighted(std::span<Point3T<double>> points,
                                            const Point3T<double>& s, double* r2,
                                            const double* masses);
// The same one centre at a time, the reference it is tested against.
PassSums<double> shift_and_measure_weighted_each(std::span<Point3T<double>> points,
                                                 const Point3T<double>& s, double* r2,
                                                 const double* masses);

}  // namespace aggregate::detail
