// The measurements behind the quality record's tolerances and morphology
// verdicts (docs/record.md): one CSV line per coordinate file with what
// rounding did to its contacts and what shape it has.
//
// Usage: record_study FILE... > table.csv
// The law, mode and precision are read from the file's name as aggtool
// batch gives it (<mode>_n<N>_kf<kf>_df<Df>[_refined]_<seed>.dat).
//
// Columns: the name's settings; X, the largest coordinate magnitude; Rg;
// join, the smallest tolerance at which the file is one piece (the
// longest bond of a minimum spanning tree of the pairs within 2.5, less 2;
// inf beyond); deepest, 2 less the smallest distance; bond_q50, bond_q99,
// bond_q999, quantiles of |d - 2| over that tree's bonds; z_<t>, the mean
// coordination within 2 + t; the eigenvalue ratios and kappa^2; the fitted
// Df; the plateau's mean and drift; the local slope at r/Rg = 0.05 ... 1;
// the law fitted to the growth of the file's first k monomers; Rg / law;
// the tolerances derived for the file's precision and its extent, the mean
// coordination, verdict and findings of the record judged with them.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "analysis/cell_grid.h"
#include "analysis/law_fit.h"
#include "analysis/quality.h"
#include "ensemble/coordinate_file.h"

using namespace aggregate::detail;
using analysis::Vec3;

namespace {

struct Name {
  std::string mode, precision = "reference";
  double kf = NAN, df = NAN;
  long n = 0, seed = 0;
};

Name parse_name(const std::string& path) {
  static const std::regex re(R"(([a-z]+)_n(\d+)_kf([0-9.]+)_df([0-9.]+)(_refined)?_(\d+)\.dat$)");
  std::smatch m;
  Name n;
  if (!std::regex_search(path, m, re)) return n;
  n.mode = m[1];
  n.n = std::stol(m[2]);
  n.kf = std::stod(m[3]);
  n.df = std::stod(m[4]);
  if (m[5].matched) n.precision = "refined";
  n.seed = std::stol(m[6]);
  return n;
}

struct Bonds {
  double join = std::numeric_limits<double>::infinity();
  std::vector<double> errors;  // |d - 2| of the spanning forest's bonds
};

Bonds spanning_bonds(const std::vector<Vec3>& v) {
  struct P {
    double d;
    std::int32_t i, j;
  };
  std::vector<P> pairs;
  const analysis::CellGrid grid(v, 2.5);
  grid.for_each_pair(2.5, [&](std::int32_t i, std::int32_t j, double d2) { pairs.push_back({std::sqrt(d2), i, j}); });
  std::sort(pairs.begin(), pairs.end(), [](const P& a, const P& b) { return a.d < b.d; });
  std::vector<std::int32_t> parent(v.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](std::int32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  Bonds b;
  double last = 2;
  for (const P& p : pairs) {
    const std::int32_t a = root(p.i), c = root(p.j);
    if (a == c) continue;
    parent[a] = c;
    b.errors.push_back(std::fabs(p.d - 2));
    last = p.d;
  }
  if (b.errors.size() + 1 == v.size()) b.join = std::max(0.0, last - 2);
  std::sort(b.errors.begin(), b.errors.end());
  return b;
}

double quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return NAN;
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * static_cast<double>(sorted.size())))];
}

double mean_coordination(const std::vector<Vec3>& v, double tol) {
  const analysis::CellGrid grid(v, 2 + tol);
  std::int64_t pairs = 0;
  grid.for_each_pair(2 + tol, [&](std::int32_t, std::int32_t, double) { ++pairs; });
  return 2.0 * static_cast<double>(pairs) / static_cast<double>(v.size());
}

// The local slope at r = f Rg, linear in ln r between the curve's points.
double slope_at(const analysis::FractalFit& fit, double r) {
  const auto& x = fit.slope_r;
  for (std::size_t k = 0; k + 1 < x.size(); ++k)
    if (x[k] <= r && r <= x[k + 1]) {
      const double t = std::log(r / x[k]) / std::log(x[k + 1] / x[k]);
      return fit.local_slope[k] + t * (fit.local_slope[k + 1] - fit.local_slope[k]);
    }
  return NAN;
}

constexpr double coordination_tols[] = {1e-6, 1e-5, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2, 3e-2, 1e-1};
constexpr double slope_points[] = {0.05, 0.1, 0.2, 0.3, 0.5, 0.7, 1.0};

void header() {
  std::printf("file,mode,precision,n,kf,df,seed,X,rg,join,deepest,nn_max,bond_q50,bond_q99,bond_q999");
  for (const double t : coordination_tols) std::printf(",z_%g", t);
  std::printf(",a13,a12,a23,kappa2,df_fit,df_se,kf_fit,fit_points,plateau_points,plateau_mean,plateau_drift");
  for (const double f : slope_points) std::printf(",s_%g", f);
  std::printf(",growth_df,growth_kf,rg_over_law,connect,coordination,loose,z_coordination,verdict,findings\n");
}

void row(const std::string& path) {
  std::vector<Vec3> v;
  ensemble::FileError err;
  if (!ensemble::read_coordinates(path, v, err)) {
    std::fprintf(stderr, "record_study: %s\n", ensemble::describe(err).c_str());
    return;
  }
  const Name name = parse_name(path);
  std::optional<analysis::Law> law;
  if (name.kf > 0) law = analysis::Law{name.kf, name.df};
  const analysis::QualityRecord q = analysis::quality(v, law, 1e-3);
  const Bonds b = spanning_bonds(v);
  const std::string base = path.substr(path.find_last_of('/') + 1);
  std::printf("%s,%s,%s,%zu,%g,%g,%ld,%.9g,%.9g,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g", base.c_str(), name.mode.c_str(),
              name.precision.c_str(), v.size(), name.kf, name.df, name.seed, analysis::largest_coordinate(v), q.rg, b.join,
              2 - q.min_distance, q.max_contact_error, quantile(b.errors, 0.5), quantile(b.errors, 0.99),
              quantile(b.errors, 0.999));
  for (const double t : coordination_tols) std::printf(",%.6g", mean_coordination(v, t));
  const auto& m = q.morphology;
  std::printf(",%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%lld,%lld,%.6g,%.6g", m.ratios.a13, m.ratios.a12, m.ratios.a23,
              m.kappa2, q.fit.df, q.fit.df_stderr, q.fit.kf, static_cast<long long>(q.fit.fit_points),
              static_cast<long long>(m.plateau_points), m.plateau_mean, m.plateau_drift);
  for (const double f : slope_points) std::printf(",%.6g", slope_at(q.fit, f * q.rg));
  const analysis::LawFit g = analysis::growth_law_fit(v);
  std::printf(",%.8g,%.8g,%.8g", g.df, g.kf, q.rg_over_law);
  // The record as judged with the tolerances derived for the file's precision.
  const auto arithmetic = name.precision == "refined" ? analysis::Arithmetic::float64 : analysis::Arithmetic::float32;
  const auto t = analysis::derived_tolerances(v, arithmetic);
  const analysis::QualityRecord d = analysis::quality(v, analysis::QualityOptions{law, t});
  std::string findings;
  for (const std::string& f : d.findings) findings += (findings.empty() ? "" : " ") + f;
  std::printf(",%.6g,%.6g,%.6g,%.6g,%s,%s\n", t.connect, t.coordination, t.loose, d.mean_coordination, d.verdict.c_str(),
              findings.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // One write a line, so that several studies can share a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  header();
  for (int i = 1; i < argc; ++i) row(argv[i]);
  return 0;
}
