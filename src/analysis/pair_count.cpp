#include "analysis/pair_count.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace aggregate::detail::analysis {

namespace {

constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << 52) - 1;
const std::uint64_t sqrt2_mantissa = std::bit_cast<std::uint64_t>(std::sqrt(2.0)) & mantissa_mask;

}  // namespace

double radius2_of(int k) {
  const int e = (k % 2 == 0) ? k / 2 : (k - 1) / 2;
  return k % 2 == 0 ? std::ldexp(1.0, e) : std::ldexp(std::sqrt(2.0), e);
}

// d2 = 2^e * 1.f lies in [2^e, 2^e sqrt2) (interval 2e + 1) or in
// [2^e sqrt2, 2^(e+1)) (interval 2e + 2). Zero and subnormal distances give
// a very negative k; callers clamp.
int interval_of(double d2) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d2);
  const int e = static_cast<int>(bits >> 52) - 1023;
  return 2 * e + 1 + ((bits & mantissa_mask) >= sqrt2_mantissa ? 1 : 0);
}

std::vector<std::int32_t> reference_monomers(std::int64_t n) {
  std::int64_t m = n;
  if (n * (n - 1) / 2 > pair_budget) m = std::min(n, std::max<std::int64_t>(pair_budget / n, 1));
  std::vector<std::int32_t> refs(static_cast<std::size_t>(m));
  for (std::int64_t k = 0; k < m; ++k) refs[k] = static_cast<std::int32_t>(k * n / m);
  return refs;
}

PairCount count_pairs(std::span<const Vec3> centres, double reach) {
  PairCount out;
  const auto n = static_cast<std::int64_t>(centres.size());
  if (n < 2) return out;
  int last_k = first_k;
  while (radius2_of(last_k) <= reach * reach) ++last_k;
  const int bins = last_k - first_k + 1;
  // hits[b]: pairs whose interval is first_k + b (the first bin also takes
  // every closer pair, the last every farther one).
  std::vector<std::int64_t> hits(bins, 0);
  auto tally = [&](double d2) {
    const int k = std::clamp(interval_of(d2), first_k, last_k);
    ++hits[k - first_k];
  };
  double per_monomer;
  if (n * (n - 1) / 2 <= pair_budget) {
    for (std::int64_t i = 0; i < n; ++i)
      for (std::int64_t j = i + 1; j < n; ++j) tally(distance2(centres[i], centres[j]));
    per_monomer = 2.0 / static_cast<double>(n);
    out.references = n;
  } else {
    const std::vector<std::int32_t> refs = reference_monomers(n);
    for (const std::int32_t i : refs)
      for (std::int64_t j = 0; j < n; ++j)
        if (j != i) tally(distance2(centres[i], centres[j]));
    per_monomer = 1.0 / static_cast<double>(refs.size());
    out.references = static_cast<std::int64_t>(refs.size());
  }
  std::int64_t cumulative = 0;
  for (int b = 0; b < bins; ++b) {
    cumulative += hits[b];
    out.r.push_back(std::sqrt(radius2_of(first_k + b)));
    out.count.push_back(1 + static_cast<double>(cumulative) * per_monomer);
  }
  return out;
}

}  // namespace aggregate::detail::analysis
