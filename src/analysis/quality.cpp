/*
 * Turns a set of monomer centres into a quality record and fits power laws to pair counts. The
 * main call opens the record, turns away unusable options or centres, then lets each step add its
 * results to the same record: centroid, gyration radius and shape first, contacts and pieces next,
 * the closing step last. The fit and the table of typical shapes are separate functions that touch
 * no shared state.
 */
#include "analysis/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/cell_grid.h"
#include "analysis/kd_tree.h"
#include "analysis/line_fit.h"
#include "analysis/record_parts.h"
#include "analysis/shape.h"

namespace aggregate::detail::analysis {

namespace {

bool all_finite(std::span<const Vec3> centres) {
  return std::all_of(centres.begin(), centres.end(), [](const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  });
}

// Needs at least one centre, since it divides by n. Two monomers at distance 2 each lie 1 from the
// centroid, so rg = sqrt(2/2) = 1.
void centre_and_size(std::span<const Vec3> centres, QualityRecord& q) {
  const double n = static_cast<double>(centres.size());
  Vec3 s;
  for (const Vec3& p : centres) s.x += p.x, s.y += p.y, s.z += p.z;
  q.centroid = {s.x / n, s.y / n, s.z / n};
  double ss = 0;
  for (const Vec3& p : centres) ss += distance2(p, q.centroid);
  q.rg = std::sqrt(ss / n);
  shape_of(gyration_tensor(centres, q.centroid), q);
  q.morphology.rg_solid = solid_sphere_rg(q.rg);
}

// Contacts, overlaps, pieces and nearest neighbours, from the pairs within
// reach of a cell grid; monomers with no neighbour that close find their
// nearest one in a k-d tree.
void contacts(std::span<const Vec3> centres, QualityRecord& q) {
  const auto n = static_cast<std::int32_t>(centres.size());
  const ContactTolerances& t = q.tolerances;
  const double touch = 2 + t.coordination, overlap = 2 - t.connect;
  // The factor 1 + 1e-9 keeps pairs lying right at the limit from being lost to rounding. With
  // loose at or below 0.5 the reach is about 2.5.
  const double reach = (2 + std::max(t.loose, join_reach)) * (1 + 1e-9);
  // Squared distances; infinity marks a monomer that no pair within reach has touched, which the
  // loop below tests for.
  std::vector<double> nearest2(centres.size(), std::numeric_limits<double>::infinity());
  q.coordination.assign(centres.size(), 0);
  std::vector<KeyedPair> pairs;
  const CellGrid grid(centres, reach);
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    nearest2[i] = std::min(nearest2[i], d2);
    nearest2[j] = std::min(nearest2[j], d2);
    const double d = std::sqrt(d2);
    // Recorded before the touch test returns, because joining the pieces also needs pairs wider
    // than a contact.
    pairs.push_back({d, i, j});
    if (d < overlap) ++q.overlapping_pairs;
    if (d > touch) return;
    ++q.contact_pairs;
    ++q.coordination[i], ++q.coordination[j];
  });
  join_pieces(pairs, 2, q);
  // A lone monomer has no neighbour to look up, so both distance fields stay NaN.
  if (n < 2) return;
  std::optional<KdTree> tree;
  double min2 = std::numeric_limits<double>::infinity(), max_error = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::isinf(nearest2[i])) {
      // Built on the first isolated monomer, so a connected aggregate does not pay for the tree.
      if (!tree) tree.emplace(centres);
      nearest2[i] = tree->nearest2(i);
    }
    min2 = std::min(min2, nearest2[i]);
    // Gaps and overlaps both count: a nearest distance of 2.3 gives 0.3, one of 1.9 gives 0.1.
    max_error = std::max(max_error, std::fabs(std::sqrt(nearest2[i]) - 2));
  }
  q.min_distance = std::sqrt(min2);
  q.max_contact_error = max_error;
}

}  // namespace

// For n = 800, kf = 8 and df = 2 this is 2 * sqrt(100) = 20.
double law_rg(std::int64_t n, const Law& law) {
  return 2 * std::pow(static_cast<double>(n) / law.kf, 1 / law.df);
}

void local_slopes(const std::vector<double>& r, const std::vector<double>& count, std::vector<double>& slope_r,
                  std::vector<double>& slope) {
  slope_r.clear(), slope.clear();
  const std::size_t n = std::min(r.size(), count.size());
  // Written k + 1 < n because n - 1 would wrap around for an empty curve.
  for (std::size_t k = 1; k + 1 < n; ++k) {
    slope_r.push_back(r[k]);
    // Unusable neighbours give NaN instead of a skipped point, so slope stays aligned with
    // slope_r. Radii 4 and 8 with counts 10 and 40 give ln 4 / ln 2 = 2.
    const bool usable = r[k - 1] > 0 && r[k + 1] > r[k - 1] && count[k - 1] > 0 && count[k + 1] > 0;
    slope.push_back(usable ? (std::log(count[k + 1]) - std::log(count[k - 1])) / (std::log(r[k + 1]) - std::log(r[k - 1]))
                           : NAN);
  }
}

FractalFit fit_pair_count(std::vector<double> r, std::vector<double> count, double lo, double hi,
                          std::int64_t n, double rg) {
  FractalFit f;
  f.method = "pair-distance count";
  // The arguments are moved from here on, so the code below reads f.r and f.count.
  f.r = std::move(r);
  f.count = std::move(count);
  f.fit_lo = lo, f.fit_hi = hi;
  local_slopes(f.r, f.count, f.slope_r, f.local_slope);
  std::vector<double> x, y;
  // Both ends of the range are included; zero counts are left out because they have no logarithm.
  for (std::size_t k = 0; k < f.r.size() && k < f.count.size(); ++k)
    if (f.r[k] >= lo && f.r[k] <= hi && f.count[k] > 0) x.push_back(std::log(f.r[k])), y.push_back(std::log(f.count[k]));
  f.fit_points = static_cast<std::int64_t>(x.size());
  // The early returns keep the curve, its local slopes and the number of points, with valid still
  // false.
  if (f.fit_points < min_fit_points) return f;
  LineFit line = fit_line(x, y);
  if (!line.valid) return f;
  f.df = line.slope;
  f.prefactor = std::exp(line.intercept);
  f.r_squared = line.r_squared;
  f.df_stderr = line.slope_stderr;
  f.residuals = std::move(line.residuals);
  // Solves the law for kf using the fitted slope, not the intercept: n = 800, rg = 20 and slope 2
  // give 800 / 10^2 = 8.
  f.kf = static_cast<double>(n) / std::pow(rg / 2, line.slope);
  f.valid = true;
  return f;
}

namespace {

struct TypicalShape {
  double df, a13, drift;
};
// Medians of cluster-cluster aggregates (docs/record.md, "Morphology").
constexpr TypicalShape typical_shapes[] = {
    {1.5, 29.9, -0.34}, {1.6, 24.3, -0.33}, {1.7, 16.6, -0.28}, {1.8, 12.7, -0.19},
    {1.9, 9.0, -0.15},  {2.0, 6.9, -0.10},  {2.1, 5.4, -0.07},  {2.2, 4.1, -0.07},
    {2.3, 3.6, -0.03},  {2.4, 3.1, -0.03},  {2.5, 2.7, -0.06},
};

template <class Field>
double typical(double df, Field field) {
  const auto& t = typical_shapes;
  const std::size_t last = std::size(t) - 1;
  // The negated comparison also sends a NaN df to the first row. Together with the next test it
  // ensures the search below stops inside the table.
  if (!(df > t[0].df)) return field(t[0]);
  if (df >= t[last].df) return field(t[last]);
  std::size_t k = 1;
  while (t[k].df < df) ++k;
  // For df = 1.75 the rows 1.7 and 1.8 give w = 0.5, hence an A13 of 16.6 + 0.5 * (12.7 - 16.6) =
  // 14.65.
  const double w = (df - t[k - 1].df) / (t[k].df - t[k - 1].df);
  return field(t[k - 1]) + w * (field(t[k]) - field(t[k - 1]));
}

}  // namespace

double typical_cca_a13(double df) {
  return typical(df, [](const TypicalShape& s) { return s.a13; });
}

double typical_cca_drift(double df) {
  return typical(df, [](const TypicalShape& s) { return s.drift; });
}

std::string_view verdict_meaning(std::string_view v) {
  if (v == "ok") return "one piece, no overlap, contacts within the tolerance, Rg on the law and a self-similar structure";
  if (v == "bad_tolerance") return "a tolerance is not a number in [0, 2), or connect exceeds loose";
  if (v == "bad_law") return "the law's kf or Df is not a positive number";
  if (v == "empty") return "no monomer";
  if (v == "non_finite") return "a coordinate is infinite or not a number";
  if (v == "overlap") return "two monomers overlap by more than any rounding explains";
  if (v == "disconnected") return "the aggregate is in pieces with gaps wider than any rounding explains";
  if (v == "loose_contacts")
    return "contacts are off by more than a sound build's rounding (the float arithmetic of the reference "
           "precision at this size): build it with --precision refined";
  if (v == "off_law") return "Rg is more than 5 % from the law";
  if (v == "elongated") return "A13 lies beyond the bound of cluster-cluster aggregates of this Df: a needle, not a fractal of the set Df";
  if (v == "not_self_similar") return "the local slope of the pair count drifts across the plateau range: no single Df describes the structure";
  return {};
}

QualityRecord quality(std::span<const Vec3> centres, std::optional<Law> law, double tol) {
  return quality(centres, QualityOptions{law, uniform_tolerances(tol), false});
}

namespace {

// The rules that need nothing computed; the name of the first broken, or empty.
std::string_view argument_rule(std::span<const Vec3> centres, const QualityOptions& o) {
  // Options come before centres, so a broken option is reported even when the set is empty.
  if (const std::string_view rule = options_rule(o); !rule.empty()) return rule;
  if (centres.empty()) return "empty";
  if (!all_finite(centres)) return "non_finite";
  return {};
}

}  // namespace

QualityRecord quality(std::span<const Vec3> centres, const QualityOptions& o) {
  QualityRecord q;
  // Must precede contacts, which takes its tolerances from q and not from o.
  open_record(static_cast<std::int64_t>(centres.size()), o, q);
  // Returning here keeps empty sets from the division by n and non-finite coordinates from the
  // cell grid.
  if (const std::string_view rule = argument_rule(centres, o); !rule.empty()) {
    refuse_record(rule, q);
    return q;
  }
  centre_and_size(centres, q);
  contacts(centres, q);
  close_record(centres, o, q);
  return q;
}

}  // namespace aggregate::detail::analysis
