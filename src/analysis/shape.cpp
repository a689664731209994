/*
 * Reduces a set of centres to a few numbers of shape. The gyration tensor is diagonalised, and
 * kappa2 and eigenvalue_ratios work on the eigenvalues alone. Their ascending order matters to
 * eigenvalue_ratios, which takes l[0] as the smallest and l[2] as the largest, but not to kappa2.
 */
#include "analysis/shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace aggregate::detail::analysis {

Tensor3 gyration_tensor(std::span<const Vec3> centres, const Vec3& c) {
  Tensor3 t{};
  for (const Vec3& p : centres) {
    const double d[3] = {p.x - c.x, p.y - c.y, p.z - c.z};
    for (int a = 0; a < 3; ++a)
      for (int b = a; b < 3; ++b) t[a][b] += d[a] * d[b];
  }
  // A divisor of 1 leaves the tensor of an empty set at zero instead of 0 / 0.
  const double n = centres.empty() ? 1.0 : static_cast<double>(centres.size());
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) t[b][a] = t[a][b] /= n;
  return t;
}

std::array<double, 3> symmetric_eigenvalues(Tensor3 a) {
  for (int sweep = 0; sweep < 64; ++sweep) {
    const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
    const double diag = a[0][0] * a[0][0] + a[1][1] * a[1][1] + a[2][2] * a[2][2];
    // The test is relative to the diagonal, so it does not depend on the unit of length; 64 sweeps
    // are the cap.
    if (off <= 1e-30 * diag || off == 0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0) continue;
        // Rotation in the (p, q) plane that zeroes a[p][q].
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller of the two roots for the tangent, so |t| <= 1 and the rotation is at most 45
        // degrees.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
        for (int k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = cs * akp - sn * akq;
          a[k][q] = sn * akp + cs * akq;
        }
        // The rows are turned after the columns and on their result; both halves are needed to
        // keep the matrix symmetric and its eigenvalues unchanged.
        for (int k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = cs * apk - sn * aqk;
          a[q][k] = sn * apk + cs * aqk;
        }
      }
  }
  std::array<double, 3> l = {a[0][0], a[1][1], a[2][2]};
  std::sort(l.begin(), l.end());
  return l;
}

double kappa2(const std::array<double, 3>& l) {
  const double s = l[0] + l[1] + l[2];
  if (!(s > 0)) return 0;
  const double d01 = l[0] - l[1], d12 = l[1] - l[2], d20 = l[2] - l[0];
  // Eigenvalues 0, 1, 1 give (1 + 0 + 1) / (2 * 4) = 1/4.
  return (d01 * d01 + d12 * d12 + d20 * d20) / (2 * s * s);
}

EigenvalueRatios eigenvalue_ratios(const std::array<double, 3>& l) {
  EigenvalueRatios r;
  if (!(l[2] > 0)) return r;
  const double floor = 1e-12 * l[2];
  auto ratio = [&](double top, double bottom) {
    return bottom > floor ? top / bottom : std::numeric_limits<double>::infinity();
  };
  r.a13 = ratio(l[2], l[0]);
  r.a12 = l[1] > floor ? ratio(l[1], l[0]) : 1.0;  // a straight line: l1 = l2 = 0
  r.a23 = ratio(l[2], l[1]);
  return r;
}

double solid_sphere_rg(double rg, double a) { return std::sqrt(rg * rg + 0.6 * a * a); }

}  // namespace aggregate::detail::analysis
