#pragma once

// Drawing pieces shared by the pictures: a shaded sphere, text placed by an
// anchor, and numbers written for people.

#include <cairo.h>

#include <string>
#include <string_view>

#include "pictures/colours.h"

namespace aggregate::detail::pictures {

// A sphere of radius r (device units) at (x, y), lit from the upper left:
// a highlight up and to the left of the centre, the base colour, and a dark
// rim. Discs of a radius below flat_below are filled flat, in the base
// colour times flat_shade (about the mean brightness of a shaded sphere).
void draw_sphere(cairo_t* cr, double x, double y, double r, Rgb base);
inline constexpr double flat_below = 1.0;
inline constexpr double flat_shade = 0.85;

void set_colour(cairo_t* cr, Rgb c, double alpha = 1.0);

enum class Anchor { left, centre, right };

// Draws UTF-8 text with its baseline at y; returns its advance width.
double draw_text(cairo_t* cr, std::string_view text, double x, double y, double size,
                 Anchor anchor = Anchor::left, bool bold = false);
double text_width(cairo_t* cr, std::string_view text, double size, bool bold = false);

// x with `decimals` digits after the point ("nan" for a non-finite x).
std::string fixed(double x, int decimals);
// x with `digits` significant digits, no exponent for ordinary magnitudes.
std::string significant(double x, int digits);

}  // namespace aggregate::detail::pictures
