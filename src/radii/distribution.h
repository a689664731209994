#pragma once

// Distributions of monomer radii for aggregates of spheres of their own
// sizes, and the radii drawn from them.
//
// Every length of such an aggregate is in units of the distribution's
// geometric mean radius a_g = exp(E[ln a]): the radii handed to the
// aggregation, its centres and the fractal law Rg(N) = 2 a_g (N/kf)^(1/Df)
// alike. unit() gives a_g in the distribution's own length unit (that of
// its parameters or of the list's values).
//
//   lognormal  ln a normal, with geometric mean a_g and geometric standard
//              deviation sigma_g >= 1: in units of a_g, a = sigma_g^z with z
//              standard normal. sigma_g = 1 gives every radius exactly 1.
//   normal     mean mu > 0 and standard deviation sd >= 0, truncated to
//              positive radii: a draw at or below zero is drawn again, so
//              the radii follow the normal distribution conditioned on
//              a > 0. a_g is that distribution's geometric mean, found by
//              quadrature; sd = 0 gives every radius exactly 1.
//   list       the radii of a list (read from a file, radii_text.h),
//              drawn with replacement, each value with the same chance:
//              the list's empirical distribution. a_g is the geometric mean
//              of the list (exactly its value when all values are equal).
//
// A Distribution is valid by construction: the factories refuse what is
// not a distribution, with a message naming it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace aggregate::detail::radii {

enum class Shape { lognormal, normal, list };

struct Made;

class Distribution {
 public:
  // sigma_g: a finite number >= 1.
  static Made lognormal(double sigma_g);
  // mean: finite and > 0; sd: finite and >= 0.
  static Made normal(double mean, double sd);
  // values: at least one, each finite and > 0; source names where they
  // came from, for the messages and the name ("radii.txt").
  static Made list(std::vector<double> values, std::string source);

  Shape shape() const { return shape_; }
  double sigma_g() const { return sigma_g_; }
  double mean() const { return mean_; }
  double sd() const { return sd_; }
  std::span<const double> values() const { return values_; }  // as given
  const std::string& source() const { return source_; }

  // The geometric mean radius a_g in the distribution's own unit.
  double unit() const { return unit_; }
  // P(a <= x) and P(a < x) for a radius a in units of a_g.
  double cdf(double x) const;
  double cdf_below(double x) const;
  // As written in a description: "lognormal:1.3", "normal:1,0.2",
  // "list:radii.txt" (radii_text.h reads these back).
  std::string name() const;

 private:
  Distribution() = default;
  Shape shape_ = Shape::lognormal;
  double sigma_g_ = 1.0;
  double mean_ = 1.0, sd_ = 0.0;
  std::vector<double> values_;
  std::vector<double> sorted_;  // the list in units of a_g, ascending
  std::string source_;
  double unit_ = 1.0;
};

// A distribution, or the message that says why there is none.
struct Made {
  std::optional<Distribution> distribution;
  std::string error;
};

// The radii of monomers 0, 1, ... of a build with this seed, in units of
// a_g, into out: drawn in order from a stream of their own, seeded by the
// seed's magnitude (a seed and its negative give the same radii, as they
// give the same aggregate) and independent of the aggregation's generator.
// The first k radii of a longer draw are those of a draw of k.
void draw_radii(const Distribution& d, std::int32_t seed, std::span<double> out);

}  // namespace aggregate::detail::radii
