// Distributions of monomer radii: their draws against their distribution
// functions by the Kolmogorov-Smirnov statistic (within its sampling
// bound, and beyond it for a distribution that is not the one drawn), the
// statistic itself on cases with a known value, the unit a_g, the stream's
// reproducibility, the descriptions and list files, and every refusal.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregation/unjoined.h"
#include "analysis/ks.h"
#include "radii/distribution.h"
#include "radii/radii_text.h"

using namespace aggregate::detail;

namespace {

radii::Distribution made(const radii::Made& m) {
  EXPECT_TRUE(m.distribution.has_value()) << m.error;
  return *m.distribution;
}

std::vector<double> drawn(const radii::Distribution& d, std::int32_t seed, std::size_t n) {
  std::vector<double> r(n);
  radii::draw_radii(d, seed, r);
  return r;
}

double ks_against(const std::vector<double>& sample, const radii::Distribution& d) {
  return analysis::ks_statistic(
      sample, [&](double x) { return d.cdf(x); }, [&](double x) { return d.cdf_below(x); });
}

// The statistic on samples whose value is known by hand.
TEST(KolmogorovSmirnov, StatisticOfKnownSamples) {
  const auto uniform = [](double x) { return std::clamp(x, 0.0, 1.0); };
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{0.5}, uniform), 0.5);
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{0.25, 0.75}, uniform), 0.25);
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{0.1, 0.2, 0.3}, uniform), 0.7);
  // A distribution with jumps: half its mass at 1 and half at 2. Ties of
  // the sample count together.
  const auto at = [](double x) { return x < 1.0 ? 0.0 : x < 2.0 ? 0.5 : 1.0; };
  const auto below = [](double x) { return x <= 1.0 ? 0.0 : x <= 2.0 ? 0.5 : 1.0; };
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{1, 2, 1, 2}, at, below), 0.0);
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{1, 1, 1, 2}, at, below), 0.25);
  EXPECT_DOUBLE_EQ(analysis::ks_statistic(std::vector<double>{2, 2}, at, below), 0.5);
}

// Kolmogorov's distribution at its tabulated quantiles (lambda of 1.2238,
// 1.3581, 1.6276 and 1.9495 for 0.10, 0.05, 0.01 and 0.001; e.g. Smirnov
// 1948's table), from both of its series.
TEST(KolmogorovSmirnov, DistributionAtItsTabulatedQuantiles) {
  EXPECT_NEAR(analysis::kolmogorov_q(1.2238), 0.10, 2e-4);
  EXPECT_NEAR(analysis::kolmogorov_q(1.3581), 0.05, 1e-4);
  EXPECT_NEAR(analysis::kolmogorov_q(1.6276), 0.01, 1e-5);
  EXPECT_NEAR(analysis::kolmogorov_q(1.9495), 0.001, 1e-6);
  EXPECT_NEAR(analysis::kolmogorov_q(0.5), 0.96394, 1e-5);
  EXPECT_NEAR(analysis::kolmogorov_q(1.17999), analysis::kolmogorov_q(1.18001), 1e-4);
  const std::int64_t n = 10000;
  EXPECT_NEAR(analysis::ks_bound(n, 0.05) * (100.0 + 0.12 + 0.0011), 1.3581, 1e-3);
  EXPECT_NEAR(analysis::ks_p_value(n, analysis::ks_bound(n, 0.01)), 0.01, 1e-9);
}

// Draws of 20000 radii, five seeds each: every statistic within the bound
// that a sample of the distribution exceeds one time in a thousand; and a
// distribution a little different from the one drawn is told apart.
TEST(RadiiDraws, FollowTheirDistributions) {
  const std::size_t n = 20000;
  const double bound = analysis::ks_bound(static_cast<std::int64_t>(n), 1e-3);
  const radii::Distribution forms[] = {
      made(radii::Distribution::lognormal(1.2)), made(radii::Distribution::lognormal(1.5)),
      made(radii::Distribution::lognormal(1.9)), made(radii::Distribution::normal(1.0, 0.2)),
      made(radii::Distribution::normal(1.0, 0.7)),  // truncation matters: 8 % below zero
      made(radii::Distribution::list({0.5, 1.0, 1.0, 2.0, 3.5}, "five"))};
  for (const radii::Distribution& d : forms) {
    SCOPED_TRACE(d.name());
    for (std::int32_t seed = 1; seed <= 5; ++seed) {
      const std::vector<double> r = drawn(d, seed, n);
      for (const double a : r) ASSERT_GT(a, 0.0);
      EXPECT_LT(ks_against(r, d), bound) << "seed " << seed;
    }
  }
  // Power: sigma_g 1.5 against 1.45, a normal against the untruncated one.
  const std::vector<double> r = drawn(forms[1], 3, n);
  EXPECT_GT(ks_against(r, made(radii::Distribution::lognormal(1.45))), bound);
  const std::vector<double> t = drawn(forms[4], 3, n);
  const double unit = forms[4].unit();
  const double untruncated = analysis::ks_statistic(t, [&](double x) {
    return 0.5 * std::erfc(-(x * unit - 1.0) / 0.7 / std::sqrt(2.0));
  });
  EXPECT_GT(untruncated, bound);
}

// The unit a_g is the geometric mean of the distribution: exactly 1 for a
// lognormal, the list's geometric mean, and for the truncated normal its
// quadrature within the sampling error of the mean logarithm of 10^6
// draws of its own.
TEST(RadiiDraws, LengthsInUnitsOfTheGeometricMean) {
  EXPECT_EQ(made(radii::Distribution::lognormal(1.7)).unit(), 1.0);
  EXPECT_NEAR(made(radii::Distribution::list({1.0, 4.0}, "two")).unit(), 2.0, 1e-15);
  EXPECT_EQ(made(radii::Distribution::list({3.0, 3.0, 3.0}, "three")).unit(), 3.0);
  for (const double sd : {0.1, 0.4, 0.7, 1.5}) {
    SCOPED_TRACE(testing::Message() << "normal 2, " << sd);
    const radii::Distribution d = made(radii::Distribution::normal(2.0, sd));
    const std::vector<double> r = drawn(d, 9, 1000000);
    double s = 0, s2 = 0;
    for (const double a : r) {
      s += std::log(a);
      s2 += std::log(a) * std::log(a);
    }
    const auto count = static_cast<double>(r.size());
    const double mean = s / count, sdlog = std::sqrt(s2 / count - mean * mean);
    // Radii in units of a_g have a mean logarithm of 0.
    EXPECT_NEAR(mean, 0.0, 4.0 * sdlog / 1000.0);
  }
}

// The same seed gives the same radii, a seed and its negative alike, the
// first k of a longer draw are the draw of k, and another seed others.
TEST(RadiiDraws, ReproducibleFromTheSeed) {
  const radii::Distribution d = made(radii::Distribution::normal(1.0, 0.5));
  const std::vector<double> a = drawn(d, 42, 1000);
  EXPECT_EQ(a, drawn(d, 42, 1000));
  EXPECT_EQ(a, drawn(d, -42, 1000));
  std::vector<double> first = drawn(d, 42, 10);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), a.begin()));
  EXPECT_NE(a, drawn(d, 43, 1000));
}

class ScratchFile {
 public:
  explicit ScratchFile(const std::string& text)
      : path_(std::filesystem::temp_directory_path() /
              ("radii_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + std::to_string(counter_++) + ".txt")) {
    std::ofstream(path_) << text;
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

// Descriptions and list files read back to the distributions they name.
TEST(RadiiText, DescriptionsAndListFiles) {
  const radii::Distribution l = made(radii::parse_distribution("lognormal:1.3"));
  EXPECT_EQ(l.shape(), radii::Shape::lognormal);
  EXPECT_EQ(l.sigma_g(), 1.3);
  EXPECT_EQ(l.name(), "lognormal:1.3");
  const radii::Distribution n = made(radii::parse_distribution("normal:2.5,0.25"));
  EXPECT_EQ(n.mean(), 2.5);
  EXPECT_EQ(n.sd(), 0.25);
  EXPECT_EQ(made(radii::parse_distribution(n.name())).name(), n.name());
  const ScratchFile f("# radii of a TEM count, nm\n12.5 14,  9.75\n\n  11 # last\n8e0\n");
  const radii::Distribution list = made(radii::parse_distribution("list:" + f.path()));
  EXPECT_EQ(std::vector<double>(list.values().begin(), list.values().end()),
            (std::vector<double>{12.5, 14, 9.75, 11, 8}));
  EXPECT_EQ(list.name(), "list:" + f.path());
  EXPECT_NEAR(list.unit(), std::exp((std::log(12.5) + std::log(14.0) + std::log(9.75) +
                                     std::log(11.0) + std::log(8.0)) / 5.0), 1e-12);
}

// Every refusal names what it refuses: the description, the parameter, the
// file and its line.
TEST(RadiiText, RefusalsNameWhatIsWrong) {
  struct Refused {
    std::string text, names;
  };
  const Refused cases[] = {
      {"lognormal:0.99", "sigma_g = 0.99"},
      {"lognormal:nan", "'nan' is not a number"},
      {"lognormal:inf", "'inf' is not a number"},
      {"lognormal:", "'' is not a number"},
      {"lognormal:1.2x", "'1.2x' is not a number"},
      {"normal:0,0.1", "mean = 0"},
      {"normal:-1,0.1", "mean = -1"},
      {"normal:1,-0.1", "sd = -0.1"},
      {"normal:1", "normal takes MEAN,SD"},
      {"normal:1,0.1,2", "'0.1,2' is not a number"},
      {"gamma:2", "'gamma:2'"},
      {"lognormal", "'lognormal'"},
      {"list:", "list takes the name of a file"},
      {"list:/nonexistent/radii.txt", "radii file /nonexistent/radii.txt: cannot be read"}};
  for (const Refused& c : cases) {
    const radii::Made m = radii::parse_distribution(c.text);
    EXPECT_FALSE(m.distribution.has_value()) << c.text;
    EXPECT_NE(m.error.find(c.names), std::string::npos) << c.text << ": " << m.error;
  }
  const std::pair<std::string, std::string> files[] = {
      {"", "holds no radius"},
      {"# only a comment\n\n", "holds no radius"},
      {"1.0\n2.0\nabc\n", "line 3: 'abc' is not a number"},
      {"1.0 1.2.3\n", "line 1: '1.2.3' is not a number"},
      {"1.0\n0\n", "line 2: radius 0 is not positive"},
      {"1.0\n\n-2.5\n", "line 3: radius -2.5 is not positive"},
      {"1.0 inf\n", "line 1: 'inf' is not a number"},
      {"1e999\n", "line 1: '1e999' is not a number"}};
  for (const auto& [text, names] : files) {
    const ScratchFile f(text);
    const radii::Made m = radii::read_list_file(f.path());
    EXPECT_FALSE(m.distribution.has_value()) << text;
    EXPECT_NE(m.error.find("radii file " + f.path()), std::string::npos) << m.error;
    EXPECT_NE(m.error.find(names), std::string::npos) << m.error;
  }
  // The factories refuse by themselves, whoever calls them.
  EXPECT_FALSE(radii::Distribution::lognormal(NAN).distribution);
  EXPECT_FALSE(radii::Distribution::normal(1.0, INFINITY).distribution);
  const radii::Made zero = radii::Distribution::list({1.0, 0.0}, "made");
  EXPECT_NE(zero.error.find("radii list made: radius 2 is 0"), std::string::npos) << zero.error;
  EXPECT_NE(radii::Distribution::list({}, "none").error.find("holds no radius"), std::string::npos);
}

// The sample's monomers not yet joined: the k-th of those left taken, as a
// list that closes its gaps would give it.
TEST(Unjoined, KthLeftAsAListWouldGiveIt) {
  for (const std::int32_t n : {1, 2, 7, 64, 1000}) {
    const auto size = static_cast<std::size_t>(n);
    std::vector<std::int32_t> tree(size + 1), left(size);
    std::iota(left.begin(), left.end(), 1);
    unjoined_start(tree, n);
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(n);
    while (!left.empty()) {
      state = state * 1664525u + 1013904223u;
      const auto k = static_cast<std::int32_t>(state % left.size()) + 1;
      ASSERT_EQ(unjoined_take(tree, n, k), left[static_cast<std::size_t>(k - 1)]);
      left.erase(left.begin() + (k - 1));
    }
  }
}

}  // namespace
