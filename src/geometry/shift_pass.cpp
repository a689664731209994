#include "geometry/shift_pass.h"

#include <cstring>

#include "geometry/vectors.h"

namespace aggregate::detail {

namespace {

// One centre of the pass, and its share of the sums.
template <class Real>
void shift_one(Point3T<Real>& p, const Point3T<Real>& s, Real& r2, PassSums<Real>& m) {
  p.x = p.x - s.x;
  p.y = p.y - s.y;
  p.z = p.z - s.z;
  const Real ri = p.x * p.x + p.y * p.y + p.z * p.z;
  m.r2_sum = m.r2_sum + ri;
  if (ri > m.r2_max) m.r2_max = ri;
  m.sx = m.sx + p.x;
  m.sy = m.sy + p.y;
  m.sz = m.sz + p.z;
  r2 = ri;
}

template <class Real>
PassSums<Real> each(std::span<Point3T<Real>> points, const Point3T<Real>& s, Real* r2) {
  PassSums<Real> m;
  for (std::size_t i = 0; i < points.size(); ++i) shift_one(points[i], s, r2[i], m);
  return m;
}

#if AGGREGATE_VECTORS
static_assert(sizeof(Point3T<float>) == 3 * sizeof(float));
static_assert(sizeof(Point3T<double>) == 3 * sizeof(double));

// The largest of a running vector of largest values, lane by lane, taken
// as the scalar pass takes it: a lane that is not larger leaves it.
template <class Vector, class Real>
Real largest_lane(const Vector& v, Real r2_max, int lanes) {
  for (int k = 0; k < lanes; ++k) {
    if (v[k] > r2_max) r2_max = v[k];
  }
  return r2_max;
}

// Four centres at a time. Each centre is one vector of four floats (its x,
// y, z and the next centre's x), shifted by one subtraction, and the sums
// of x, y and z run as the lanes of one vector, one addition per centre;
// the squares are formed for the four centres at once from their
// transpose. Every centre read by a group lies before the end, so the
// last ones are left to the scalar pass.
PassSums<float> vectors(std::span<Point3T<float>> points, const Point3T<float>& s, float* r2) {
  PassSums<float> m;
  const Float4 shift{s.x, s.y, s.z, s.x};
  Float4 sums{0.0f, 0.0f, 0.0f, 0.0f};  // x, y, z; the last lane unused
  Float4 top{0.0f, 0.0f, 0.0f, 0.0f};
  const std::size_t n = points.size();
  std::size_t i = 0;
  for (; i + 5 <= n; i += 4) {
    char* at = reinterpret_cast<char*>(points.data() + i);
    const Float4 e0 = load_vector<Float4>(at) - shift;
    const Float4 e1 = load_vector<Float4>(at + 12) - shift;
    const Float4 e2 = load_vector<Float4>(at + 24) - shift;
    const Float4 e3 = load_vector<Float4>(at + 36) - shift;
    // The next centre's x of the first three is the shifted x that the
    // following store writes again; the last one's is not stored, since
    // the next group reads that centre unshifted.
    std::memcpy(at, &e0, 16);
    std::memcpy(at + 12, &e1, 16);
    std::memcpy(at + 24, &e2, 16);
    std::memcpy(at + 36, &e3, 12);
    const Float4 t0 = __builtin_shufflevector(e0, e1, 0, 4, 1, 5);  // x0 x1 y0 y1
    const Float4 t1 = __builtin_shufflevector(e2, e3, 0, 4, 1, 5);  // x2 x3 y2 y3
    const Float4 t2 = __builtin_shufflevector(e0, e1, 2, 6, 3, 7);  // z0 z1 . .
    const Float4 t3 = __builtin_shufflevector(e2, e3, 2, 6, 3, 7);  // z2 z3 . .
    const Float4 x = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    const Float4 y = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    const Float4 z = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    const Float4 r = x * x + y * y + z * z;
    std::memcpy(r2 + i, &r, 16);
    top = r > top ? r : top;
    sums = sums + e0;
    sums = sums + e1;
    sums = sums + e2;
    sums = sums + e3;
    m.r2_sum = m.r2_sum + r[0];
    m.r2_sum = m.r2_sum + r[1];
    m.r2_sum = m.r2_sum + r[2];
    m.r2_sum = m.r2_sum + r[3];
  }
  m.sx = sums[0];
  m.sy = sums[1];
  m.sz = sums[2];
  m.r2_max = largest_lane(top, m.r2_max, 4);
  for (; i < n; ++i) shift_one(points[i], s, r2[i], m);
  return m;
}

// Two centres at a time, each two vectors of two doubles (x y, and z with
// the next centre's x): shifted in place, their squared distances stored
// in r2[0], r2[1]. The next centre's x of the second is not stored, since
// the next pair reads that centre unshifted.
struct TwoCentres {
  Double2 a0, b0, a1, b1;  // x0 y0, z0 x1, x1 y1, z1 x2 (shifted)
  Double2 r;               // the squared distances of the two
};

[[gnu::always_inline]] inline TwoCentres shift_two(char* at, Double2 shift_xy, Double2 shift_zx,
                                                   double* r2) {
  TwoCentres c;
  c.a0 = load_vector<Double2>(at) - shift_xy;
  c.b0 = load_vector<Double2>(at + 16) - shift_zx;
  c.a1 = load_vector<Double2>(at + 24) - shift_xy;
  c.b1 = load_vector<Double2>(at + 40) - shift_zx;
  std::memcpy(at, &c.a0, 16);
  std::memcpy(at + 16, &c.b0, 16);
  std::memcpy(at + 24, &c.a1, 16);
  std::memcpy(at + 40, &c.b1, 8);
  const Double2 x = __builtin_shufflevector(c.a0, c.a1, 0, 2);
  const Double2 y = __builtin_shufflevector(c.a0, c.a1, 1, 3);
  const Double2 z = __builtin_shufflevector(c.b0, c.b1, 0, 2);
  c.r = x * x + y * y + z * z;
  std::memcpy(r2, &c.r, 16);
  return c;
}

// Two centres at a time (shift_two); the sums run as the lanes of two
// vectors.
PassSums<double> vectors(std::span<Point3T<double>> points, const Point3T<double>& s,
                         double* r2) {
  PassSums<double> m;
  const Double2 shift_xy{s.x, s.y}, shift_zx{s.z, s.x};
  Double2 sums_xy{0.0, 0.0}, sums_z{0.0, 0.0};
  Double2 top{0.0, 0.0};
  const std::size_t n = points.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 2) {
    const auto [a0, b0, a1, b1, r] =
        shift_two(reinterpret_cast<char*>(points.data() + i), shift_xy, shift_zx, r2 + i);
    top = r > top ? r : top;
    sums_xy = sums_xy + a0;
    sums_z = sums_z + b0;
    sums_xy = sums_xy + a1;
    sums_z = sums_z + b1;
    m.r2_sum = m.r2_sum + r[0];
    m.r2_sum = m.r2_sum + r[1];
  }
  m.sx = sums_xy[0];
  m.sy = sums_xy[1];
  m.sz = sums_z[0];
  m.r2_max = largest_lane(top, m.r2_max, 2);
  for (; i < n; ++i) shift_one(points[i], s, r2[i], m);
  return m;
}
#else
template <class Real>
PassSums<Real> vectors(std::span<Point3T<Real>> points, const Point3T<Real>& s, Real* r2) {
  return each(points, s, r2);
}
#endif

}  // namespace

template <class Real>
PassSums<Real> shift_and_measure(std::span<Point3T<Real>> points, const Point3T<Real>& s,
                                 Real* r2) {
  return vectors(points, s, r2);
}

template <class Real>
PassSums<Real> shift_and_measure_each(std::span<Point3T<Real>> points, const Point3T<Real>& s,
                                      Real* r2) {
  return each(points, s, r2);
}

namespace {

// One centre of the weighted pass, and its share of the sums.
void weighted_one(Point3T<double>& p, const Point3T<double>& s, double w, double& r2,
                  PassSums<double>& m) {
  p.x = p.x - s.x;
  p.y = p.y - s.y;
  p.z = p.z - s.z;
  const double ri = p.x * p.x + p.y * p.y + p.z * p.z;
  m.r2_sum = m.r2_sum + w * ri;
  if (ri > m.r2_max) m.r2_max = ri;
  m.sx = m.sx + w * p.x;
  m.sy = m.sy + w * p.y;
  m.sz = m.sz + w * p.z;
  r2 = ri;
}

#if AGGREGATE_VECTORS
// Two centres at a time, laid out as in the unweighted pass, each product
// with its centre's mass formed in its lane.
std::size_t weighted_vectors(std::span<Point3T<double>> points, const Point3T<double>& s,
                             double* r2, const double* masses, PassSums<double>& m) {
  // The sums in locals (stores to r2 might otherwise be taken to reach m).
  const Double2 shift_xy{s.x, s.y}, shift_zx{s.z, s.x};
  Double2 sums_xy{0.0, 0.0}, sums_z{0.0, 0.0};
  Double2 top{0.0, 0.0};
  double r2_sum = 0.0;
  const std::size_t n = points.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 2) {
    const auto [a0, b0, a1, b1, r] =
        shift_two(reinterpret_cast<char*>(points.data() + i), shift_xy, shift_zx, r2 + i);
    top = r > top ? r : top;
    const Double2 w = load_vector<Double2>(masses + i);
    const Double2 w0 = __builtin_shufflevector(w, w, 0, 0);
    const Double2 w1 = __builtin_shufflevector(w, w, 1, 1);
    sums_xy = sums_xy + a0 * w0;
    sums_z = sums_z + b0 * w0;
    sums_xy = sums_xy + a1 * w1;
    sums_z = sums_z + b1 * w1;
    const Double2 wr = w * r;
    r2_sum = r2_sum + wr[0];
    r2_sum = r2_sum + wr[1];
  }
  m.r2_sum = r2_sum;
  m.sx = sums_xy[0];
  m.sy = sums_xy[1];
  m.sz = sums_z[0];
  m.r2_max = largest_lane(top, m.r2_max, 2);
  return i;
}
#else
std::size_t weighted_vectors(std::span<Point3T<double>>, const Point3T<double>&, double*,
                             const double*, PassSums<double>&) {
  return 0;
}
#endif

}  // namespace

PassSums<double> shift_and_measure_weighted(std::span<Point3T<double>> points,
                                            const Point3T<double>& s, double* r2,
                                            const double* masses) {
  PassSums<double> m;
  std::size_t i = weighted_vectors(points, s, r2, masses, m);
  for (; i < points.size(); ++i) weighted_one(points[i], s, masses[i], r2[i], m);
  return m;
}

PassSums<double> shift_and_measure_weighted_each(std::span<Point3T<double>> points,
                                                 const Point3T<double>& s, double* r2,
                                                 const double* masses) {
  PassSums<double> m;
  for (std::size_t i = 0; i < points.size(); ++i) weighted_one(points[i], s, masses[i], r2[i], m);
  return m;
}

#define AGGREGATE_SHIFT_PASS(Real)                                                           \
  template PassSums<Real> shift_and_measure<Real>(std::span<Point3T<Real>>,                   \
                                                  const Point3T<Real>&, Real*);               \
  template PassSums<Real> shift_and_measure_each<Real>(std::span<Point3T<Real>>,              \
                                                       const Point3T<Real>&, Real*);
AGGREGATE_SHIFT_PASS(float)
AGGREGATE_SHIFT_PASS(double)
#undef AGGREGATE_SHIFT_PASS

}  // namespace aggregate::detail
