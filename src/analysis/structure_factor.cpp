#include "analysis/structure_factor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "analysis/parallel.h"

namespace aggregate::detail::analysis {

namespace {

// The orders of the histogram's expansion, the room its moments may take
// per thread (doubles and integers), and the monomers of a block of the
// tiles in which the pairs are taken.
constexpr int orders[] = {4, 6, 8, 12, 16, 20, 24};
constexpr int max_order = 24;
constexpr double histogram_bytes = 16.0 * 1024 * 1024;
constexpr std::int64_t block = 256;

// Estimated cost, in nanoseconds, of one pair's moments and of one bin's
// term at one q, for an expansion of that order (measured on this code).
double pair_cost(int order) { return 1.5 + 0.6 * (order + 1); }
double bin_cost(int order) { return 10 + 4.0 * (order + 1); }

// g^(n)(x), n = 0..order, of g(x) = sin(x)/x, given s = sin x and c = cos
// x: g^(n) = Re(i^n J_n) with J_n(x) = integral_0^1 t^n e^(ixt) dt, from
// ix J_n = e^(ix) - n J_(n-1). Taken upward, the recurrence multiplies
// errors by n/x each step, downward by x/n: so it runs upward while n <= x
// (from J_0 = (e^(ix) - 1)/(ix), for x >= 1 only, where 1 - cos x loses
// nothing), and downward for the rest, from an order so far above the
// highest wanted that the error of its start, e^(ix) / (n + 1 - ix), has
// shrunk below 1e-17.
constexpr int reciprocal_count = 1024;
const std::array<double, reciprocal_count> reciprocal = [] {
  std::array<double, reciprocal_count> r{};
  for (int n = 1; n < reciprocal_count; ++n) r[n] = 1.0 / n;
  return r;
}();

void sinc_derivatives(double x, double s, double c, int order, double* g) {
  double jr[max_order + 1], ji[max_order + 1];
  const int top = x >= 1 ? std::min(order, static_cast<int>(x)) : -1;
  if (top >= 0) {
    const double inv = 1 / x;
    jr[0] = s * inv, ji[0] = (1 - c) * inv;
    for (int n = 1; n <= top; ++n) {
      const double wr = c - n * jr[n - 1], wi = s - n * ji[n - 1];
      jr[n] = wi * inv, ji[n] = -wr * inv;
    }
  }
  if (top < order) {
    int start = order + 1;
    for (double damping = x * reciprocal[start]; damping > 1e-17 && start < reciprocal_count - 1;
         damping *= x * reciprocal[start])
      ++start;
    const double d = (start + 1.0) * (start + 1.0) + x * x;
    double ar = (c * (start + 1.0) - s * x) / d, ai = (s * (start + 1.0) + c * x) / d;
    for (int n = start;; --n) {
      if (n <= order) jr[n] = ar, ji[n] = ai;
      if (n - 1 <= top) break;
      const double nr = (c + x * ai) * reciprocal[n], ni = (s - x * ar) * reciprocal[n];  // J_(n-1)
      ar = nr, ai = ni;
    }
  }
  for (int n = 0; n <= order; ++n) {
    const int r = n % 4;
    g[n] = r == 0 ? jr[n] : r == 1 ? -ji[n] : r == 2 ? -jr[n] : ji[n];
  }
}

// e^(K+1) / ((K+1)! (K+2)): the bound of one pair's remainder.
double remainder_bound(double e, int order) {
  double r = 1;
  for (int n = 1; n <= order + 1; ++n) r *= e / n;
  return r / (order + 2);
}

// The largest e = q w / 2 whose remainder bound is at most target.
double largest_step(double target, int order) {
  double f = order + 2.0;
  for (int n = 2; n <= order + 1; ++n) f *= n;
  return std::pow(target * f, 1.0 / (order + 1));
}

// Adds every pair (i, j) with i in [i0, i1), j in [j0, j1) and i < j to
// the moments in `sums` (bins side by side, order + 1 each); widens [low,
// high] to the bins touched.
template <int order>
void add_tile(const std::vector<Vec3>& c, std::int64_t i0, std::int64_t i1, std::int64_t j0,
              std::int64_t j1, double inv_half_width, double* sums, std::int64_t& low,
              std::int64_t& high) {
  for (std::int64_t i = i0; i < i1; ++i) {
    const Vec3 ci = c[i];
    for (std::int64_t j = std::max(j0, i + 1); j < j1; ++j) {
      const double t = std::sqrt(distance2(ci, c[j])) * inv_half_width;
      const auto b = static_cast<std::int64_t>(t * 0.5);
      const double u = t - static_cast<double>(2 * b + 1);
      // The powers of u by halves (u^k = u^(k/2) u^(k - k/2)), a short chain.
      double p[order + 1];
      p[0] = 1, p[1] = u;
      for (int k = 2; k <= order; ++k) p[k] = p[k / 2] * p[k - k / 2];
      double* m = sums + b * (order + 1);
      for (int k = 0; k <= order; ++k) m[k] += p[k];
      low = std::min(low, b), high = std::max(high, b);
    }
  }
}

using AddTile = void (*)(const std::vector<Vec3>&, std::int64_t, std::int64_t, std::int64_t,
                         std::int64_t, double, double*, std::int64_t&, std::int64_t&);

AddTile add_tile_of(int order) {
  switch (order) {
    case 4: return add_tile<4>;
    case 6: return add_tile<6>;
    case 8: return add_tile<8>;
    case 12: return add_tile<12>;
    case 16: return add_tile<16>;
    case 20: return add_tile<20>;
    default: return add_tile<24>;
  }
}

void check_q(double q, double q_max) {
  if (!(q >= 0) || !(q <= q_max))
    throw std::invalid_argument("q = " + std::to_string(q) + " lies outside [0, " +
                                std::to_string(q_max) + "] of these pair distances");
}

// The centres in an order that keeps neighbours in space near each other
// in the list (the Morton order of cells a monomer diameter wide), so that
// the pairs of one row fill neighbouring bins.
std::vector<Vec3> in_space_order(std::span<const Vec3> centres) {
  Vec3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
           std::numeric_limits<double>::infinity()};
  for (const Vec3& c : centres)
    low = {std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
  auto spread = [](std::uint64_t v) {  // 21 bits to every third of 63
    v &= 0x1FFFFF;
    v = (v | v << 32) & 0x1F00000000FFFFull;
    v = (v | v << 16) & 0x1F0000FF0000FFull;
    v = (v | v << 8) & 0x100F00F00F00F00Full;
    v = (v | v << 4) & 0x10C30C30C30C30C3ull;
    v = (v | v << 2) & 0x1249249249249249ull;
    return v;
  };
  auto cell = [](double v) {
    return static_cast<std::uint64_t>(std::min(v / 2, static_cast<double>(0x1FFFFF)));
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed(centres.size());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const Vec3& c = centres[i];
    keyed[i] = {spread(cell(c.x - low.x)) | spread(cell(c.y - low.y)) << 1 |
                    spread(cell(c.z - low.z)) << 2,
                i};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<Vec3> out(centres.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = centres[keyed[i].second];
  return out;
}

double largest_pair_distance_bound(std::span<const Vec3> centres) {
  Vec3 c;
  for (const Vec3& p : centres) c.x += p.x, c.y += p.y, c.z += p.z;
  const double n = static_cast<double>(centres.size());
  c = {c.x / n, c.y / n, c.z / n};
  double far2 = 0;
  for (const Vec3& p : centres) far2 = std::max(far2, distance2(p, c));
  return 2 * std::sqrt(far2) * (1 + 1e-9);
}

}  // namespace

double sinc(double x) {
  if (std::fabs(x) < 1e-4) return 1 - x * x / 6;
  return std::sin(x) / x;
}

double sphere_form_factor(double x) {
  if (std::fabs(x) < 1e-2) {
    const double y = x * x;  // 3 (sin x - x cos x) / x^3 = 1 - y/10 + y^2/280 - ...
    const double f = 1 - y / 10 + y * y / 280 - y * y * y / 15120;
    return f * f;
  }
  const double f = 3 * (std::sin(x) - x * std::cos(x)) / (x * x * x);
  return f * f;
}

PairDistances::PairDistances(std::span<const Vec3> centres, double q_max, const SqOptions& options,
                             double bin_width)
    : n_(static_cast<std::int64_t>(centres.size())), q_max_(q_max) {
  if (centres.empty()) throw std::invalid_argument("no monomer");
  for (const Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  if (!(q_max > 0) || !std::isfinite(q_max))
    throw std::invalid_argument("the largest q must be a positive finite number");
  if (!(options.relative_error > 0) || !std::isfinite(options.relative_error))
    throw std::invalid_argument("the relative error must be a positive finite number");
  const std::int64_t pairs = n_ * (n_ - 1) / 2;
  method_ = options.method;
  if (method_ == SqMethod::automatic)
    method_ = pairs <= exact_pair_limit ? SqMethod::exact : SqMethod::histogram;
  if (method_ == SqMethod::exact || n_ == 1) {
    method_ = SqMethod::exact;
    centres_.assign(centres.begin(), centres.end());
    return;
  }
  choose_bins(largest_pair_distance_bound(centres), options, bin_width);
  tasks_ = (n_ + block - 1) / block;
  bits_ = std::min(40, 61 - static_cast<int>(std::bit_width(static_cast<std::uint64_t>(pairs))));
  build_histogram(centres, options.threads);
}

// The order, and the width it allows, of the least estimated cost (pairs
// and evaluations at options.expected_q_count values) among those whose
// moments fit the room of one thread. A forced width takes the lowest
// order whose bound meets the target with it.
void PairDistances::choose_bins(double reach, const SqOptions& options, double bin_width) {
  const double n = static_cast<double>(n_);
  // (1 - 1/N) times the remainder <= relative_error S_floor / 2, S_floor = 1/(10 N):
  // the other half of the budget is the moments' rounding, far smaller.
  const double target = options.relative_error / (10 * n) / 2 * n / (n - 1);
  double best = std::numeric_limits<double>::infinity();
  for (const int k : orders) {
    const double w = bin_width > 0 ? bin_width : 2 * largest_step(target, k) / q_max_;
    const double bins = std::floor(reach / w) + 2;
    const bool fits = bin_width > 0 ? remainder_bound(q_max_ * w / 2, k) <= target
                                    : bins * (k + 1) * 16 <= histogram_bytes;
    const double cost = 0.5 * n * (n - 1) * pair_cost(k) +
                        bins * std::max(options.expected_q_count, 1) * bin_cost(k);
    if ((fits && cost < best) || (k == max_order && std::isinf(best))) {
      best = fits ? cost : best;
      order_ = k, width_ = w, bins_ = static_cast<std::int64_t>(bins);
      if (bin_width > 0 && fits) return;
    }
  }
}

// The pairs in tiles of two blocks of `block` monomers each, neighbours in
// space (in_space_order): the distances of one tile span a short range, so
// the bins it fills stay in the cache. A task is a block with every block
// after it; each task's moments are summed as doubles in its own order and
// then added, as integers, to those of the thread that ran it.
void PairDistances::build_histogram(std::span<const Vec3> centres, int threads) {
  if (bins_ > (std::int64_t{1} << 28) / (order_ + 1))
    throw std::invalid_argument("the pair-distance histogram would need too many bins");
  const std::vector<Vec3> sorted = in_space_order(centres);
  const int workers = workers_for(tasks_, threads);
  const auto size = static_cast<std::size_t>(bins_ * (order_ + 1));
  std::vector<std::vector<double>> task_sums(static_cast<std::size_t>(workers));
  std::vector<std::vector<std::int64_t>> sums(static_cast<std::size_t>(workers));
  const double scale = std::ldexp(1.0, bits_), inv_half_width = 2 / width_;
  const AddTile add = add_tile_of(order_);
  run_tasks(tasks_, threads, [&](std::int64_t task, int worker) {
    std::vector<double>& t = task_sums[worker];
    std::vector<std::int64_t>& h = sums[worker];
    if (h.empty()) t.assign(size, 0.0), h.assign(size, 0);
    std::int64_t low = bins_, high = -1;
    const std::int64_t i0 = task * block, i1 = std::min(n_, i0 + block);
    for (std::int64_t j0 = i0; j0 < n_; j0 += block)
      add(sorted, i0, i1, j0, std::min(n_, j0 + block), inv_half_width, t.data(), low, high);
    for (auto k = static_cast<std::size_t>(std::max<std::int64_t>(low, 0) * (order_ + 1));
         k < static_cast<std::size_t>((high + 1) * (order_ + 1)); ++k) {
      const double v = t[k] * scale;
      h[k] += static_cast<std::int64_t>(v + (v < 0 ? -0.5 : 0.5));
      t[k] = 0;
    }
  });
  std::vector<std::int64_t> total(size, 0);
  for (const auto& h : sums)
    if (!h.empty())
      for (std::size_t k = 0; k < size; ++k) total[k] += h[k];
  while (bins_ > 1 && total[static_cast<std::size_t>((bins_ - 1) * (order_ + 1))] == 0) --bins_;
  moments_.resize(static_cast<std::size_t>(bins_ * (order_ + 1)));
  for (std::size_t k = 0; k < moments_.size(); ++k)
    moments_[k] = static_cast<double>(total[k]) / scale;
}

// The sum over pairs of sin(q r)/(q r) from the moments, bin by bin in
// order; sin and cos of q r_b advance by rotation through q w from bin to
// bin, taken afresh every 64 bins.
double PairDistances::histogram_sum(double q) const {
  const double e = q * width_ / 2;
  double coefficient[max_order + 1], g[max_order + 1];
  coefficient[0] = 1;
  for (int k = 1; k <= order_; ++k) coefficient[k] = coefficient[k - 1] * e / k;
  const double step_s = std::sin(2 * e), step_c = std::cos(2 * e);
  double s = 0, c = 1, total = 0;
  for (std::int64_t b = 0; b < bins_; ++b) {
    const double x = q * (static_cast<double>(b) + 0.5) * width_;
    if (b % 64 == 0) {
      s = std::sin(x), c = std::cos(x);
    } else {
      const double s1 = s * step_c + c * step_s;
      c = c * step_c - s * step_s;
      s = s1;
    }
    const double* m = &moments_[static_cast<std::size_t>(b * (order_ + 1))];
    if (m[0] == 0) continue;
    sinc_derivatives(x, s, c, order_, g);
    double bin = 0;
    for (int k = 0; k <= order_; ++k) bin += m[k] * coefficient[k] * g[k];
    total += bin;
  }
  return total;
}

// The remainder of every pair, and the rounding of each task's moments to
// 2^-bits (at most half of that per task, bin and moment, each moment's
// term at most e^n / (n! (n+1))).
double PairDistances::error_of(double q) const {
  if (method_ == SqMethod::exact) return 0;
  const double e = q * width_ / 2, n = static_cast<double>(n_);
  double terms = 0, power = 1;
  for (int k = 1; k <= order_; ++k) terms += (power *= e / k) / (k + 1);
  const double rounding = 2 / (n * n) * static_cast<double>(bins_) *
                          static_cast<double>(tasks_) * std::ldexp(0.5, -bits_) * terms;
  return (1 - 1 / n) * remainder_bound(e, order_) + rounding;
}

StructureFactor PairDistances::evaluate(std::span<const double> q, int threads) const {
  for (const double v : q) check_q(v, q_max_);
  StructureFactor out;
  out.q.assign(q.begin(), q.end());
  out.s.assign(q.size(), 1.0);
  out.method = method_;
  out.bin_width = width_;
  out.order = order_;
  out.bins = bins_;
  const double n = static_cast<double>(n_);
  run_tasks(static_cast<std::int64_t>(q.size()), threads, [&](std::int64_t k, int) {
    double pair_sum = 0;
    if (method_ == SqMethod::histogram) {
      pair_sum = histogram_sum(q[k]);
    } else {
      const std::vector<Vec3>& c = centres_;
      for (std::int64_t i = 0; i < n_; ++i)
        for (std::int64_t j = i + 1; j < n_; ++j)
          pair_sum += sinc(q[k] * std::sqrt(distance2(c[i], c[j])));
    }
    out.s[k] = (n + 2 * pair_sum) / (n * n);
  });
  for (std::size_t k = 0; k < q.size(); ++k) {
    const double e = error_of(q[k]);
    const double relative = out.s[k] > e ? e / (out.s[k] - e) : std::numeric_limits<double>::infinity();
    out.error_bound = std::max(out.error_bound, relative);
  }
  return out;
}

StructureFactor structure_factor(std::span<const Vec3> centres, std::span<const double> q,
                                 const SqOptions& options) {
  double q_max = 0;
  for (const double v : q) {
    if (!(v >= 0) || !std::isfinite(v))
      throw std::invalid_argument("every q must be a finite number, not negative");
    q_max = std::max(q_max, v);
  }
  if (q_max == 0) q_max = 1;
  PairDistances pairs(centres, q_max, options);
  StructureFactor s = pairs.evaluate(q, options.threads);
  for (int refinement = 0; refinement < 2 && s.error_bound > options.relative_error; ++refinement) {
    const double shrink = std::isfinite(s.error_bound)
                              ? 0.9 * std::pow(options.relative_error / s.error_bound, 0.2)
                              : 0.25;
    pairs = PairDistances(centres, q_max, options, pairs.bin_width() * shrink);
    s = pairs.evaluate(q, options.threads);
  }
  return s;
}

std::vector<double> log_grid(double lo, double hi, int count) {
  if (count < 1 || !(lo > 0) || !std::isfinite(hi) || !(count == 1 ? lo <= hi : lo < hi))
    throw std::invalid_argument("a q range needs 0 < q_min < q_max, both finite, and at least one value");
  std::vector<double> q(static_cast<std::size_t>(count), lo);
  if (count == 1) return q;
  const double a = std::log(lo), step = (std::log(hi) - a) / (count - 1);
  for (int k = 1; k < count - 1; ++k) q[k] = std::exp(a + step * k);
  q.back() = hi;
  return q;
}

double default_q_min(double rg) { return rg > 0 ? default_qrg_min / rg : default_qrg_min; }

GuinierFit guinier_fit(std::span<const double> q, std::span<const double> s, double rg_range,
                       double qrg_max) {
  GuinierFit g;
  std::vector<double> x, y_corrected, y_straight;
  for (std::size_t k = 0; k < std::min(q.size(), s.size()); ++k) {
    if (!(q[k] > 0) || !(s[k] > 0) || !(q[k] * rg_range <= qrg_max)) continue;
    const double q2 = q[k] * q[k];
    x.push_back(q2);
    y_corrected.push_back(std::log(s[k]) / q2);
    y_straight.push_back(std::log(s[k]));
    g.q_min = std::isnan(g.q_min) ? q[k] : std::min(g.q_min, q[k]);
    g.q_max = std::isnan(g.q_max) ? q[k] : std::max(g.q_max, q[k]);
  }
  g.points = static_cast<std::int64_t>(x.size());
  const LineFit corrected = fit_line(x, y_corrected), straight = fit_line(x, y_straight);
  if (straight.valid && straight.slope < 0) g.rg_straight = std::sqrt(-3 * straight.slope);
  if (!corrected.valid || !(corrected.intercept < 0)) return g;
  g.rg = std::sqrt(-3 * corrected.intercept);
  // The interval of the intercept, as an interval of Rg (wider side first).
  g.rg_low = std::sqrt(std::max(0.0, -3 * corrected.intercept_high()));
  g.rg_high = std::sqrt(-3 * corrected.intercept_low());
  g.valid = true;
  return g;
}

PowerLawFit power_law_fit(std::span<const double> q, std::span<const double> s, double q_lo,
                          double q_hi) {
  PowerLawFit p;
  p.q_lo = q_lo, p.q_hi = q_hi;
  std::vector<double> x, y;
  for (std::size_t k = 0; k < std::min(q.size(), s.size()); ++k)
    if (q[k] >= q_lo && q[k] <= q_hi && q[k] > 0 && s[k] > 0) {
      x.push_back(std::log(q[k]));
      y.push_back(std::log(s[k]));
    }
  p.points = static_cast<std::int64_t>(x.size());
  const LineFit f = fit_line(x, y);
  if (!f.valid) return p;
  p.df = -f.slope;
  p.df_low = -f.slope_high();
  p.df_high = -f.slope_low();
  p.r_squared = f.r_squared;
  p.valid = true;
  return p;
}

}  // namespace aggregate::detail::analysis
