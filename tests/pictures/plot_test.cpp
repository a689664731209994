#include "pictures/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "analysis/quality.h"
#include "picture_checks.h"

using namespace aggregate::detail;

namespace {

using analysis::FractalFit;
using pictures::PictureFormat;

FractalFit curve(std::vector<double> r, std::vector<double> count) {
  FractalFit f;
  f.method = "test";
  f.r = std::move(r);
  f.count = std::move(count);
  return f;
}

// A valid fit of count = 3 r^1.8 on r = 1 .. 100.
FractalFit power_law_fit() {
  FractalFit f;
  f.method = "test";
  for (double r = 1; r <= 100; r *= 1.4) f.r.push_back(r), f.count.push_back(3 * std::pow(r, 1.8));
  f.fit_lo = 4, f.fit_hi = 40, f.df = 1.8, f.prefactor = 3, f.kf = 3 * std::pow(2.0, 1.8);
  f.r_squared = 1, f.df_stderr = 0, f.valid = true;
  return f;
}

TEST(MeanCurve, AveragesLogCountsAtSharedRadii) {
  const std::vector<FractalFit> fits = {curve({1, 2, 4}, {1, 10, 100}), curve({1, 2, 4}, {10, 10, 10})};
  const pictures::MeanCurve m = pictures::mean_curve(fits);
  ASSERT_EQ(m.r, (std::vector<double>{1, 2, 4}));
  const double expected_mean[] = {0.5, 1.0, 1.5}, expected_sd[] = {std::sqrt(0.5), 0.0, std::sqrt(0.5)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(m.mean_log10[i], expected_mean[i], 1e-12);
    EXPECT_NEAR(m.sd_log10[i], expected_sd[i], 1e-12);
  }
}

// A pair count ends beyond its aggregate's largest distance, where it has
// reached N: a shorter curve counts on with its last count, so that the
// mean runs as far as the longest curve.
TEST(MeanCurve, ShorterCurvesOfOneGridGoOnWithTheirLastCount) {
  const std::vector<FractalFit> fits = {curve({1, 2, 4, 8}, {1, 10, 100, 1000}), curve({1, 2, 4}, {100, 100, 100})};
  const pictures::MeanCurve m = pictures::mean_curve(fits);
  ASSERT_EQ(m.r, (std::vector<double>{1, 2, 4, 8}));
  EXPECT_NEAR(m.mean_log10[0], 1.0, 1e-12);
  EXPECT_NEAR(m.mean_log10[2], 2.0, 1e-12);
  EXPECT_NEAR(m.mean_log10[3], 2.5, 1e-12);
  EXPECT_NEAR(m.sd_log10[3], std::sqrt(0.5), 1e-12);
}

TEST(MeanCurve, LeavesOutPointsThatLogAxesCannotShow) {
  const std::vector<FractalFit> fits = {curve({1, 2}, {0, 100}), curve({1, 2}, {10, 1000})};
  const pictures::MeanCurve m = pictures::mean_curve(fits);
  ASSERT_EQ(m.r.size(), 2u);
  EXPECT_NEAR(m.mean_log10[0], 1.0, 1e-12);  // only the second curve counts at r = 1
  EXPECT_NEAR(m.mean_log10[1], 2.5, 1e-12);
}

// Curves sampled at different radii meet on a common grid from the
// highest first point to the farthest last one; power laws interpolate
// exactly in log-log, and a curve keeps its last count beyond its end.
TEST(MeanCurve, InterpolatesCurvesOfDifferentRadii) {
  const std::vector<FractalFit> fits = {curve({0.5, 10, 20}, {0.5, 10, 20}), curve({1, 2, 5, 10}, {1, 4, 25, 100})};
  const pictures::MeanCurve m = pictures::mean_curve(fits);
  ASSERT_EQ(m.r.size(), 40u);
  EXPECT_DOUBLE_EQ(m.r.front(), 1.0);
  EXPECT_NEAR(m.r.back(), 20.0, 1e-12);
  for (std::size_t i = 0; i < m.r.size(); ++i) {
    const double l = std::log10(m.r[i]);
    const double second = std::min(2 * l, 2.0);  // 100 beyond r = 10
    EXPECT_NEAR(m.mean_log10[i], (l + second) / 2, 1e-9) << m.r[i];
    EXPECT_NEAR(m.sd_log10[i], std::fabs(second - l) / std::sqrt(2.0), 1e-9) << m.r[i];
  }
}

struct Colours {
  std::size_t red = 0, blue = 0;
};
Colours count_colours(const picture_checks::Image& image) {
  Colours c;
  for (const auto& p : image.pixels) {
    if (p.r > 170 && p.g < 90 && p.b < 90) ++c.red;
    if (p.b > 140 && p.r < 90 && p.g < 130) ++c.blue;
  }
  return c;
}

// The fitted line (red) is drawn when there is a fit and only then; the
// data (blue markers) always.
TEST(Plot, DrawsTheFittedLineOnlyForAValidFit) {
  FractalFit valid = power_law_fit();
  FractalFit invalid = valid;
  invalid.valid = false;
  for (const auto& [fit, line] : {std::pair{valid, true}, std::pair{invalid, false}}) {
    const std::vector<FractalFit> one = {fit};
    const auto image = picture_checks::decode_png(pictures::plot_fits(one, {}, PictureFormat::png));
    ASSERT_EQ(image.width, pictures::default_plot_width);
    const Colours c = count_colours(image);
    EXPECT_GT(c.blue, 500u);
    if (line) EXPECT_GT(c.red, 300u);
    else EXPECT_EQ(c.red, 0u);
  }
}

TEST(Plot, EnsembleShowsMeanBandAndLine) {
  std::vector<FractalFit> fits;
  for (double df : {1.7, 1.8, 1.9}) {
    FractalFit f = power_law_fit();
    for (std::size_t i = 0; i < f.r.size(); ++i) f.count[i] = 3 * std::pow(f.r[i], df);
    f.df = df;
    fits.push_back(f);
  }
  const auto image = picture_checks::decode_png(pictures::plot_fits(fits, {}, PictureFormat::png));
  const Colours c = count_colours(image);
  EXPECT_GT(c.blue, 500u);
  EXPECT_GT(c.red, 300u);
  const std::string pdf = pictures::plot_fits(fits, {}, PictureFormat::pdf);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
}

// The band of an ensemble stays in sight above its curves, however many:
// the grey of a hundred curves darkens it little more than that of ten
// of nearly the same spread (its blue pixels keep their brightness), and
// as much of it shows.
TEST(Plot, EnsembleBandShowsAboveManyCurves) {
  struct Blue {
    std::size_t pixels = 0;
    double brightness = 0;  // mean of r + g + b over them, 0 to 765
  };
  const auto blue_of = [](const std::vector<FractalFit>& fits) {
    const auto image = picture_checks::decode_png(pictures::plot_fits(fits, {}, PictureFormat::png));
    Blue b;
    for (const auto& p : image.pixels)
      if (p.b > p.r + 20 && p.b > p.g + 5) ++b.pixels, b.brightness += p.r + p.g + p.b;
    b.brightness /= double(std::max<std::size_t>(b.pixels, 1));
    return b;
  };
  const auto ensemble = [](int curves) {
    std::vector<FractalFit> fits;
    for (int k = 0; k < curves; ++k) {
      FractalFit f = power_law_fit();
      const double df = 1.6 + 0.4 * k / (curves - 1);
      for (std::size_t i = 0; i < f.r.size(); ++i) f.count[i] = 3 * std::pow(f.r[i], df);
      f.df = df;
      fits.push_back(f);
    }
    return fits;
  };
  const Blue few = blue_of(ensemble(10)), many = blue_of(ensemble(100));
  ASSERT_GT(few.pixels, 2000u);
  EXPECT_GT(many.pixels, few.pixels * 8 / 10) << many.pixels << " of " << few.pixels;
  EXPECT_GT(many.brightness, 0.9 * few.brightness) << many.brightness << " against " << few.brightness;
}

// A real fit: the pair-distance count of a straight chain has slope 1.
TEST(Plot, PlotsTheFitOfTheQualityRecord) {
  std::vector<analysis::Vec3> chain;
  for (int i = 0; i < 200; ++i) chain.push_back({2.0 * i, 0, 0});
  const analysis::QualityRecord q = analysis::quality(chain, std::nullopt);
  ASSERT_TRUE(q.fit.valid);
  const std::vector<FractalFit> one = {q.fit};
  const auto image = picture_checks::decode_png(pictures::plot_fits(one, {}, PictureFormat::png));
  EXPECT_GT(count_colours(image).red, 300u);
}

TEST(Plot, RefusesNothingToShow) {
  EXPECT_THROW(pictures::plot_fits({}, {}, PictureFormat::png), std::invalid_argument);
  const std::vector<FractalFit> zero = {curve({0, 1}, {0, 0})};
  EXPECT_THROW(pictures::plot_fits(zero, {}, PictureFormat::svg), std::invalid_argument);
}

}  // namespace
