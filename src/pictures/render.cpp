#include "pictures/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <stdexcept>

#include "pictures/colours.h"
#include "pictures/drawing.h"
#include "pictures/occlusion.h"

namespace aggregate::detail::pictures {

namespace {

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

// Where a view goes on the sheet: its square panel, the title line at the
// top, the box the spheres fill, and the strip below it for the scale bar
// and the axes.
struct Panel {
  View view;
  Box frame, spheres;
  double font = 0;
};

struct Extent {
  double u_min = std::numeric_limits<double>::infinity(), u_max = -std::numeric_limits<double>::infinity();
  double v_min = u_min, v_max = u_max, depth_min = u_min, depth_max = u_max;
};

Extent extent_of(std::span<const PlaneSpot> spots) {
  Extent e;
  for (const PlaneSpot& s : spots) {
    e.u_min = std::min(e.u_min, s.u), e.u_max = std::max(e.u_max, s.u);
    e.v_min = std::min(e.v_min, s.v), e.v_max = std::max(e.v_max, s.v);
    e.depth_min = std::min(e.depth_min, s.depth), e.depth_max = std::max(e.depth_max, s.depth);
  }
  if (spots.empty()) e = {0, 0, 0, 0, 0, 0};
  return e;
}

Panel place_panel(View view, double x, double y, double side) {
  Panel p{view, {x, y, side, side}, {}, std::max(9.0, side * 0.028)};
  const double top = p.font * 2.0, bottom = side * 0.11, margin = side * 0.03;
  p.spheres = {x + margin, y + top, side - 2 * margin, side - top - bottom};
  return p;
}

void draw_frame(cairo_t* cr, const Panel& p) {
  cairo_set_line_width(cr, 1.0);
  set_colour(cr, {0.82, 0.82, 0.82});
  cairo_rectangle(cr, p.frame.x + 0.5, p.frame.y + 0.5, p.frame.w - 1, p.frame.h - 1);
  cairo_stroke(cr);
  set_colour(cr, {0.15, 0.15, 0.15});
  draw_text(cr, view_title(p.view), p.frame.x + p.frame.w * 0.03, p.frame.y + p.font * 1.4, p.font);
}

void draw_scale_bar(cairo_t* cr, const Panel& p, double per_radius) {
  const double diameters = scale_bar_diameters(2 * per_radius, p.spheres.w * 0.3);
  const double length = diameters * 2 * per_radius;
  const double strip_top = p.spheres.y + p.spheres.h;
  const double y = strip_top + (p.frame.y + p.frame.h - strip_top) * 0.62;
  const double x = p.spheres.x;
  const double tick = p.font * 0.35;
  set_colour(cr, {0.1, 0.1, 0.1});
  cairo_set_line_width(cr, std::max(1.0, p.font * 0.14));
  cairo_move_to(cr, x, y - tick);
  cairo_line_to(cr, x, y + tick);
  cairo_move_to(cr, x, y);
  cairo_line_to(cr, x + length, y);
  cairo_move_to(cr, x + length, y - tick);
  cairo_line_to(cr, x + length, y + tick);
  cairo_stroke(cr);
  const std::string label = significant(diameters, 6) + (diameters == 1 ? " monomer diameter" : " monomer diameters");
  draw_text(cr, label, x, y - tick - p.font * 0.35, p.font * 0.85);
}

// The axes x, y, z as they lie in the view: an arrow for an axis in the
// picture plane, a dot in a circle for one pointing at the viewer, a cross
// in a circle for one pointing away.
void draw_axes(cairo_t* cr, const Panel& p) {
  const ViewFrame f = view_frame(p.view);
  const double strip_top = p.spheres.y + p.spheres.h;
  const double strip_h = p.frame.y + p.frame.h - strip_top;
  const double a = strip_h * 0.36;
  const double ox = p.frame.x + p.frame.w - p.frame.w * 0.03 - a * 1.6;
  const double oy = strip_top + strip_h * 0.55;
  const analysis::Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const char* names[3] = {"x", "y", "z"};
  set_colour(cr, {0.25, 0.25, 0.25});
  cairo_set_line_width(cr, std::max(1.0, p.font * 0.08));
  for (int i = 0; i < 3; ++i) {
    const double du = dot(axes[i], f.right), dv = dot(axes[i], f.up), dt = dot(axes[i], f.toward);
    const double in_plane = std::hypot(du, dv);
    if (in_plane < 0.2) {
      const double rc = a * 0.18;
      cairo_new_path(cr);
      cairo_arc(cr, ox, oy, rc, 0, 2 * std::numbers::pi);
      cairo_stroke(cr);
      if (dt > 0) {
        cairo_arc(cr, ox, oy, rc * 0.3, 0, 2 * std::numbers::pi);
        cairo_fill(cr);
      } else {
        const double c = rc * 0.7;
        cairo_move_to(cr, ox - c, oy - c), cairo_line_to(cr, ox + c, oy + c);
        cairo_move_to(cr, ox - c, oy + c), cairo_line_to(cr, ox + c, oy - c);
        cairo_stroke(cr);
      }
      draw_text(cr, names[i], ox - rc * 1.3, oy + rc * 2.6, p.font * 0.8, Anchor::right);
      continue;
    }
    const double ex = ox + du * a, ey = oy - dv * a;
    cairo_move_to(cr, ox, oy);
    cairo_line_to(cr, ex, ey);
    cairo_stroke(cr);
    const double ux = du / in_plane, uy = -dv / in_plane, head = a * 0.22;
    cairo_move_to(cr, ex, ey);
    cairo_line_to(cr, ex - head * ux - head * 0.5 * uy, ey - head * uy + head * 0.5 * ux);
    cairo_line_to(cr, ex - head * ux + head * 0.5 * uy, ey - head * uy - head * 0.5 * ux);
    cairo_close_path(cr);
    cairo_fill(cr);
    draw_text(cr, names[i], ex + ux * p.font * 0.6, ey + uy * p.font * 0.6 + p.font * 0.3, p.font * 0.8,
              Anchor::centre);
  }
}

// Spheres of at least this radius (in points) are shaded in SVG and PDF.
constexpr double shaded_from_vector = 4.0;

std::size_t draw_spheres(cairo_t* cr, const Panel& p, std::span<const PlaneSpot> spots, const Extent& e,
                         double per_radius, std::span<const std::int32_t> contacts, const RenderOptions& options,
                         bool vector) {
  const double cu = (e.u_min + e.u_max) / 2, cv = (e.v_min + e.v_max) / 2;
  const double cx = p.spheres.w / 2, cy = p.spheres.h / 2;
  std::vector<Disc> discs;
  discs.reserve(spots.size());
  const auto radius = [&](std::size_t k) { return options.radii.empty() ? 1.0 : options.radii[k]; };
  double smallest = 1;
  for (std::size_t k = 0; k < spots.size(); ++k) {
    const PlaneSpot& s = spots[k];
    discs.push_back({cx + (s.u - cu) * per_radius, cy - (s.v - cv) * per_radius, per_radius * radius(k), s.depth});
    smallest = std::min(smallest, radius(k));
  }
  const std::vector<std::uint32_t> order =
      options.cull ? visible_back_to_front(discs, p.spheres.w, p.spheres.h,
                                           culling_cell(per_radius * smallest, p.spheres.w, p.spheres.h))
                   : back_to_front(discs);
  const double depth_span = e.depth_max - e.depth_min;
  auto relative_depth = [&](std::uint32_t k) {
    return depth_span > 0 ? (spots[k].depth - e.depth_min) / depth_span : 0.0;
  };
  auto colour = [&](std::uint32_t k, double t) {
    const Rgb base = options.colouring == Colouring::contacts ? contact_colour(contacts[k]) : depth_colour(t);
    return scaled(base, depth_brightness(t));
  };
  if (per_radius * smallest >= (vector ? shaded_from_vector : flat_below)) {
    for (std::uint32_t k : order)
      draw_sphere(cr, p.spheres.x + discs[k].x, p.spheres.y + discs[k].y, discs[k].r, colour(k, relative_depth(k)));
    return order.size();
  }
  // Small spheres are drawn as dots (strokes of no length with round caps
  // as wide as the sphere): those that follow each other in the drawing
  // order with the same colour (depth in steps of 1/depth_steps) go into one
  // path, which keeps vector files small and quick to write. A dot of a
  // pixel or more gets a darker rim, so that touching spheres stay apart;
  // smaller ones are one flat colour. A shaded sphere is one gradient each,
  // which in SVG and PDF costs far more than in a raster.
  // Monomers of their own radii go one run per change of radius too.
  constexpr int depth_steps = 64;
  double run_radius = per_radius;
  auto stroke_run = [&](Rgb c) {
    if (run_radius >= flat_below) {
      cairo_set_line_width(cr, 2 * run_radius);
      set_colour(cr, scaled(c, 0.45));
      cairo_stroke_preserve(cr);
      cairo_set_line_width(cr, 1.5 * run_radius);
      set_colour(cr, c);
    } else {
      cairo_set_line_width(cr, 2 * run_radius);
      set_colour(cr, scaled(c, flat_shade));
    }
    cairo_stroke(cr);
  };
  std::int64_t run_key = -1;
  Rgb run_colour;
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (std::uint32_t k : order) {
    const int step = int(std::lround(relative_depth(k) * depth_steps));
    const std::int32_t kind = options.colouring == Colouring::contacts ? contacts[k] : 0;
    const std::int64_t key = std::int64_t(kind) * (depth_steps + 1) + step;
    if (key != run_key || discs[k].r != run_radius) {
      if (run_key >= 0) stroke_run(run_colour);
      run_colour = colour(k, double(step) / depth_steps);
      run_key = key;
      run_radius = discs[k].r;
    }
    const double x = p.spheres.x + discs[k].x, y = p.spheres.y + discs[k].y;
    cairo_move_to(cr, x, y);
    cairo_close_path(cr);
  }
  if (run_key >= 0) stroke_run(run_colour);
  cairo_restore(cr);
  return order.size();
}

// The caption, shrunk to the width when it is long, and under it the
// colours of the contact counts when the spheres are coloured by them.
void draw_caption(cairo_t* cr, const Box& band, double font, const std::string& caption,
                  std::span<const std::int32_t> contacts, bool legend) {
  const double margin = font * 0.8;
  double size = font;
  const double room = band.w - 2 * margin;
  const double w = text_width(cr, caption, size);
  if (w > room && w > 0) size *= room / w;
  set_colour(cr, {0.1, 0.1, 0.1});
  draw_text(cr, caption, band.x + margin, band.y + font * 1.35, size);
  if (!legend) return;
  std::map<std::int32_t, std::size_t> classes;
  for (std::int32_t k : contacts) ++classes[std::clamp<std::int32_t>(k, 0, contact_classes - 1)];
  // The legend in the caption's size, but no smaller than three quarters of it.
  const double legend_font = std::max(size, font * 0.75);
  double x = band.x + margin;
  const double y = band.y + font * 2.95;
  set_colour(cr, {0.1, 0.1, 0.1});
  x += draw_text(cr, "contacts:", x, y, legend_font) + legend_font * 0.8;
  for (const auto& [k, count] : classes) {
    const double r = legend_font * 0.45;
    draw_sphere(cr, x + r, y - legend_font * 0.32, r, contact_colour(k));
    x += 2 * r + legend_font * 0.3;
    set_colour(cr, {0.1, 0.1, 0.1});
    const std::string label =
        (k == contact_classes - 1 ? std::to_string(k) + "+" : std::to_string(k)) + " (" + std::to_string(count) + ")";
    x += draw_text(cr, label, x, y, legend_font) + legend_font * 1.0;
  }
}

}  // namespace

std::optional<Colouring> colouring_from_name(std::string_view name) {
  if (name == "depth") return Colouring::depth;
  if (name == "coordination") return Colouring::contacts;
  return std::nullopt;
}

double scale_bar_diameters(double per_diameter, double room) {
  double best = 1;
  for (double decade = 1; decade < 1e9; decade *= 10)
    for (double step : {1.0, 2.0, 5.0})
      if (step * decade * per_diameter <= room) best = step * decade;
  return best;
}

std::string render_aggregate(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                             const RenderOptions& options, PictureFormat format, RenderStats* stats) {
  for (const analysis::Vec3& c : centres)
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      throw std::invalid_argument("a monomer centre is not a finite number");
  const bool legend = options.colouring == Colouring::contacts;
  if (legend && contacts.size() != centres.size())
    throw std::invalid_argument("colouring by contacts needs the count of every monomer");
  if (!options.radii.empty() && options.radii.size() != centres.size())
    throw std::invalid_argument("the radii must be one per monomer");
  double largest = 1;
  for (const double r : options.radii) {
    if (!(std::isfinite(r) && r > 0)) throw std::invalid_argument("a monomer radius is not a positive number");
    largest = std::max(largest, r);
  }
  const bool sheet = !options.view;
  const int width = options.width > 0 ? options.width : (sheet ? default_sheet_width : default_view_width);
  if (width < smallest_width || width > largest_width)
    throw std::invalid_argument("the width must lie between " + std::to_string(smallest_width) + " and " +
                                std::to_string(largest_width));

  const double side = sheet ? width / 2.0 : double(width);
  const double caption_font = std::max(10.0, side * 0.03);
  const double band_h = caption_font * (legend ? 3.8 : 2.1);
  const int rows = sheet ? 2 : 1;
  const int height = int(std::ceil(side * rows + band_h));

  std::vector<Panel> panels;
  if (sheet)
    for (int i = 0; i < 4; ++i) panels.push_back(place_panel(sheet_views[i], side * (i % 2), side * (i / 2), side));
  else
    panels.push_back(place_panel(*options.view, 0, 0, side));

  // One scale for every view of the sheet, so that the views compare.
  std::vector<std::vector<PlaneSpot>> spots;
  std::vector<Extent> extents;
  double per_radius = std::numeric_limits<double>::infinity();
  for (const Panel& p : panels) {
    spots.push_back(project(centres, view_frame(p.view)));
    extents.push_back(extent_of(spots.back()));
    const Extent& e = extents.back();
    per_radius = std::min({per_radius, p.spheres.w / (e.u_max - e.u_min + 2 * largest),
                           p.spheres.h / (e.v_max - e.v_min + 2 * largest)});
  }

  Canvas canvas(format, width, height);
  cairo_t* cr = canvas.cr();
  set_colour(cr, {1, 1, 1});
  cairo_paint(cr);
  if (stats) stats->drawn.clear();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    draw_frame(cr, panels[i]);
    const std::size_t drawn = draw_spheres(cr, panels[i], spots[i], extents[i], per_radius, contacts, options,
                                           format != PictureFormat::png);
    if (stats) stats->drawn.push_back(drawn);
    draw_scale_bar(cr, panels[i], per_radius);
    draw_axes(cr, panels[i]);
  }
  draw_caption(cr, {0, side * rows, double(width), band_h}, caption_font, with_source(options.caption, options.source),
               contacts, legend);
  return canvas.finish();
}

}  // namespace aggregate::detail::pictures
