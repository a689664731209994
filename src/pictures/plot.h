#pragma once

// The log-log plot behind a fractal-dimension estimate: the points of the
// method's curve, the fitted line over its fit range, and the fit's Df (with
// its standard error, so labelled), the kf derived from it and R² in the
// legend; with a set law, a line of the set Df's slope through the middle
// of the fit. Under it, on the same r axis, the local slope d ln n / d ln r
// of the curve, with the fitted and the set Df as levels. With the fits of
// several aggregates (an ensemble): each curve faintly, their mean with a
// band of one standard deviation, and the spread of the estimates in the
// legend; the panel below shows the mean local slope and its spread.

#include <span>
#include <string>
#include <vector>

#include "analysis/quality.h"
#include "pictures/canvas.h"
#include "pictures/caption.h"

namespace aggregate::detail::pictures {

inline constexpr int default_plot_width = 1000;

struct PlotOptions {
  int width = 0;                    // 0 for the default; height is 0.72 × width
  std::string x_label = "r (monomer radii)";
  std::string y_label = "N(r) (monomers)";
  std::string y_symbol = "N";       // the counted quantity in the legend's formulas
  std::string title;                // above the plot
  std::string caption;              // under it
  std::optional<PictureSource> source;  // appended to the caption: file, mode, law, seed, precision
  // The set law: its Df is drawn as a line of that slope through the
  // middle of the fit, and as a level in the panel of the local slope.
  std::optional<analysis::Law> law;
  bool local_slope = true;          // the panel of d ln n / d ln r under the plot
};

// The ensemble's curve: at each r the mean and standard deviation of
// log10 count over the aggregates, leaving out counts that are not
// positive. Curves are compared at common r: their own first points when
// they all start on one grid (longer ones then run past the mean), else
// 40 points evenly spaced in log r over the range they all cover,
// interpolated linearly in log-log.
struct MeanCurve {
  std::vector<double> r, mean_log10, sd_log10;
};
MeanCurve mean_curve(std::span<const analysis::FractalFit> fits);

// The picture's bytes. Throws std::invalid_argument when there is no fit or
// no curve has a positive point, std::runtime_error when cairo fails.
std::string plot_fits(std::span<const analysis::FractalFit> fits, const PlotOptions& options, PictureFormat format);

}  // namespace aggregate::detail::pictures
