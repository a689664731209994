#pragma once

// The structure factor of the monomer centres by the Debye sum,
//
//   S(q) = (1/N^2) sum_i sum_j sin(q r_ij) / (q r_ij),
//
// the pair i = j included (its term is 1), so that S(0) = 1 and S tends to
// 1/N at large q. Lengths in monomer radii, q in inverse monomer radii.
// S is the orientation average of the centres' scattering alone: the
// scattered intensity of equal spheres is S(q) P(q a) with P the sphere's
// form factor below, in the single-scattering (first Born) approximation.
//
// Two ways to the same sum:
// - exact, every pair's own sin(x)/x: up to exact_pair_limit pairs;
// - beyond, a histogram of the pair distances in bins of width w, each bin
//   holding the moments U_n = sum u^n (n = 0..K) of its pairs' offsets
//   u = (r - r_b) / (w/2) in [-1, 1) from its centre r_b, and S evaluated
//   from the Taylor expansion of sin(qr)/(qr) about each r_b to order K.
//   Every derivative of sin(x)/x is at most 1/(n+1) in magnitude, so one
//   pair's remainder is at most e^(K+1) / ((K+1)! (K+2)) with e = q w / 2,
//   and |S_histogram - S| <= (1 - 1/N) times that, plus the rounding of the
//   moments (summed in each task as doubles, then added as integers in
//   units of 2^-bits, so that the total does not depend on the order of the
//   tasks). K (4 to 24) and w are derived from N, the aggregate's extent
//   and the largest q, for the least estimated cost that keeps the bound
//   below relative_error times S_floor = 1/(10 N); the relative
//   bound |dS| / S is checked at every q afterwards (and w refined when S
//   dips below that floor).
//
// Both are independent of the number of threads: the exact sum is taken
// pair by pair in a fixed order for each q; the histogram's moments are
// integers, whose sums do not depend on their order.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/line_fit.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

enum class SqMethod { automatic, exact, histogram };

inline constexpr int default_q_count = 200;

// Every pair's own term while there are at most this many pairs (91
// monomers): beyond, the histogram is quicker.
inline constexpr std::int64_t exact_pair_limit = std::int64_t{1} << 12;

struct SqOptions {
  SqMethod method = SqMethod::automatic;
  double relative_error = 1e-4;  // aimed-at bound of |dS| / S for the histogram
  int threads = 0;               // 0: every core
  int expected_q_count = default_q_count;  // the q values the histogram will be evaluated at
};

struct StructureFactor {
  std::vector<double> q, s;        // S(q); S(0) = 1
  SqMethod method = SqMethod::exact;  // the one used: exact or histogram
  double bin_width = NAN;          // of the histogram, in monomer radii
  int order = 0;                   // of its expansion
  std::int64_t bins = 0;
  double error_bound = 0;          // largest bound of |dS| / S over the q (0 for exact)
};

// The pair distances of a set of centres as the sum needs them: the list
// of every pair's distance (exact) or the histogram of moments for q up to
// q_max. Building it is the part of the cost that grows as N^2.
class PairDistances {
 public:
  // Throws std::invalid_argument for no centre, a centre that is not
  // finite, or a q_max that is not positive and finite. bin_width > 0
  // forces the histogram's bin width (otherwise derived as above).
  PairDistances(std::span<const Vec3> centres, double q_max, const SqOptions& options,
                double bin_width = 0);

  // S at each q (each in [0, q_max]; std::invalid_argument beyond).
  StructureFactor evaluate(std::span<const double> q, int threads) const;

  SqMethod method() const { return method_; }
  double bin_width() const { return width_; }
  int order() const { return order_; }
  std::int64_t size() const { return n_; }

 private:
  void choose_bins(double reach, const SqOptions& options, double bin_width);
  void build_histogram(std::span<const Vec3> centres, int threads);
  double histogram_sum(double q) const;
  double error_of(double q) const;  // bound of |dS|

  std::int64_t n_ = 0;
  double q_max_ = 0;
  SqMethod method_ = SqMethod::exact;
  std::vector<Vec3> centres_;  // exact: the centres, pairs taken as they come
  double width_ = NAN;         // histogram: bin width
  int order_ = 0;              // K
  std::int64_t bins_ = 0;
  std::int64_t tasks_ = 0;     // that summed the moments
  int bits_ = 0;               // moments rounded to 2^-bits in each task
  std::vector<double> moments_;  // U_n of bin b at [b * (K+1) + n]
};

// S at each q: the histogram is refined (at most twice) until its bound
// meets options.relative_error at every q.
StructureFactor structure_factor(std::span<const Vec3> centres, std::span<const double> q,
                                 const SqOptions& options = {});

// `count` values from lo to hi, equally spaced in log q (both ends
// included; one value is lo). std::invalid_argument unless 0 < lo < hi
// (lo <= hi for count 1), both finite, and count >= 1.
std::vector<double> log_grid(double lo, double hi, int count);

// The default grid: q Rg = 0.01 to q a = 10, 200 values (q_min = 0.01 for
// a single monomer, whose Rg is 0).
inline constexpr double default_qrg_min = 0.01;
inline constexpr double default_q_max = 10.0;
double default_q_min(double rg);

// The form factor of a homogeneous sphere, [3 (sin x - x cos x) / x^3]^2,
// x = q a; 1 at x = 0.
double sphere_form_factor(double x);

// sin(x) / x, 1 at x = 0.
double sinc(double x);

// Guinier's law, S = exp(-q^2 Rg^2 / 3) (1 + O(q^4)), over the points with
// q Rg_range <= qrg_max (Rg_range: the centres' own Rg, which chooses the
// range). `rg` comes from the line ln(S)/q^2 = -Rg^2/3 + c q^2 (the law
// with its first correction, whose intercept carries no bias from the
// curvature of ln S); `rg_straight` from the plain line ln S = b - q^2 Rg^2
// / 3, which returns less by the curvature over q Rg < 1 (0.1 to 1.5 % for
// cluster-cluster aggregates, 2.8 % for a straight chain).
struct GuinierFit {
  double rg = NAN, rg_low = NAN, rg_high = NAN;  // with the 95 % interval of the intercept
  double rg_straight = NAN;
  double q_min = NAN, q_max = NAN;               // the points fitted
  std::int64_t points = 0;
  bool valid = false;                            // at least 3 points and a negative intercept
};
GuinierFit guinier_fit(std::span<const double> q, std::span<const double> s, double rg_range,
                       double qrg_max = 1.0);

// The power law S ~ q^-Df of the intermediate regime: the line ln S =
// b - Df ln q over q_lo <= q <= q_hi.
struct PowerLawFit {
  double df = NAN, df_low = NAN, df_high = NAN;  // 95 % interval of the slope
  double q_lo = NAN, q_hi = NAN;                 // the range asked for
  std::int64_t points = 0;
  double r_squared = NAN;
  bool valid = false;
};
PowerLawFit power_law_fit(std::span<const double> q, std::span<const double> s, double q_lo,
                          double q_hi);

// The default range of that fit: from power_law_qrg_min / Rg to
// power_law_qa_max / a.
inline constexpr double power_law_qrg_min = 2.0;
inline constexpr double power_law_qa_max = 0.5;

}  // namespace aggregate::detail::analysis
