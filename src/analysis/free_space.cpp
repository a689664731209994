#include "analysis/free_space.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/parallel.h"

namespace aggregate::detail::analysis {

namespace {

constexpr int largest_side = 192;
// Larger than any squared distance of the grid (3 x 192^2 cells), small
// enough that sums with squares of indices stay exact.
constexpr double far_away = 1e9;

// The squared distance transform of one line of n samples f (0 occupied,
// far_away free), in place: d[q] = min_p (q - p)^2 + f[p], by the lower
// envelope of the parabolas rooted at the samples.
void line_transform(float* f, std::ptrdiff_t stride, int n, std::vector<double>& in,
                    std::vector<int>& v, std::vector<double>& z) {
  in.resize(n), v.resize(n), z.resize(n + 1);
  for (int q = 0; q < n; ++q) in[q] = f[q * stride];
  auto meet = [&](int q, int p) {  // where the parabolas rooted at q and p cross
    return ((in[q] + 1.0 * q * q) - (in[p] + 1.0 * p * p)) / (2.0 * q - 2.0 * p);
  };
  int k = 0;
  v[0] = 0, z[0] = -std::numeric_limits<double>::infinity(), z[1] = std::numeric_limits<double>::infinity();
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);  // z[0] = -inf ends it
    ++k;
    v[k] = q, z[k] = s, z[k + 1] = std::numeric_limits<double>::infinity();
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    const double d = q - v[k];
    f[q * stride] = static_cast<float>(std::min(far_away, d * d + in[v[k]]));
  }
}

}  // namespace

FreeSpaceGrid::FreeSpaceGrid(const Spheres& s, const Vec3& centre, double half_width, int threads) {
  double r_max = 0;
  for (std::size_t i = 0; i < s.size(); ++i) r_max = std::max(r_max, s.radius(i));
  n_ = std::clamp(static_cast<int>(std::ceil(2 * half_width / r_max)), 1, largest_side);
  h_ = 2 * half_width / n_;
  low_ = {centre.x - half_width, centre.y - half_width, centre.z - half_width};
  std::vector<float> f(static_cast<std::size_t>(n_) * n_ * n_, static_cast<float>(far_away));
  mark(s, f);
  transform(f, threads);
  bound_.resize(f.size());
  const double half_diagonal = h_ * std::sqrt(3.0) / 2;
  for (std::size_t c = 0; c < f.size(); ++c) {
    const double b = std::sqrt(static_cast<double>(f[c])) * h_ - half_diagonal;
    // Rounded down to a float, so that the bound stays a bound.
    auto v = static_cast<float>(std::max(0.0, b));
    if (static_cast<double>(v) > b) v = std::max(0.0f, std::nextafter(v, 0.0f));
    bound_[c] = v;
  }
}

void FreeSpaceGrid::mark(const Spheres& s, std::vector<float>& f) const {
  auto cell = [&](double v, double lo) {
    return std::clamp(static_cast<int>(std::floor((v - lo) / h_)), 0, n_ - 1);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const Vec3& c = s.centres[i];
    const double r = s.radius(i);
    const int x0 = cell(c.x - r, low_.x), x1 = cell(c.x + r, low_.x);
    const int y0 = cell(c.y - r, low_.y), y1 = cell(c.y + r, low_.y);
    const int z0 = cell(c.z - r, low_.z), z1 = cell(c.z + r, low_.z);
    for (int z = z0; z <= z1; ++z)
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) f[(static_cast<std::size_t>(z) * n_ + y) * n_ + x] = 0;
  }
}

// Along x, then y, then z: each line on its own, so the lines of a pass
// are tasks, and the passes follow one another.
void FreeSpaceGrid::transform(std::vector<float>& f, int threads) const {
  const std::ptrdiff_t n = n_;
  const std::ptrdiff_t strides[3] = {1, n, n * n};
  for (int axis = 0; axis < 3; ++axis) {
    const std::ptrdiff_t a = strides[(axis + 1) % 3], b = strides[(axis + 2) % 3];
    run_tasks(n, threads, [&](std::int64_t j, int) {
      std::vector<double> in, z;
      std::vector<int> v;
      for (std::ptrdiff_t i = 0; i < n; ++i)
        line_transform(f.data() + j * b + i * a, strides[axis], n_, in, v, z);
    });
  }
}

double FreeSpaceGrid::bound(const Vec3& x) const {
  const double fx = (x.x - low_.x) / h_, fy = (x.y - low_.y) / h_, fz = (x.z - low_.z) / h_;
  if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < n_ && fy < n_ && fz < n_)) return 0;
  const auto i = static_cast<std::size_t>(fx), j = static_cast<std::size_t>(fy), k = static_cast<std::size_t>(fz);
  // Less the distance from x to its cell's centre.
  const double dx = fx - static_cast<double>(i) - 0.5, dy = fy - static_cast<double>(j) - 0.5,
               dz = fz - static_cast<double>(k) - 0.5;
  return bound_[(k * n_ + j) * n_ + i] - h_ * std::sqrt(dx * dx + dy * dy + dz * dz) * (1 + 1e-12);
}

}  // namespace aggregate::detail::analysis
