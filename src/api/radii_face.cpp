/*
 * Translates between the public description of radii and the internal radii::Distribution.
 * distribution_of goes inwards and serves both radii_name and RadiiCdf; radii_of parses a text and
 * goes outwards. Equal spheres have no Distribution: they give an empty optional without an error,
 * so the error, not the optional, tells them from a refused description.
 */
#include "api/radii_face.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "radii/radii_text.h"

namespace aggregate::detail {

namespace {

RadiiDistribution made(radii::Made m) {
  if (!m.distribution) return {std::nullopt, aggregate::Error{aggregate::Errc::radii, m.error}};
  return {std::move(m.distribution), {}};
}

}  // namespace

RadiiDistribution distribution_of(const aggregate::Radii& r) {
  switch (r.shape) {
    case aggregate::RadiiShape::equal: return {};
    case aggregate::RadiiShape::lognormal: return made(radii::Distribution::lognormal(r.sigma_g));
    case aggregate::RadiiShape::normal: return made(radii::Distribution::normal(r.mean, r.sd));
    case aggregate::RadiiShape::list:
      return made(radii::Distribution::list(r.values, r.source.empty() ? "(given)" : r.source));
  }
  // Reached by a number cast to the enumeration that none of its names has: 7 gives "radii = 7:
  // not a shape of radii".
  return {std::nullopt,
          aggregate::Error{aggregate::Errc::radii,
                           "radii = " + std::to_string(static_cast<std::int32_t>(r.shape)) +
                               ": not a shape of radii (equal, lognormal, normal or list)"}};
}

}  // namespace aggregate::detail

namespace aggregate {

ParsedRadii radii_of(std::string_view description) {
  ParsedRadii p;
  // Answered before the parser is asked, because no Distribution stands for equal spheres.
  if (description == "equal") return p;
  const detail::radii::Made m = detail::radii::parse_distribution(description);
  if (!m.distribution) {
    p.error = Error{Errc::radii, m.error};
    return p;
  }
  const detail::radii::Distribution& d = *m.distribution;
  switch (d.shape()) {
    case detail::radii::Shape::lognormal:
      p.radii.shape = RadiiShape::lognormal;
      p.radii.sigma_g = d.sigma_g();
      break;
    case detail::radii::Shape::normal:
      p.radii.shape = RadiiShape::normal;
      p.radii.mean = d.mean();
      p.radii.sd = d.sd();
      break;
    case detail::radii::Shape::list:
      p.radii.shape = RadiiShape::list;
      // The values are copied out, because m and the distribution in it end with this function.
      p.radii.values.assign(d.values().begin(), d.values().end());
      p.radii.source = d.source();
      break;
  }
  return p;
}

std::string radii_name(const Radii& radii) {
  const detail::RadiiDistribution d = detail::distribution_of(radii);
  if (d.distribution) return d.distribution->name();
  // The name is empty for a description that distribution_of refuses.
  return radii.shape == RadiiShape::equal ? "equal" : "";
}

}  // namespace aggregate

namespace aggregate::detail {

// The distribution behind a RadiiCdf; none for equal spheres.
struct RadiiCdfState {
  std::optional<radii::Distribution> distribution;
};

}  // namespace aggregate::detail

namespace aggregate {

RadiiCdf::RadiiCdf(const Radii& radii) {
  detail::RadiiDistribution d = detail::distribution_of(radii);
  // A refused description also leaves the state without a distribution, and the functions below
  // then answer as for equal spheres. The error is what tells the two apart.
  error_ = d.error;
  state_ = std::make_shared<const detail::RadiiCdfState>(
      detail::RadiiCdfState{std::move(d.distribution)});
}

double RadiiCdf::at(double x) const {
  if (state_->distribution) return state_->distribution->cdf(x);
  // All the weight of equal spheres lies at radius 1, so at(1.0) is 1 while below(1.0) is 0.
  return x >= 1.0 ? 1.0 : 0.0;
}

double RadiiCdf::below(double x) const {
  if (state_->distribution) return state_->distribution->cdf_below(x);
  return x > 1.0 ? 1.0 : 0.0;
}

double RadiiCdf::unit() const {
  return state_->distribution ? state_->distribution->unit() : 1.0;
}

}  // namespace aggregate
