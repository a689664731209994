/*
 * Maps relative depths and contact counts to colours by plain arithmetic on the three channels,
 * without shared state.
 */
#include "pictures/colours.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace aggregate::detail::pictures {

Rgb mixed(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(Rgb c, double factor) {
  auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
  return {clamp(c.r * factor), clamp(c.g * factor), clamp(c.b * factor)};
}

Rgb depth_colour(double t) {
  // Amber in front, through coral, to blue-violet at the back.
  static constexpr std::array<Rgb, 3> stops{{{1.00, 0.78, 0.36}, {0.90, 0.47, 0.38}, {0.48, 0.44, 0.76}}};
  // A NaN would pass through std::clamp and make the cast to an index below undefined, so a depth
  // that is not finite counts as the front.
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  // With three stops, t = 0.75 gives 1.5: i = 1, halfway between the second and third stop. At t =
  // 1 the min keeps i at 1, so that stops[i + 1] exists, and the mix runs to its end.
  const double scaled_t = t * double(stops.size() - 1);
  const std::size_t i = std::min<std::size_t>(std::size_t(scaled_t), stops.size() - 2);
  return mixed(stops[i], stops[i + 1], scaled_t - double(i));
}

double depth_brightness(double t) {
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  return 1.0 - 0.35 * t;
}

Rgb contact_colour(std::int32_t contacts) {
  // Paul Tol's "bright" scheme; grey for a monomer that touches nothing.
  static constexpr std::array<Rgb, contact_classes> palette{{
      {0.733, 0.733, 0.733},  // 0
      {0.267, 0.467, 0.667},  // 1
      {0.400, 0.800, 0.933},  // 2
      {0.133, 0.533, 0.200},  // 3
      {0.800, 0.733, 0.267},  // 4
      {0.933, 0.400, 0.467},  // 5
      {0.667, 0.200, 0.467},  // 6 or more
  }};
  return palette[std::size_t(std::clamp<std::int32_t>(contacts, 0, contact_classes - 1))];
}

}  // namespace aggregate::detail::pictures
