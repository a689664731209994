/*
 * Turns spheres into a transmission image. The spheres are projected to discs, fitted into a
 * square picture and summed into a thickness per pixel, which tem_image converts to grey. One
 * row-major array of size * size doubles carries the picture from thickness to the final levels.
 * Absorption comes before blur and blur before noise, so the noise stays unsmoothed, and the scale
 * bar and caption are drawn last to keep them sharp.
 */
#include "pictures/tem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "analysis/random_stream.h"
#include "pictures/canvas.h"
#include "pictures/drawing.h"

namespace aggregate::detail::pictures {

namespace {

// A plane point (x, y) lands at (x0 + per_radius * x, y0 - per_radius * y); the minus is needed
// because picture rows count downwards.
struct Placement {
  double per_radius = 1;      // pixels per monomer radius
  double x0 = 0, y0 = 0;      // picture coordinates of the plane's origin
};

// The aggregate's discs fill 80 % of the picture's side, centred.
Placement place(const std::vector<analysis::Disc>& discs, int size) {
  double lo_x = std::numeric_limits<double>::infinity(), hi_x = -lo_x, lo_y = lo_x, hi_y = -lo_x;
  for (const analysis::Disc& d : discs)
    lo_x = std::min(lo_x, d.x - d.r), hi_x = std::max(hi_x, d.x + d.r), lo_y = std::min(lo_y, d.y - d.r),
    hi_y = std::max(hi_y, d.y + d.r);
  Placement p;
  // The longer side of the bounding box sets one scale for both axes, so discs stay round. One
  // disc of radius 1 at the origin with size 800 gives 0.8 * 800 / 2 = 320 pixels per radius and
  // x0 = y0 = 400.
  p.per_radius = 0.8 * size / std::max(hi_x - lo_x, hi_y - lo_y);
  p.x0 = size / 2.0 - p.per_radius * (lo_x + hi_x) / 2;
  p.y0 = size / 2.0 + p.per_radius * (lo_y + hi_y) / 2;  // up in the plane is up in the picture
  return p;
}

// Thickness in monomer radii at every pixel, rows from the top.
std::vector<double> thickness(const std::vector<analysis::Disc>& discs, const Placement& p, int size) {
  std::vector<double> t(static_cast<std::size_t>(size) * size, 0.0);
  const double s = p.per_radius;
  for (const analysis::Disc& d : discs) {
    const double cx = p.x0 + d.x * s, cy = p.y0 - d.y * s, R = d.r * s;
    if (R < 1) {  // its volume over the (up to four) pixels about its centre, bilinearly
      // Volume in cubic monomer radii over the pixel area 1 / s^2 is a mean thickness: d.r = 1 at
      // s = 0.5 gives 4.19 * 0.25 = 1.05.
      const double volume = 4.0 / 3.0 * 3.141592653589793 * d.r * d.r * d.r * s * s;
      // The half pixel makes positions count from pixel centres: cx = 10.75 gives ix = 10 and ax =
      // 0.25, so column 10 takes three quarters and column 11 one quarter.
      const double fx = cx - 0.5, fy = cy - 0.5;
      const auto ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
      const double ax = fx - ix, ay = fy - iy;
      const double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
      for (int k = 0; k < 4; ++k) {
        const int x = ix + k % 2, y = iy + k / 2;
        if (x >= 0 && y >= 0 && x < size && y < size) t[static_cast<std::size_t>(y) * size + x] += volume * w[k];
      }
      continue;
    }
    const int x0 = std::max(0, static_cast<int>(cx - R)), x1 = std::min(size - 1, static_cast<int>(cx + R) + 1);
    const int y0 = std::max(0, static_cast<int>(cy - R)), y1 = std::min(size - 1, static_cast<int>(cy + R) + 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        // h2 is the squared half chord in pixels, positive only inside the disc; dividing by s
        // returns it to monomer radii. Overlapping discs add up.
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, h2 = R * R - dx * dx - dy * dy;
        if (h2 > 0) t[static_cast<std::size_t>(y) * size + x] += 2 * std::sqrt(h2) / s;
      }
  }
  return t;
}

// A Gaussian of sigma pixels along rows, then along columns (edges clamped).
void blur(std::vector<double>& g, int size, double sigma) {
  if (!(sigma > 0)) return;
  const int reach = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * reach + 1);
  double sum = 0;
  for (int k = -reach; k <= reach; ++k) sum += kernel[k + reach] = std::exp(-0.5 * k * k / (sigma * sigma));
  // Weights that sum to 1 leave an evenly grey area at its level.
  for (double& k : kernel) k /= sum;
  std::vector<double> tmp(g.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        double v = 0;
        for (int k = -reach; k <= reach; ++k) {
          const int a = std::clamp((pass == 0 ? x : y) + k, 0, size - 1);
          v += kernel[k + reach] * (pass == 0 ? g[static_cast<std::size_t>(y) * size + a] : g[static_cast<std::size_t>(a) * size + x]);
        }
        tmp[static_cast<std::size_t>(y) * size + x] = v;
      }
    // The first swap hands the row result to the column pass, the second leaves the finished
    // picture in g.
    g.swap(tmp);
  }
}

// Runs before place, which needs at least one disc for its extent. Tests of the form !(x >= 0)
// also refuse NaN, for which every comparison is false.
void check(const analysis::Spheres& s, const TemOptions& o) {
  analysis::check_spheres(s);
  if (s.size() == 0) throw std::invalid_argument("no monomer");
  if (o.size < tem_smallest_size || o.size > tem_largest_size)
    throw std::invalid_argument("the size must lie between " + std::to_string(tem_smallest_size) + " and " +
                                std::to_string(tem_largest_size) + " pixels");
  if (!(o.blur >= 0) || !std::isfinite(o.blur)) throw std::invalid_argument("the blur must be a finite number, not negative");
  if (!(o.noise >= 0) || !std::isfinite(o.noise)) throw std::invalid_argument("the noise must be a finite number, not negative");
  if (!(o.attenuation >= 0) || !std::isfinite(o.attenuation))
    throw std::invalid_argument("the contrast must be a finite number, not negative");
  if (!(o.background > 0 && o.background <= 1)) throw std::invalid_argument("the background must lie in (0, 1]");
}

void draw_scale_bar(cairo_t* cr, const Placement& p, const TemOptions& o) {
  const bool physical = !o.unit.empty();
  // Units per pixel: physical length, or monomer diameters.
  const double per_pixel = physical ? o.monomer_radius / p.per_radius : 0.5 / p.per_radius;
  // The bar may take a quarter of the width. At 320 pixels per radius, size 800 and no unit, the
  // room is 200 * 0.5 / 320 = 0.3125 diameters, so the bar is 0.2 long and 128 pixels wide.
  const double length = tem_scale_bar(0.25 * o.size * per_pixel);
  const double pixels = length / per_pixel, font = std::max(10.0, o.size * 0.03);
  const double x = o.size * 0.05, y = o.size * 0.94;
  set_colour(cr, {0, 0, 0});
  cairo_rectangle(cr, x, y - font * 0.35, pixels, font * 0.35);
  cairo_fill(cr);
  const std::string label = significant(length, 6) + " " +
                            (physical ? o.unit : length == 1 ? "monomer diameter" : "monomer diameters");
  draw_text(cr, label, x, y - font * 0.6, font);
}

}  // namespace

double tem_scale_bar(double room) {
  // The search starts one decade below that of `room` and keeps the last step that fits: room = 70
  // tries 1, 2, 5, 10, 20, 50 and returns 50.
  double best = std::pow(10.0, std::floor(std::log10(room)) - 1);
  for (double decade = best; decade <= room; decade *= 10)
    for (const double step : {1.0, 2.0, 5.0})
      if (step * decade <= room) best = step * decade;
  return best;
}

std::string tem_image(const analysis::Spheres& s, const TemOptions& o) {
  check(s, o);
  const std::vector<analysis::Disc> discs = analysis::project_discs(s, o.frame);
  const Placement p = place(discs, o.size);
  std::vector<double> grey = thickness(discs, p, o.size);
  for (double& v : grey) v = o.background * std::exp(-o.attenuation * v);
  blur(grey, o.size, o.blur);
  // The seed and the fixed pixel order make the noise repeatable. Values may leave [0, 1] here and
  // are clamped on conversion.
  if (o.noise > 0) {
    analysis::RandomStream random(o.seed, 0);
    for (double& v : grey) v += o.noise * random.normal();
  }
  Canvas canvas(PictureFormat::png, o.size, o.size);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, o.size, o.size);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < o.size; ++y)
    for (int x = 0; x < o.size; ++x) {
      // An RGB24 pixel is a native 32-bit word with the colour in its lower 24 bits; a grey of
      // 0.82 puts 209 in all three channels. The stride counts bytes, so it is applied before the
      // cast.
      const auto level = static_cast<std::uint32_t>(std::lround(255 * std::clamp(grey[static_cast<std::size_t>(y) * o.size + x], 0.0, 1.0)));
      reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * stride)[x] = level << 16 | level << 8 | level;
    }
  // Cairo has to be told of pixels written directly, or it may go on using what it cached.
  cairo_surface_mark_dirty(image);
  cairo_t* cr = canvas.cr();
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_surface_destroy(image);
  draw_scale_bar(cr, p, o);
  if (!o.caption.empty()) {
    set_colour(cr, {0, 0, 0});
    draw_text(cr, o.caption, o.size * 0.03, o.size * 0.05, std::max(9.0, o.size * 0.022));
  }
  return canvas.finish();
}

}  // namespace aggregate::detail::pictures
