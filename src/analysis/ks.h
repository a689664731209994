#pragma once

// The Kolmogorov-Smirnov statistic of a sample against a distribution
// function, and the sampling distribution that judges it.
//
// D = sup_x |F_n(x) - F(x)|, F_n the sample's empirical distribution
// function. F may have jumps (a distribution of a list of values): it is
// given with its left limits F(x-) = P(X < x), and D is taken exactly over
// every x, ties of the sample included. For a continuous F, sqrt(n) D
// follows Kolmogorov's distribution as n grows, whatever F is; for an F
// with jumps the statistic is stochastically smaller, so the same bound is
// conservative.

#include <cstdint>
#include <functional>
#include <span>

namespace aggregate::detail::analysis {

// at(x) = F(x), below(x) = F(x-).
double ks_statistic(std::span<const double> sample, const std::function<double(double)>& at,
                    const std::function<double(double)>& below);
// The same for a continuous F.
double ks_statistic(std::span<const double> sample, const std::function<double(double)>& cdf);

// Kolmogorov's Q(lambda) = P(sqrt(n) D > lambda) as n grows:
// 2 sum_k (-1)^(k-1) exp(-2 k^2 lambda^2), for small lambda through the
// theta-function form 1 - sqrt(2 pi) / lambda sum_k exp(-(2k-1)^2 pi^2 / (8 lambda^2)).
double kolmogorov_q(double lambda);

// P(D > d) for a sample of n, by Q with Stephens' (1970) correction
// lambda = (sqrt(n) + 0.12 + 0.11 / sqrt(n)) d, good to about 1 % for n >= 5.
double ks_p_value(std::int64_t n, double d);

// The d with ks_p_value(n, d) = alpha (0 < alpha < 1): the bound that a
// sample from F exceeds with probability alpha.
double ks_bound(std::int64_t n, double alpha);

}  // namespace aggregate::detail::analysis
