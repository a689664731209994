#include "radii/distribution.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

namespace aggregate::detail::radii {

namespace {

std::string number_text(double v) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  return std::string(digits, end);
}

// The standard normal distribution function.
double phi_cdf(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

double phi_density(double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi); }

// Composite Simpson's rule of f over [a, b] in n (even) intervals.
template <class F>
double simpson(const F& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4.0 : 2.0) * f(a + k * h);
  return sum * h / 3.0;
}

// exp(E[ln a]) of the normal distribution (mean, sd > 0) conditioned on
// a > 0. Where the truncation lies beyond 40 standard deviations, ln a is
// integrated against the normal density in z = (a - mean) / sd, smooth
// there; otherwise in t = ln a, where the density of t vanishes like e^t
// towards -infinity and the integrand is smooth.
double truncated_normal_geometric_mean(double mean, double sd) {
  double moment = 0.0, total = 1.0;
  if (mean - 40.0 * sd > 0.0) {
    moment = simpson([&](double z) { return std::log(mean + sd * z) * phi_density(z); }, -40.0,
                     40.0, 8000);
    total = simpson([&](double z) { return phi_density(z); }, -40.0, 40.0, 8000);
  } else {
    const auto density = [&](double t) {
      const double a = std::exp(t);
      return phi_density((a - mean) / sd) * a / sd;
    };
    const double hi = std::log(mean + 40.0 * sd), lo = hi - 50.0;
    moment = simpson([&](double t) { return t * density(t); }, lo, hi, 20000);
    total = simpson(density, lo, hi, 20000);
  }
  return std::exp(moment / total);
}

// exp of the mean logarithm, or the value itself when every value is the
// same (so that such a list gives radii of exactly 1).
double geometric_mean(std::span<const double> v) {
  if (std::all_of(v.begin(), v.end(), [&](double x) { return x == v[0]; })) return v[0];
  double s = 0.0;
  for (const double x : v) s += std::log(x);
  return std::exp(s / static_cast<double>(v.size()));
}

// The radii's own generator: SplitMix64 (Steele, Lea and Flood 2014),
// 64-bit integers that every platform computes alike, from a state set by
// the seed's magnitude.
class RadiusStream {
 public:
  explicit RadiusStream(std::int32_t seed)
      : state_(0x6A09E667F3BCC909ull ^ static_cast<std::uint64_t>(std::abs(std::int64_t{seed}))) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1): the 53 high bits, centred in their interval.
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1p-53; }
  // Standard normal from two uniforms (Box and Muller 1958, the cosine).
  double normal() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  }

 private:
  std::uint64_t state_;
};

}  // namespace

Made Distribution::lognormal(double sigma_g) {
  if (!(std::isfinite(sigma_g) && sigma_g >= 1.0)) {
    return {std::nullopt, "lognormal radii: sigma_g = " + number_text(sigma_g) +
                              ": the geometric standard deviation must be a finite number >= 1"};
  }
  Distribution d;
  d.shape_ = Shape::lognormal;
  d.sigma_g_ = sigma_g;
  return {d, {}};
}

Made Distribution::normal(double mean, double sd) {
  if (!(std::isfinite(mean) && mean > 0.0)) {
    return {std::nullopt, "normal radii: mean = " + number_text(mean) +
                              ": the mean radius must be a positive finite number"};
  }
  if (!(std::isfinite(sd) && sd >= 0.0)) {
    return {std::nullopt, "normal radii: sd = " + number_text(sd) +
                              ": the standard deviation must be a finite number >= 0"};
  }
  Distribution d;
  d.shape_ = Shape::normal;
  d.mean_ = mean;
  d.sd_ = sd;
  d.unit_ = sd == 0.0 ? mean : truncated_normal_geometric_mean(mean, sd);
  return {d, {}};
}

Made Distribution::list(std::vector<double> values, std::string source) {
  if (values.empty()) return {std::nullopt, "radii list " + source + ": holds no radius"};
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!(std::isfinite(values[k]) && values[k] > 0.0)) {
      return {std::nullopt, "radii list " + source + ": radius " + std::to_string(k + 1) +
                                " is " + number_text(values[k]) +
                                ": every radius must be a positive finite number"};
    }
  }
  Distribution d;
  d.shape_ = Shape::list;
  d.unit_ = geometric_mean(values);
  for (const double v : values) d.sorted_.push_back(v / d.unit_);
  std::sort(d.sorted_.begin(), d.sorted_.end());
  d.values_ = std::move(values);
  d.source_ = std::move(source);
  return {d, {}};
}

double Distribution::cdf(double x) const {
  switch (shape_) {
    case Shape::lognormal:
      if (sigma_g_ == 1.0) return x >= 1.0 ? 1.0 : 0.0;
      return x > 0.0 ? phi_cdf(std::log(x) / std::log(sigma_g_)) : 0.0;
    case Shape::normal: {
      if (sd_ == 0.0) return x >= 1.0 ? 1.0 : 0.0;
      if (!(x > 0.0)) return 0.0;
      const double below_zero = phi_cdf(-mean_ / sd_);
      return (phi_cdf((x * unit_ - mean_) / sd_) - below_zero) / (1.0 - below_zero);
    }
    case Shape::list:
      return static_cast<double>(std::upper_bound(sorted_.begin(), sorted_.end(), x) -
                                 sorted_.begin()) /
             static_cast<double>(sorted_.size());
  }
  return 0.0;
}

double Distribution::cdf_below(double x) const {
  switch (shape_) {
    case Shape::lognormal:
      if (sigma_g_ == 1.0) return x > 1.0 ? 1.0 : 0.0;
      return cdf(x);
    case Shape::normal:
      if (sd_ == 0.0) return x > 1.0 ? 1.0 : 0.0;
      return cdf(x);
    case Shape::list:
      return static_cast<double>(std::lower_bound(sorted_.begin(), sorted_.end(), x) -
                                 sorted_.begin()) /
             static_cast<double>(sorted_.size());
  }
  return 0.0;
}

std::string Distribution::name() const {
  switch (shape_) {
    case Shape::lognormal: return "lognormal:" + number_text(sigma_g_);
    case Shape::normal: return "normal:" + number_text(mean_) + "," + number_text(sd_);
    case Shape::list: return "list:" + source_;
  }
  return {};
}

void draw_radii(const Distribution& d, std::int32_t seed, std::span<double> out) {
  RadiusStream stream(seed);
  const double unit = d.unit();
  switch (d.shape()) {
    case Shape::lognormal: {
      const double log_sigma = std::log(d.sigma_g());
      for (double& a : out) a = std::exp(log_sigma * stream.normal());
      return;
    }
    case Shape::normal:
      for (double& a : out) {
        double x = 0.0;
        do {
          x = d.mean() + d.sd() * stream.normal();
        } while (!(x > 0.0));
        a = x / unit;
      }
      return;
    case Shape::list: {
      const std::span<const double> v = d.values();
      const double n = static_cast<double>(v.size());
      for (double& a : out) {
        const auto k = std::min(v.size() - 1, static_cast<std::size_t>(stream.uniform() * n));
        a = v[k] / unit;
      }
      return;
    }
  }
}

}  // namespace aggregate::detail::radii
