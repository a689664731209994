// Ensemble validation of a growth model (not a test): builds aggregates of
// several sizes and seeds, and fits log N = log kf + Df log(Rg / 2) over all
// of them (Rg of the centres, monomer radii; kf in the diameter convention,
// kf' = kf / 2^Df in the radius convention). Prints one Markdown row:
//   | model | settings | aggregates | N | Df (95 %) | kf | kf' | A | l1/l3 |
// with the mean asphericity A and mean ratio of the largest to the smallest
// eigenvalue of the gyration tensor.
//
// Usage: growth_validation MODEL SEEDS N1,N2,... [key=value ...]
//   keys as growth_bench's, and
//   stop=K   box models: stop each run at K clusters and fit every cluster
//            of at least `least` monomers (default 16) instead of the one
//            aggregate of the run

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cell_grid.h"
#include "analysis/line_fit.h"
#include "analysis/shape.h"
#include "growth/growth.h"

namespace growth = aggregate::detail::growth;
namespace analysis = aggregate::detail::analysis;

namespace {

struct Options {
  growth::GrowthSettings s;
  std::int32_t seeds = 0;
  std::vector<std::int32_t> sizes;
  std::int32_t stop = 0, least = 16;
  std::string shown;  // the settings given, for the row
};

bool set(Options& o, const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = arg.substr(0, eq);
  const char* v = arg.c_str() + eq + 1;
  growth::GrowthSettings& s = o.s;
  if (key == "volume_fraction")
    s.volume_fraction = std::atof(v);
  else if (key == "box_side")
    s.box_side = std::atof(v);
  else if (key == "sticking")
    s.sticking = std::atof(v);
  else if (key == "step")
    s.step = std::atof(v);
  else if (key == "stop")
    o.stop = std::atoi(v);
  else if (key == "least")
    o.least = std::atoi(v);
  else
    return false;
  o.shown += (o.shown.empty() ? "" : ", ") + arg;
  return true;
}

// The clusters of a set of centres: runs of the pieces of its contact graph.
std::vector<std::vector<analysis::Vec3>> pieces(const std::vector<analysis::Vec3>& c) {
  std::vector<int> root(c.size());
  std::iota(root.begin(), root.end(), 0);
  const auto find = [&](int i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  analysis::CellGrid grid(c, 4.0);
  grid.for_each_pair(2.0 + 1e-6,
                     [&](std::int32_t i, std::int32_t j, double) { root[find(i)] = find(j); });
  std::vector<std::vector<analysis::Vec3>> out;
  std::vector<int> slot(c.size(), -1);
  for (std::size_t i = 0; i < c.size(); ++i) {
    int& s = slot[static_cast<std::size_t>(find(static_cast<int>(i)))];
    if (s < 0) {
      s = static_cast<int>(out.size());
      out.emplace_back();
    }
    out[static_cast<std::size_t>(s)].push_back(c[i]);
  }
  return out;
}

struct Measure {
  double n, rg, asphericity, elongation;
};

Measure measure(const std::vector<analysis::Vec3>& c) {
  analysis::Vec3 m;
  for (const auto& p : c) m.x += p.x, m.y += p.y, m.z += p.z;
  const double n = static_cast<double>(c.size());
  m.x /= n, m.y /= n, m.z /= n;
  const std::array<double, 3> l = analysis::symmetric_eigenvalues(analysis::gyration_tensor(c, m));
  return {n, std::sqrt(l[0] + l[1] + l[2]), analysis::kappa2(l), l[2] / l[0]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: growth_validation MODEL SEEDS N1,N2,... [key=value ...]\n");
    return 2;
  }
  Options o;
  const auto model = growth::model_of(argv[1]);
  if (!model) return 2;
  o.s.model = *model;
  o.seeds = std::atoi(argv[2]);
  std::stringstream list(argv[3]);
  for (std::string item; std::getline(list, item, ',');) o.sizes.push_back(std::atoi(item.c_str()));
  for (int i = 4; i < argc; ++i) {
    if (!set(o, argv[i])) {
      std::fprintf(stderr, "growth_validation: unknown setting %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<Measure> all;
  for (const std::int32_t n : o.sizes) {
    for (std::int32_t seed = 1; seed <= o.seeds; ++seed) {
      growth::GrowthSettings s = o.s;
      s.npart = n;
      s.seed = seed;
      if (o.stop > 0) s.clusters = o.stop;
      std::vector<aggregate::PointD> out(static_cast<std::size_t>(n));
      if (const aggregate::Error e = growth::grow(s, out)) {
        std::fprintf(stderr, "growth_validation: %s\n", e.message.c_str());
        return 1;
      }
      std::vector<analysis::Vec3> c;
      for (const auto& p : out) c.push_back({p.x, p.y, p.z});
      if (o.stop == 0) {
        all.push_back(measure(c));
        continue;
      }
      for (const auto& piece : pieces(c)) {
        if (static_cast<std::int32_t>(piece.size()) >= o.least) all.push_back(measure(piece));
      }
    }
  }
  // log N on log(Rg / 2), over all aggregates; and log(Rg / 2) on log N,
  // whose slope is 1 / Df. The scatter of Rg at one N biases the slope of
  // the first low (regression dilution, by about the share of that scatter
  // in the variance of log Rg); N has none, so the second is free of it.
  std::vector<double> x, y;
  double a = 0, e = 0, lo = 1e300, hi = 0;
  for (const Measure& m : all) {
    x.push_back(std::log(m.rg / 2.0));
    y.push_back(std::log(m.n));
    a += m.asphericity, e += m.elongation;
    lo = std::fmin(lo, m.n), hi = std::fmax(hi, m.n);
  }
  const analysis::LineFit f = analysis::fit_line(x, y), g = analysis::fit_line(y, x);
  const double count = static_cast<double>(all.size());
  const double kf = std::exp(f.intercept);
  // log(Rg/2) = (log N - log kf) / Df: slope 1/Df, intercept -log(kf)/Df.
  const double df2 = 1.0 / g.slope, kf2 = std::exp(-g.intercept * df2);
  std::printf(
      "| %s | %s | %zu | %.0f-%.0f | %.3f (%.3f-%.3f) | %.3f | %.3f | %.3f (%.3f-%.3f) | %.3f | "
      "%.3f | %.3f | %.2f |\n",
      argv[1], o.shown.empty() ? "-" : o.shown.c_str(), all.size(), lo, hi, f.slope, f.slope_low(),
      f.slope_high(), kf, kf / std::pow(2.0, f.slope), df2, 1.0 / g.slope_high(),
      1.0 / g.slope_low(), kf2, kf2 / std::pow(2.0, df2), a / count, e / count);
  return 0;
}
