/*
 * Plots count against radius on log-log axes, for one aggregate or an ensemble, with fits, legend
 * and an optional panel of local slopes below. plot_fits first collects the ranges of the data and
 * of the mean band, because the axes must be fixed before anything is placed. It then draws inside
 * a clipped box from back to front, and adds frame, ticks, labels and legend after the clip is
 * lifted. Vertical axes run from the lower edge to the upper one, so their device coordinates fall
 * as values rise. The points drawn are also noted down to choose the legend's corner.
 */
#include "pictures/plot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

#include "pictures/drawing.h"

namespace aggregate::detail::pictures {

namespace {

constexpr Rgb ink{0.1, 0.1, 0.1};
constexpr Rgb data_blue{0.18, 0.38, 0.72};
constexpr Rgb fit_red{0.84, 0.19, 0.15};
constexpr Rgb range_tint{0.92, 0.94, 0.99};

// A point needs a logarithm in both coordinates. The ranges, the markers, the curves and the means
// use this same test, so a point that is drawn has also been counted in the axes.
bool positive_point(double r, double c) { return std::isfinite(r) && std::isfinite(c) && r > 0 && c > 0; }

// A logarithmic axis: its range in log10 and where it lies on the page.
struct LogAxis {
  double lo = 0, hi = 1;          // log10 of the ends
  double from = 0, to = 1;        // device coordinates of lo and hi
  // With lo = 0, hi = 2, from = 100 and to = 300, the value 10 lands at 200. The value must be
  // positive, and hi must differ from lo, which padded() sees to.
  double at(double value) const { return from + (std::log10(value) - lo) / (hi - lo) * (to - from); }
  bool holds(double value) const {
    const double l = std::log10(value);
    // The slack of 1e-9 decades keeps a tick that lies exactly on an end from being lost to
    // rounding.
    return l >= lo - 1e-9 && l <= hi + 1e-9;
  }
};

// A range in log10 that starts inverted, from plus to minus infinity, so that the first value
// added sets both ends and empty() holds until then.
struct Range {
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  void add(double value) {
    if (!(value > 0) || !std::isfinite(value)) return;
    lo = std::min(lo, std::log10(value)), hi = std::max(hi, std::log10(value));
  }
  bool empty() const { return !(lo <= hi); }
};

// Widens a range for display and needs one that is not empty. Less than 0.3 decades is stretched
// to 0.3 about its middle, since a single point would otherwise give a zero span and a division by
// zero in at(). The value 100 alone gives 1.85 to 2.15, and 1.835 to 2.165 with the 5 % padding.
LogAxis padded(Range range, double from, double to) {
  double lo = range.lo, hi = range.hi;
  if (hi - lo < 0.3) {
    const double mid = (lo + hi) / 2;
    lo = mid - 0.15, hi = mid + 0.15;
  }
  const double pad = (hi - lo) * 0.05;
  return {lo - pad, hi + pad, from, to};
}

// Powers from 0 to 5 are written out ("1" to "100000"), those from -1 to -4 as decimals with as
// many digits as needed ("0.1" to "0.0001"), and others in the form "1e6".
std::string decade_label(int k) {
  if (k >= 0 && k <= 5) return significant(std::pow(10.0, k), 6);
  if (k < 0 && k >= -4) return fixed(std::pow(10.0, k), -k);
  return "1e" + std::to_string(k);
}

// Grid lines at the powers of ten across the plot.
void draw_log_grid(cairo_t* cr, const LogAxis& axis, bool horizontal, double cross_from, double cross_to) {
  set_colour(cr, {0.88, 0.88, 0.88});
  cairo_set_line_width(cr, 1.0);
  // Rounding outwards visits every decade that could lie on the axis, and holds() drops those
  // beyond its ends: for 0.2 to 1.8 the loop tries 1, 10 and 100 and draws only 10.
  for (int k = int(std::floor(axis.lo)); k <= int(std::ceil(axis.hi)); ++k) {
    const double value = std::pow(10.0, k);
    if (!axis.holds(value)) continue;
    const double at = axis.at(value);
    if (horizontal) cairo_move_to(cr, at, cross_from), cairo_line_to(cr, at, cross_to);
    else cairo_move_to(cr, cross_from, at), cairo_line_to(cr, cross_to, at);
  }
  cairo_stroke(cr);
}

// Ticks at 1, 2, ..., 9 times each power of ten, labelled at the powers of
// ten, and at 2 and 5 times them when the axis spans little.
void draw_log_ticks(cairo_t* cr, const LogAxis& axis, bool horizontal, double cross_from, double font) {
  // An axis this short may show a single power of ten, from which a reader cannot tell the scale,
  // so 2 and 5 get labels as well.
  const bool label_minor = axis.hi - axis.lo < 1.3;
  set_colour(cr, ink);
  cairo_set_line_width(cr, std::max(1.0, font * 0.07));
  for (int k = int(std::floor(axis.lo)); k <= int(std::ceil(axis.hi)); ++k) {
    for (int m = 1; m <= 9; ++m) {
      const double value = m * std::pow(10.0, k);
      if (!axis.holds(value)) continue;
      const double at = axis.at(value);
      const double tick = font * (m == 1 ? 0.55 : 0.3);
      // Ticks point into the plot: up from the lower edge (device y grows downwards) and to the
      // right from the left edge.
      if (horizontal) cairo_move_to(cr, at, cross_from), cairo_line_to(cr, at, cross_from - tick);
      else cairo_move_to(cr, cross_from, at), cairo_line_to(cr, cross_from + tick, at);
      cairo_stroke(cr);
      const bool labelled = m == 1 || (label_minor && (m == 2 || m == 5));
      if (!labelled) continue;
      const std::string label = m == 1 ? decade_label(k) : significant(value, 3);
      if (horizontal) draw_text(cr, label, at, cross_from + font * 1.35, font * 0.9, Anchor::centre);
      else draw_text(cr, label, cross_from - font * 0.5, at + font * 0.32, font * 0.9, Anchor::right);
    }
  }
}

// Hollow markers are filled with white rather than left open, so that lines under them do not show
// through. The fill preserves the path because the outline is stroked along it afterwards.
void draw_marker(cairo_t* cr, double x, double y, double r, bool filled, Rgb colour) {
  cairo_new_path(cr);
  cairo_arc(cr, x, y, r, 0, 2 * std::numbers::pi);
  if (filled) {
    set_colour(cr, colour);
    cairo_fill_preserve(cr);
  } else {
    set_colour(cr, {1, 1, 1});
    cairo_fill_preserve(cr);
  }
  set_colour(cr, colour);
  cairo_set_line_width(cr, std::max(1.0, r * 0.35));
  cairo_stroke(cr);
}

// count = prefactor · r^df between lo and hi.
void draw_law(cairo_t* cr, const LogAxis& ax, const LogAxis& ay, double prefactor, double df, double lo, double hi,
              double width, Rgb colour) {
  // Written so that a NaN in the prefactor or in either limit also ends here.
  if (!(lo > 0 && hi > lo && prefactor > 0 && std::isfinite(df))) return;
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  // A power law is a straight line on two logarithmic axes, so its two ends are enough.
  cairo_move_to(cr, ax.at(lo), ay.at(prefactor * std::pow(lo, df)));
  cairo_line_to(cr, ax.at(hi), ay.at(prefactor * std::pow(hi, df)));
  cairo_stroke(cr);
}

// Tints the r range from lo to hi over the full height of a box. Only the device ends of the
// vertical axis are read, never its values, so a caller may pass an axis of another scale. NaN
// limits draw nothing.
void draw_range_band(cairo_t* cr, const LogAxis& ax, const LogAxis& ay, double lo, double hi) {
  if (!(lo > 0 && hi > lo)) return;
  // The band is cut to the axis; a range wholly beside it leaves x1 no greater than x0 and draws
  // nothing.
  const double x0 = std::max(ax.at(lo), std::min(ax.from, ax.to)), x1 = std::min(ax.at(hi), std::max(ax.from, ax.to));
  if (!(x1 > x0)) return;
  set_colour(cr, range_tint);
  cairo_rectangle(cr, x0, ay.to, x1 - x0, ay.from - ay.to);
  cairo_fill(cr);
}

// The dash pattern stays on the context until it is cleared, so each user resets it after
// stroking, or later lines would be dashed too.
void set_dash(cairo_t* cr, double font) {
  const double dash[2] = {font * 0.6, font * 0.35};
  cairo_set_dash(cr, dash, 2, 0);
}

// The individual curves of an ensemble: the fainter the more there are, so
// that their mean and band stay in sight above them.
void set_ensemble_ink(cairo_t* cr, std::size_t curves, double font) {
  // Up to 22 curves get the full 0.35, 50 curves get 0.16, and from 100 curves on the opacity
  // stays at 0.08 so that they do not vanish.
  set_colour(cr, {0.45, 0.45, 0.45}, std::clamp(8.0 / double(std::max<std::size_t>(curves, 1)), 0.08, 0.35));
  cairo_set_line_width(cr, std::max(0.6, font * 0.05));
}

// A band between the device points (x, lo) and (x, hi), filled and edged,
// and the line of the mean through (x, mid) over a white casing, drawn
// over the individual curves.
void draw_mean_band(cairo_t* cr, const std::vector<double>& x, const std::vector<double>& lo,
                    const std::vector<double>& mid, const std::vector<double>& hi, double font) {
  if (x.empty()) return;
  const auto path = [&](const std::vector<double>& y) {
    for (std::size_t i = 0; i < x.size(); ++i) (i ? cairo_line_to : cairo_move_to)(cr, x[i], y[i]);
  };
  path(hi);
  // The outline goes forward along the upper edge and back along the lower one, which makes a
  // single polygon to fill. The test before the decrement lets the unsigned index reach 0 and
  // stop.
  for (std::size_t i = x.size(); i-- > 0;) cairo_line_to(cr, x[i], lo[i]);
  cairo_close_path(cr);
  set_colour(cr, data_blue, 0.3);
  cairo_fill(cr);
  set_colour(cr, data_blue, 0.85);
  cairo_set_line_width(cr, std::max(0.8, font * 0.07));
  path(hi), cairo_stroke(cr);
  path(lo), cairo_stroke(cr);
  set_colour(cr, {1, 1, 1}, 0.9);
  cairo_set_line_width(cr, font * 0.36);
  path(mid), cairo_stroke(cr);
  set_colour(cr, data_blue);
  cairo_set_line_width(cr, font * 0.2);
  path(mid), cairo_stroke(cr);
}

// The set law's Df as a dashed line of that slope through the fitted line
// at the middle (in log r) of the fit range, across the range.
void draw_set_slope(cairo_t* cr, const LogAxis& ax, const LogAxis& ay, double prefactor, double fit_df, double lo,
                    double hi, double set_df, double font) {
  if (!(lo > 0 && hi > lo && prefactor > 0 && std::isfinite(fit_df) && std::isfinite(set_df))) return;
  // The square root of lo times hi is the middle of the range in log r.
  const double mid = std::sqrt(lo * hi), at_mid = prefactor * std::pow(mid, fit_df);
  set_colour(cr, ink);
  set_dash(cr, font);
  // This prefactor makes both lines meet at mid. For a fit of 2 r^2 from 1 to 100, mid is 10 and
  // the count there 200; a set Df of 1 gives the prefactor 20, and 20 times 10 is 200 again.
  draw_law(cr, ax, ay, at_mid / std::pow(mid, set_df), set_df, lo, hi, font * 0.12, ink);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// A legend entry: a symbol (or none), its text and an exponent written
// after the text as a superscript.
enum class Symbol { none, filled_marker, hollow_marker, line, thick_line, faint_line, dashed_line, band, tint };
struct Entry {
  Symbol symbol;
  Rgb colour;
  std::string text;
  std::string superscript = {};
};

struct LegendSize {
  double w = 0, h = 0;
};

// The box is the padding on both sides, the symbol column, a gap and the widest text with its
// superscript. These factors of the font size repeat those in draw_legend, and both must change
// together or text runs out of its box.
LegendSize legend_size(cairo_t* cr, const std::vector<Entry>& entries, double font) {
  const double size = font * 0.95;
  double text_w = 0;
  for (const Entry& e : entries)
    text_w = std::max(text_w, text_width(cr, e.text, size) + text_width(cr, e.superscript, size * 0.7));
  return {font * 1.2 + font * 2.2 + font * 0.5 + text_w, font * 1.2 + font * 1.45 * double(entries.size())};
}

void draw_legend(cairo_t* cr, const std::vector<Entry>& entries, double x, double y, double font) {
  const double size = font * 0.95, line_h = font * 1.45, sym_w = font * 2.2, pad = font * 0.6;
  const LegendSize box = legend_size(cr, entries, font);
  set_colour(cr, {1, 1, 1}, 0.92);
  cairo_rectangle(cr, x, y, box.w, box.h);
  cairo_fill_preserve(cr);
  set_colour(cr, {0.7, 0.7, 0.7});
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const double cy = y + pad + line_h * (double(i) + 0.5);
    const double sx = x + pad;
    switch (e.symbol) {
      case Symbol::none: break;
      case Symbol::filled_marker: draw_marker(cr, sx + sym_w / 2, cy, font * 0.3, true, e.colour); break;
      case Symbol::hollow_marker: draw_marker(cr, sx + sym_w / 2, cy, font * 0.3, false, e.colour); break;
      case Symbol::line:
      case Symbol::thick_line:
      case Symbol::faint_line:
      case Symbol::dashed_line:
        set_colour(cr, e.colour, e.symbol == Symbol::faint_line ? 0.5 : 1.0);
        cairo_set_line_width(cr, font * (e.symbol == Symbol::thick_line ? 0.2 : e.symbol == Symbol::faint_line ? 0.07 : 0.15));
        if (e.symbol == Symbol::dashed_line) set_dash(cr, font);
        cairo_move_to(cr, sx, cy), cairo_line_to(cr, sx + sym_w, cy);
        cairo_stroke(cr);
        // Clears the pattern for the entries that follow; for the lines that were not dashed it
        // changes nothing.
        cairo_set_dash(cr, nullptr, 0, 0);
        break;
      case Symbol::band:
      case Symbol::tint:
        set_colour(cr, e.colour, e.symbol == Symbol::band ? 0.25 : 1.0);
        cairo_rectangle(cr, sx, cy - font * 0.4, sym_w, font * 0.8);
        cairo_fill(cr);
        break;
    }
    set_colour(cr, ink);
    const double tx = sx + sym_w + font * 0.5, baseline = cy + size * 0.35;
    const double w = draw_text(cr, e.text, tx, baseline, size);
    // The exponent starts where the text ends, which is why draw_text returns the advance width.
    if (!e.superscript.empty()) draw_text(cr, e.superscript, tx + w, baseline - size * 0.42, size * 0.7);
  }
}

// The corner of the plot box where the legend covers the fewest of the
// points drawn: upper left, lower right, upper right, lower left in this
// order of preference.
std::pair<double, double> legend_place(const LegendSize& box, const LogAxis& ax, const LogAxis& ay,
                                       const std::vector<std::pair<double, double>>& drawn, double font) {
  // The box keeps this distance from the axes, and points within the same distance around it count
  // as covered too, so that no marker touches its edge.
  const double m = font * 0.8;
  const std::pair<double, double> corners[4] = {{ax.from + m, ay.to + m},
                                                {ax.to - m - box.w, ay.from - m - box.h},
                                                {ax.to - m - box.w, ay.to + m},
                                                {ax.from + m, ay.from - m - box.h}};
  std::size_t best = 0, best_count = std::numeric_limits<std::size_t>::max();
  for (std::size_t c = 0; c < 4; ++c) {
    std::size_t count = 0;
    for (const auto& [x, y] : drawn)
      if (x >= corners[c].first - m && x <= corners[c].first + box.w + m && y >= corners[c].second - m &&
          y <= corners[c].second + box.h + m)
        ++count;
    // Strictly fewer, so that a tie leaves the corner that comes earlier in the list.
    if (count < best_count) best = c, best_count = count;
  }
  return corners[best];
}

struct Summary {
  double mean = NAN, sd = NAN, low = NAN;
};
// Mean, sample standard deviation (divisor n - 1) and lowest value: 1, 2 and 3 give 2, 1 and 1. A
// single value has the deviation 0, and no values leave all three NaN, which the drawing functions
// take as nothing to draw.
Summary summary(const std::vector<double>& values) {
  Summary s;
  if (values.empty()) return s;
  double sum = 0;
  for (double v : values) sum += v;
  s.mean = sum / double(values.size());
  double ss = 0;
  for (double v : values) ss += (v - s.mean) * (v - s.mean);
  s.sd = values.size() > 1 ? std::sqrt(ss / double(values.size() - 1)) : 0.0;
  s.low = *std::min_element(values.begin(), values.end());
  return s;
}

std::string set_law_text(const analysis::Law& law) {
  return "set law: slope Df = " + significant(law.df, 4) + " (kf " + significant(law.kf, 4) + "), through the fit's middle";
}

std::string fit_range_text(double lo, double hi) {
  return "fit range r = " + significant(lo, 3) + " \u2013 " + significant(hi, 3);
}

// log10 of the curve at log10 r = x, linear between its positive points; NaN outside them.
double interpolated_log(const analysis::FractalFit& fit, double x) {
  // The last positive point passed, in log10. Points that are not positive are skipped, so the
  // line bridges them; r must ascend. Between (1, 1) and (100, 1000), x = 1 gives 0 + 3 * 1 / 2 =
  // 1.5.
  double px = NAN, py = NAN;
  for (std::size_t i = 0; i < fit.r.size() && i < fit.count.size(); ++i) {
    if (!positive_point(fit.r[i], fit.count[i])) continue;
    const double qx = std::log10(fit.r[i]), qy = std::log10(fit.count[i]);
    // An exact hit is answered apart, because the first point has no predecessor to interpolate
    // from.
    if (qx == x) return qy;
    if (std::isfinite(px) && px < x && x < qx) return py + (qy - py) * (x - px) / (qx - px);
    px = qx, py = qy;
  }
  return NAN;
}

// The longest curve's r when every curve's r is its beginning (the pair
// counts of aggregates on one grid, the longer reaching farther), else
// nothing.
std::optional<std::vector<double>> shared_grid(std::span<const analysis::FractalFit> fits) {
  const analysis::FractalFit* longest = nullptr;
  for (const analysis::FractalFit& f : fits)
    if (!longest || f.r.size() > longest->r.size()) longest = &f;
  // A grid is shared only if each curve has a count for every r, which extended_count relies on,
  // and if its r values equal the start of the longest curve's. As that one is the longest, the
  // comparison cannot read past its end.
  if (!longest || longest->r.empty()) return std::nullopt;
  for (const analysis::FractalFit& f : fits)
    if (f.count.size() < f.r.size() || !std::equal(f.r.begin(), f.r.end(), longest->r.begin())) return std::nullopt;
  return longest->r;
}

// A curve's count on a grid of `size` points that it begins: beyond its own
// last point it keeps its last count. A pair count ends beyond the
// aggregate's largest distance, where it has reached N and stays.
std::vector<double> extended_count(const analysis::FractalFit& f, std::size_t size) {
  // Needs at least as many counts as r values, as shared_grid has checked. Counts of 1, 8 and 20
  // on a grid of five points become 1, 8, 20, 20, 20; an empty curve stays empty, having no last
  // count to repeat.
  std::vector<double> c(f.count.begin(), f.count.begin() + std::ptrdiff_t(f.r.size()));
  if (!c.empty()) c.resize(size, c.back());
  return c;
}

// The ensemble's local slope: at each r of the curves' inner points, the
// mean and standard deviation of the finite slopes there. On a shared grid
// the curves that end earlier count on with the slope 0 of their constant
// count, so that the mean runs as far as the curves do.
struct SlopeCurve {
  std::vector<double> r, mean, sd;
};
SlopeCurve mean_slope(std::span<const analysis::FractalFit> fits) {
  // Keyed by the exact r, so slopes are averaged together only where curves have identical r
  // values. The map also puts the resulting curve in ascending r.
  std::map<double, std::vector<double>> at;
  const std::optional<std::vector<double>> grid = fits.size() > 1 ? shared_grid(fits) : std::nullopt;
  for (const analysis::FractalFit& f : fits) {
    std::vector<double> slope_r, slope;
    // On a shared grid the slopes are computed anew from the extended counts, as the stored ones
    // end with their own curve. A single curve, or curves on differing grids, keep the stored
    // slopes.
    if (grid && !f.r.empty()) analysis::local_slopes(*grid, extended_count(f, grid->size()), slope_r, slope);
    else slope_r = f.slope_r, slope = f.local_slope;
    for (std::size_t k = 0; k < slope_r.size() && k < slope.size(); ++k)
      if (std::isfinite(slope[k]) && slope_r[k] > 0) at[slope_r[k]].push_back(slope[k]);
  }
  SlopeCurve c;
  for (const auto& [r, values] : at) {
    const Summary s = summary(values);
    c.r.push_back(r), c.mean.push_back(s.mean), c.sd.push_back(s.sd);
  }
  return c;
}

struct LinearAxis {
  double lo = 0, hi = 1, from = 0, to = 1;
  double at(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// The slope axis: the slopes shown and the levels drawn, padded, within [0, 4].
LinearAxis slope_axis(const SlopeCurve& c, const LogAxis& ax, std::span<const double> levels, double from, double to) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  // Only slopes at an r that the plot shows count, each with its deviation, so that the band fits
  // as well.
  for (std::size_t i = 0; i < c.r.size(); ++i)
    if (ax.holds(c.r[i])) lo = std::min(lo, c.mean[i] - c.sd[i]), hi = std::max(hi, c.mean[i] + c.sd[i]);
  for (const double v : levels)
    if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
  // With no slope and no level to show, the ends are still infinite, and a plain range from 1 to 2
  // takes their place.
  if (!(lo <= hi)) lo = 1, hi = 2;
  lo = std::max(0.0, lo - 0.15), hi = std::min(4.0, hi + 0.15);
  // Keeps small noise from filling the panel. Slopes and levels between 1.7 and 1.8 give 1.55 to
  // 1.95 after padding, which is stretched about 1.75 to 1.45 to 2.05.
  if (hi - lo < 0.6) {
    const double mid = (lo + hi) / 2;
    lo = mid - 0.3, hi = mid + 0.3;
  }
  return {lo, hi, from, to};
}

// Grid lines (labels false) or labels left of the panel at steps of 0.5, or 0.25 for a short axis.
void draw_slope_ticks(cairo_t* cr, const LinearAxis& ay, const LogAxis& ax, double font, bool labels) {
  const double step = ay.hi - ay.lo > 1.5 ? 0.5 : 0.25;
  // Starts at the first multiple of the step on the axis: from 1.45 with step 0.25 the ticks are
  // 1.5, 1.75 and 2. Both steps are exact in binary, so repeated addition gathers no error.
  for (double v = std::ceil(ay.lo / step) * step; v <= ay.hi + 1e-9; v += step) {
    if (labels) {
      set_colour(cr, ink);
      draw_text(cr, fixed(v, step < 0.5 ? 2 : 1), ax.from - font * 0.5, ay.at(v) + font * 0.32, font * 0.9, Anchor::right);
      continue;
    }
    set_colour(cr, {0.88, 0.88, 0.88});
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, ax.from, ay.at(v)), cairo_line_to(cr, ax.to, ay.at(v));
    cairo_stroke(cr);
  }
}

void draw_level(cairo_t* cr, const LogAxis& ax, const LinearAxis& ay, double v, double lo, double hi, Rgb colour,
                bool dashed, double font) {
  if (!std::isfinite(v) || v < ay.lo || v > ay.hi) return;
  set_colour(cr, colour);
  cairo_set_line_width(cr, font * 0.13);
  if (dashed) set_dash(cr, font);
  // The limits are values of r and are cut to the sides of the box.
  cairo_move_to(cr, std::max(ax.from, ax.at(lo)), ay.at(v)), cairo_line_to(cr, std::min(ax.to, ax.at(hi)), ay.at(v));
  cairo_stroke(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The panel of the local slope under the plot, from `top` to `bottom`, on
// the plot's r axis: the slope of one curve (markers filled inside the fit
// range) or of an ensemble (each faintly, the mean with a band of one
// standard deviation), the fitted Df over the fit range and the set Df.
void draw_slope_panel(cairo_t* cr, const LogAxis& ax, double top, double bottom, std::span<const analysis::FractalFit> fits,
                      double fit_df, double fit_lo, double fit_hi, std::optional<double> set_df, double font) {
  const SlopeCurve c = mean_slope(fits);
  const double levels[2] = {fit_df, set_df.value_or(NAN)};
  const LinearAxis ay = slope_axis(c, ax, levels, bottom, top);
  // Lines and markers beyond the axis are cut at the panel's edge until the restore below; the
  // frame, ticks and labels need the clip gone and come after it.
  cairo_save(cr);
  cairo_rectangle(cr, ax.from, top, ax.to - ax.from, bottom - top);
  cairo_clip(cr);
  // The band takes only the device ends of its vertical axis, so the 0 and 1 have no effect.
  draw_range_band(cr, ax, {0, 1, bottom, top}, fit_lo, fit_hi);
  draw_slope_ticks(cr, ay, ax, font, false);
  if (fits.size() > 1) {
    set_ensemble_ink(cr, fits.size(), font);
    for (const analysis::FractalFit& f : fits) {
      bool first = true;
      for (std::size_t k = 0; k < f.slope_r.size() && k < f.local_slope.size(); ++k) {
        if (!std::isfinite(f.local_slope[k])) continue;
        (first ? cairo_move_to : cairo_line_to)(cr, ax.at(f.slope_r[k]), ay.at(f.local_slope[k]));
        first = false;
      }
      cairo_stroke(cr);
    }
    std::vector<double> x, lo, mid, hi;
    for (std::size_t i = 0; i < c.r.size(); ++i) {
      const double sd = std::isfinite(c.sd[i]) ? c.sd[i] : 0;
      x.push_back(ax.at(c.r[i])), lo.push_back(ay.at(c.mean[i] - sd)), mid.push_back(ay.at(c.mean[i])),
          hi.push_back(ay.at(c.mean[i] + sd));
    }
    draw_mean_band(cr, x, lo, mid, hi, font);
  } else {
    set_colour(cr, data_blue);
    cairo_set_line_width(cr, font * 0.1);
    for (std::size_t i = 0; i < c.r.size(); ++i) (i ? cairo_line_to : cairo_move_to)(cr, ax.at(c.r[i]), ay.at(c.mean[i]));
    cairo_stroke(cr);
  }
  if (fits.size() == 1)
    for (std::size_t i = 0; i < c.r.size(); ++i)
      draw_marker(cr, ax.at(c.r[i]), ay.at(c.mean[i]), font * 0.22, c.r[i] >= fit_lo && c.r[i] <= fit_hi, data_blue);
  draw_level(cr, ax, ay, fit_df, fit_lo, fit_hi, fit_red, false, font);
  // The set Df holds for every r, so its line spans the whole axis; the ends are turned from log10
  // back to r, which draw_level expects.
  if (set_df) draw_level(cr, ax, ay, *set_df, std::pow(10.0, ax.lo), std::pow(10.0, ax.hi), ink, true, font);
  cairo_restore(cr);
  set_colour(cr, ink);
  cairo_set_line_width(cr, std::max(1.0, font * 0.08));
  cairo_rectangle(cr, ax.from, top, ax.to - ax.from, bottom - top);
  cairo_stroke(cr);
  draw_log_ticks(cr, ax, true, bottom, font);
  draw_slope_ticks(cr, ay, ax, font, true);
  cairo_save(cr);
  cairo_translate(cr, font * 1.5, (top + bottom) / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  draw_text(cr, "local slope", 0, 0, font * 0.9, Anchor::centre);
  cairo_restore(cr);
}

}  // namespace

namespace {

// The common range of curves on grids of their own: from the highest first
// point to the farthest last one (a curve keeps its last count beyond its
// end), 40 points evenly spaced in log r.
std::vector<double> interpolation_grid(std::span<const analysis::FractalFit> fits) {
  // Both ends start at minus infinity because both are raised: the grid begins at the highest
  // first point and ends at the farthest last one. Curves over 1 to 10 and 2 to 50 give 2 to 50.
  Range both{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const analysis::FractalFit& f : fits) {
    Range own;
    for (std::size_t i = 0; i < f.r.size() && i < f.count.size(); ++i)
      if (positive_point(f.r[i], f.count[i])) own.add(f.r[i]);
    if (own.empty()) continue;
    both.lo = std::max(both.lo, own.lo), both.hi = std::max(both.hi, own.hi);
  }
  std::vector<double> grid;
  // Also true when no curve had a positive point, as both ends are then still minus infinity.
  if (!(both.lo < both.hi)) return grid;
  constexpr int points = 40;
  // Dividing by one less than the number of points puts the last one on the upper end.
  for (int i = 0; i < points; ++i) grid.push_back(std::pow(10.0, both.lo + (both.hi - both.lo) * i / (points - 1)));
  return grid;
}

// log10 of a curve at r, interpolated, or its last count beyond its end.
double log_count_at(const analysis::FractalFit& f, double r) {
  // Interpolation gives NaN on either side of the curve. The loop below then finds the last
  // positive point: an r beyond it takes that point's count, and an r before the curve stays NaN
  // and leaves the curve out of the mean there.
  const double l = interpolated_log(f, std::log10(r));
  if (std::isfinite(l)) return l;
  for (std::size_t i = std::min(f.r.size(), f.count.size()); i-- > 0;)
    if (positive_point(f.r[i], f.count[i])) return f.r[i] < r ? std::log10(f.count[i]) : NAN;
  return NAN;
}

}  // namespace

// Averages the logarithms of the counts, which makes the mean a geometric one: counts of 10 and
// 1000 give log10 = 2, that is 100. Curves on a shared grid are averaged at its own points,
// extended to the longest; others are interpolated on a common grid. Non-positive counts are left
// out point by point.
MeanCurve mean_curve(std::span<const analysis::FractalFit> fits) {
  MeanCurve curve;
  if (fits.empty()) return curve;
  const std::optional<std::vector<double>> shared = shared_grid(fits);
  std::vector<std::vector<double>> counts;
  if (shared)
    for (const analysis::FractalFit& f : fits) counts.push_back(extended_count(f, shared->size()));
  const std::vector<double> grid = shared ? *shared : interpolation_grid(fits);
  for (std::size_t i = 0; i < grid.size(); ++i) {
    std::vector<double> logs;
    for (std::size_t k = 0; k < fits.size(); ++k) {
      const double l = shared ? (i < counts[k].size() && positive_point(grid[i], counts[k][i]) ? std::log10(counts[k][i]) : NAN)
                              : log_count_at(fits[k], grid[i]);
      if (std::isfinite(l)) logs.push_back(l);
    }
    // An r without any usable count is skipped, so the result can have fewer points than the grid;
    // its three vectors stay in step.
    if (logs.empty() || !(grid[i] > 0)) continue;
    const Summary s = summary(logs);
    curve.r.push_back(grid[i]);
    curve.mean_log10.push_back(s.mean);
    curve.sd_log10.push_back(s.sd);
  }
  return curve;
}

// Throws std::invalid_argument for no curves, for a width outside 200 to 16000 and for curves
// without a positive point. A width of zero or less selects the default before that check.
std::string plot_fits(std::span<const analysis::FractalFit> fits, const PlotOptions& options, PictureFormat format) {
  if (fits.empty()) throw std::invalid_argument("nothing to plot");
  const int width = options.width > 0 ? options.width : default_plot_width;
  if (width < 200 || width > 16000) throw std::invalid_argument("the width must lie between 200 and 16000");
  const bool with_slope = options.local_slope;
  const int height = int(std::lround(width * (with_slope ? 0.98 : 0.72)));
  // Nearly all distances and line widths below are multiples of this size, so the picture scales
  // with its width: 1000 gives 17, and below about 530 it stays at 9 to remain legible.
  const double font = std::max(9.0, width * 0.017);
  const bool ensemble = fits.size() > 1;
  const std::string caption = with_source(options.caption, options.source);
  const std::optional<double> set_df = options.law ? std::optional<double>(options.law->df) : std::nullopt;

  Range xs, ys;
  for (const analysis::FractalFit& f : fits)
    for (std::size_t i = 0; i < f.r.size() && i < f.count.size(); ++i)
      if (positive_point(f.r[i], f.count[i])) xs.add(f.r[i]), ys.add(f.count[i]);
  // Both ranges are filled by the same points, so one test covers the two, and padded() gets no
  // empty range.
  if (xs.empty()) throw std::invalid_argument("no point of the curve is positive, nothing to show on log axes");
  const MeanCurve mean = ensemble ? mean_curve(fits) : MeanCurve{};
  // The edges of the mean band may lie beyond every single curve and must widen the axis before it
  // is fixed.
  for (std::size_t i = 0; i < mean.r.size(); ++i)
    ys.add(std::pow(10.0, mean.mean_log10[i] + mean.sd_log10[i])), ys.add(std::pow(10.0, mean.mean_log10[i] - mean.sd_log10[i]));

  const double left = font * 5.2, right = font * 1.6;
  const double top = font * (options.title.empty() ? 1.5 : 3.2);
  const double bottom = font * (caption.empty() ? 4.0 : 5.8);
  // The slope panel takes a quarter of the height under the main plot,
  // with room between them for the main plot's r labels.
  const double slope_h = with_slope ? height * 0.25 : 0, gap = with_slope ? font * 2.0 : 0;
  const LogAxis ax = padded(xs, left, width - right);
  // The lower edge goes first, so that larger counts lie higher on the page.
  const LogAxis ay = padded(ys, height - bottom - slope_h - gap, top);

  Canvas canvas(format, width, height);
  cairo_t* cr = canvas.cr();
  set_colour(cr, {1, 1, 1});
  cairo_paint(cr);
  // The clip set here holds until the restore after both branches; what is drawn in between stays
  // within the plot box.
  cairo_save(cr);
  cairo_rectangle(cr, ax.from, ay.to, ax.to - ax.from, ay.from - ay.to);
  cairo_clip(cr);

  std::vector<double> dfs, kfs, r2s, log_prefactors, log_lo, log_hi;
  for (const analysis::FractalFit& f : fits) {
    if (!f.valid) continue;
    dfs.push_back(f.df), kfs.push_back(f.kf), r2s.push_back(f.r_squared);
    // Prefactors and limits are gathered as natural logarithms, so that exp of their mean is the
    // geometric mean, the middle on a log axis. These three vectors grow together and can be
    // shorter than the ones above.
    if (f.prefactor > 0 && f.fit_lo > 0 && f.fit_hi > f.fit_lo)
      log_prefactors.push_back(std::log(f.prefactor)), log_lo.push_back(std::log(f.fit_lo)),
          log_hi.push_back(std::log(f.fit_hi));
  }
  const Summary df = summary(dfs), kf = summary(kfs), r2 = summary(r2s);
  std::vector<Entry> legend;
  std::vector<std::pair<double, double>> drawn;  // device points of the curves and lines, for the legend
  auto note_law = [&](double prefactor, double law_df, double lo, double hi) {
    if (!(lo > 0 && hi > lo && prefactor > 0)) return;
    // Notes 21 points evenly spaced in log r along the line, so that the legend avoids the line as
    // it avoids the data.
    for (int i = 0; i <= 20; ++i) {
      const double r = lo * std::pow(hi / lo, i / 20.0);
      drawn.emplace_back(ax.at(r), ay.at(prefactor * std::pow(r, law_df)));
    }
  };
  const std::string method = fits[0].method.empty() ? "" : " (" + fits[0].method + ")";

  if (!ensemble) {
    const analysis::FractalFit& f = fits[0];
    // Painted before the grid, the fit and the markers, as an opaque tint would hide anything
    // under it.
    if (f.valid) draw_range_band(cr, ax, ay, f.fit_lo, f.fit_hi);
    draw_log_grid(cr, ax, true, ay.from, ay.to);
    draw_log_grid(cr, ay, false, ax.from, ax.to);
    if (f.valid) draw_law(cr, ax, ay, f.prefactor, f.df, f.fit_lo, f.fit_hi, font * 0.15, fit_red);
    if (f.valid && set_df) draw_set_slope(cr, ax, ay, f.prefactor, f.df, f.fit_lo, f.fit_hi, *set_df, font);
    for (std::size_t i = 0; i < f.r.size() && i < f.count.size(); ++i) {
      if (!positive_point(f.r[i], f.count[i])) continue;
      // The limits belong to the range; without a valid fit every marker is hollow.
      const bool inside = f.valid && f.r[i] >= f.fit_lo && f.r[i] <= f.fit_hi;
      draw_marker(cr, ax.at(f.r[i]), ay.at(f.count[i]), font * 0.28, inside, data_blue);
      drawn.emplace_back(ax.at(f.r[i]), ay.at(f.count[i]));
    }
    if (f.valid) note_law(f.prefactor, f.df, f.fit_lo, f.fit_hi);
    if (f.valid) {
      legend.push_back({Symbol::filled_marker, data_blue, "data" + method + ", inside the fit range"});
      legend.push_back({Symbol::hollow_marker, data_blue, "data, outside the fit range"});
      legend.push_back({Symbol::line, fit_red, "fit: " + options.y_symbol + " = " + significant(f.prefactor, 4) + " r", fixed(f.df, 3)});
      if (set_df) legend.push_back({Symbol::dashed_line, ink, set_law_text(*options.law)});
      legend.push_back({Symbol::tint, range_tint, fit_range_text(f.fit_lo, f.fit_hi)});
      legend.push_back({Symbol::none, ink,
                        "Df = " + fixed(f.df, 3) + (std::isfinite(f.df_stderr) ? " (the fit's standard error " + fixed(f.df_stderr, 3) + ")" : "")});
      legend.push_back({Symbol::none, ink, "kf = " + significant(f.kf, 4) + " (N / (Rg/2)^Df with that Df)"});
      legend.push_back({Symbol::none, ink, "R\u00b2 = " + fixed(f.r_squared, 4)});
    } else {
      legend.push_back({Symbol::hollow_marker, data_blue, "data" + method});
      legend.push_back({Symbol::none, ink, "no fit: too few points or too small an aggregate"});
    }
  } else {
    if (!log_lo.empty()) draw_range_band(cr, ax, ay, std::exp(summary(log_lo).mean), std::exp(summary(log_hi).mean));
    draw_log_grid(cr, ax, true, ay.from, ay.to);
    draw_log_grid(cr, ay, false, ax.from, ax.to);
    set_ensemble_ink(cr, fits.size(), font);
    for (const analysis::FractalFit& f : fits) {
      bool first = true;
      for (std::size_t i = 0; i < f.r.size() && i < f.count.size(); ++i) {
        if (!positive_point(f.r[i], f.count[i])) continue;
        drawn.emplace_back(ax.at(f.r[i]), ay.at(f.count[i]));
        // The first drawn point is tracked by a flag and not by the index, because leading points
        // may have been skipped.
        if (first) cairo_move_to(cr, ax.at(f.r[i]), ay.at(f.count[i]));
        else cairo_line_to(cr, ax.at(f.r[i]), ay.at(f.count[i]));
        first = false;
      }
      // Each curve is stroked alone, so that faint curves add up where they overlap; one stroke
      // for all would paint the crossings only once.
      cairo_stroke(cr);
    }
    std::vector<double> x, lo, mid, hi;
    for (std::size_t i = 0; i < mean.r.size(); ++i) {
      const double m = mean.mean_log10[i], sd = std::isfinite(mean.sd_log10[i]) ? mean.sd_log10[i] : 0;
      x.push_back(ax.at(mean.r[i])), lo.push_back(ay.at(std::pow(10.0, m - sd))),
          mid.push_back(ay.at(std::pow(10.0, m))), hi.push_back(ay.at(std::pow(10.0, m + sd)));
    }
    draw_mean_band(cr, x, lo, mid, hi, font);
    // The mean of log count is the line of mean Df through the geometric
    // mean of the prefactors, wherever the curves follow their fits.
    if (!log_prefactors.empty())
      note_law(std::exp(summary(log_prefactors).mean), df.mean, std::exp(summary(log_lo).mean),
               std::exp(summary(log_hi).mean));
    if (!log_prefactors.empty())
      draw_law(cr, ax, ay, std::exp(summary(log_prefactors).mean), df.mean, std::exp(summary(log_lo).mean),
               std::exp(summary(log_hi).mean), font * 0.15, fit_red);
    if (!log_prefactors.empty() && set_df)
      draw_set_slope(cr, ax, ay, std::exp(summary(log_prefactors).mean), df.mean, std::exp(summary(log_lo).mean),
                     std::exp(summary(log_hi).mean), *set_df, font);
    legend.push_back({Symbol::faint_line, {0.45, 0.45, 0.45}, "each aggregate (" + std::to_string(fits.size()) + ")" + method});
    legend.push_back({Symbol::thick_line, data_blue, "mean of log " + options.y_symbol});
    legend.push_back({Symbol::band, data_blue, "\u00b1 1 standard deviation"});
    if (!dfs.empty()) {
      legend.push_back({Symbol::line, fit_red, "mean fit: " + options.y_symbol + " = " + significant(std::exp(summary(log_prefactors).mean), 4) + " r",
                        fixed(df.mean, 3)});
      if (set_df) legend.push_back({Symbol::dashed_line, ink, set_law_text(*options.law)});
      legend.push_back({Symbol::tint, range_tint,
                        "mean " + fit_range_text(std::exp(summary(log_lo).mean), std::exp(summary(log_hi).mean))});
      legend.push_back({Symbol::none, ink, "Df = " + fixed(df.mean, 3) + " \u00b1 " + fixed(df.sd, 3) + " (mean \u00b1 s.d. of " +
                                               std::to_string(dfs.size()) + " fits)"});
      legend.push_back({Symbol::none, ink, "kf = " + significant(kf.mean, 4) + " \u00b1 " + significant(kf.sd, 2) + " (each from its Df)"});
      legend.push_back({Symbol::none, ink, "R\u00b2 = " + fixed(r2.mean, 4) + " (lowest " + fixed(r2.low, 4) + ")"});
    }
    // The number of fits behind the means is smaller than that of the curves when some have no
    // valid fit, and the legend says by how many.
    if (dfs.size() < fits.size())
      legend.push_back({Symbol::none, ink, std::to_string(fits.size() - dfs.size()) + " without a fit (too few points)"});
  }
  // Lifts the clip, as tick labels, axis titles, caption and legend may lie outside the plot box.
  cairo_restore(cr);

  set_colour(cr, ink);
  cairo_set_line_width(cr, std::max(1.0, font * 0.08));
  cairo_rectangle(cr, ax.from, ay.to, ax.to - ax.from, ay.from - ay.to);
  cairo_stroke(cr);
  draw_log_ticks(cr, ax, true, ay.from, font);
  draw_log_ticks(cr, ay, false, ax.from, font);
  double axis_bottom = ay.from;
  if (with_slope) {
    // Without a valid fit this is NaN, which leaves out the level in the panel and does not affect
    // its axis.
    const double fit_df = ensemble ? df.mean : fits[0].valid ? fits[0].df : NAN;
    const double lo = ensemble ? (log_lo.empty() ? NAN : std::exp(summary(log_lo).mean)) : fits[0].fit_lo;
    const double hi = ensemble ? (log_hi.empty() ? NAN : std::exp(summary(log_hi).mean)) : fits[0].fit_hi;
    // The r title below is placed from here, so it moves under the slope panel when there is one.
    axis_bottom = ay.from + gap + slope_h;
    draw_slope_panel(cr, ax, ay.from + gap, axis_bottom, fits, fit_df, lo, hi, set_df, font);
  }
  draw_text(cr, options.x_label, (ax.from + ax.to) / 2, axis_bottom + font * 2.9, font, Anchor::centre);
  cairo_save(cr);
  // The origin is moved before the turn, so the text is centred on the axis at (0, 0) and reads
  // upwards; the save and restore keep the turn from whatever follows.
  cairo_translate(cr, font * 1.5, (ay.from + ay.to) / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  draw_text(cr, options.y_label, 0, 0, font, Anchor::centre);
  cairo_restore(cr);
  if (!options.title.empty()) draw_text(cr, options.title, (ax.from + ax.to) / 2, font * 1.9, font * 1.1, Anchor::centre, true);
  if (!caption.empty()) {
    double size = font * 0.85;
    const double w = text_width(cr, caption, size), room = width - font * 2;
    // A caption that is too long is shrunk in proportion, not wrapped: one of 900 units in a room
    // of 600 gets two thirds of the size.
    if (w > room) size *= room / w;
    draw_text(cr, caption, font, height - font * 0.9, size);
  }
  // Placed last, when all curves and lines have been noted in drawn, and painted over the plot.
  const auto [lx, ly] = legend_place(legend_size(cr, legend, font), ax, ay, drawn, font);
  draw_legend(cr, legend, lx, ly, font);
  return canvas.finish();
}

}  // namespace aggregate::detail::pictures
