/*
 * Draws shaded discs and anchored text on a cairo context and formats numbers for labels. Text is
 * measured and shown through the same font selection, so that a centred or right-aligned anchor
 * fits what is drawn. The drawing functions change the context's source and font and do not
 * restore them, so a caller sets its own colour before each text.
 */
#include "pictures/drawing.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace aggregate::detail::pictures {

void set_colour(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void draw_sphere(cairo_t* cr, double x, double y, double r, Rgb base) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * std::numbers::pi);
  if (r < flat_below) {
    set_colour(cr, scaled(base, flat_shade));
    cairo_fill(cr);
    return;
  }
  // The light spot lies about 0.54 r from the centre (0.38 r on each axis), inside the outer
  // circle, so the gradient covers the whole disc.
  cairo_pattern_t* shade = cairo_pattern_create_radial(x - 0.38 * r, y - 0.38 * r, 0.0, x, y, r);
  const Rgb highlight = mixed(base, {1, 1, 1}, 0.6);
  cairo_pattern_add_color_stop_rgb(shade, 0.0, highlight.r, highlight.g, highlight.b);
  cairo_pattern_add_color_stop_rgb(shade, 0.35, base.r, base.g, base.b);
  const Rgb rim = scaled(base, 0.38);
  cairo_pattern_add_color_stop_rgb(shade, 1.0, rim.r, rim.g, rim.b);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  // The context holds its own reference to its source, so this gives up only the one from the
  // creation.
  cairo_pattern_destroy(shade);
}

namespace {
void select_font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}
}  // namespace

double text_width(cairo_t* cr, std::string_view text, double size, bool bold) {
  select_font(cr, size, bold);
  const std::string s(text);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

double draw_text(cairo_t* cr, std::string_view text, double x, double y, double size, Anchor anchor,
                 bool bold) {
  // Measuring also selects the font that cairo_show_text uses below, so this call is needed for
  // left-aligned text too.
  const double w = text_width(cr, text, size, bold);
  if (anchor == Anchor::centre) x -= w / 2;
  if (anchor == Anchor::right) x -= w;
  const std::string s(text);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
  // Showing text leaves a current point behind it, from which a following cairo_arc would draw a
  // line.
  cairo_new_path(cr);
  return w;
}

std::string fixed(double x, int decimals) {
  if (!std::isfinite(x)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
  return buf;
}

std::string significant(double x, int digits) {
  if (!std::isfinite(x)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

}  // namespace aggregate::detail::pictures
