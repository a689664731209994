#pragma once

// Colours of the pictures: the depth scale, the palette of contact counts
// and the shading of one sphere.

#include <cstdint>

namespace aggregate::detail::pictures {

struct Rgb {
  double r = 0, g = 0, b = 0;  // each in [0, 1]
};

// a + (b - a) t.
Rgb mixed(Rgb a, Rgb b, double t);

// Every channel times `factor` (kept within [0, 1]).
Rgb scaled(Rgb c, double factor);

// Colour of a monomer at relative depth t: 0 for the nearest monomer of the
// view, 1 for the farthest; warm and light in front, cool and dark behind.
Rgb depth_colour(double t);

// How much darker a sphere at relative depth t is drawn: 1 in front.
double depth_brightness(double t);

// Colour of a monomer with `contacts` touching neighbours. The palette has
// seven entries (0, 1, ..., 5 and "6 or more"), told apart also by readers
// with a colour-vision deficiency.
Rgb contact_colour(std::int32_t contacts);
inline constexpr int contact_classes = 7;

}  // namespace aggregate::detail::pictures
