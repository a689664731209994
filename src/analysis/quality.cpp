#include "analysis/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "analysis/cell_grid.h"
#include "analysis/kd_tree.h"
#include "analysis/line_fit.h"
#include "analysis/pair_count.h"
#include "analysis/shape.h"

namespace aggregate::detail::analysis {

namespace {

// Disjoint sets of monomers joined by contacts.
class Pieces {
 public:
  explicit Pieces(std::size_t n) : parent_(n), size_(n, 1) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  std::int32_t root(std::int32_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  // Whether a and b were in different pieces.
  bool join(std::int32_t a, std::int32_t b) {
    a = root(a), b = root(b);
    if (a == b) return false;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
    return true;
  }

 private:
  std::vector<std::int32_t> parent_;
  std::vector<std::int32_t> size_;
};

bool all_finite(std::span<const Vec3> centres) {
  return std::all_of(centres.begin(), centres.end(), [](const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
  });
}

void centre_and_size(std::span<const Vec3> centres, QualityRecord& q) {
  const double n = static_cast<double>(centres.size());
  Vec3 s;
  for (const Vec3& p : centres) s.x += p.x, s.y += p.y, s.z += p.z;
  q.centroid = {s.x / n, s.y / n, s.z / n};
  double ss = 0;
  for (const Vec3& p : centres) ss += distance2(p, q.centroid);
  q.rg = std::sqrt(ss / n);
  const auto t = gyration_tensor(centres, q.centroid);
  const auto l = symmetric_eigenvalues(t);
  for (int a = 0; a < 3; ++a) q.gyration_eigenvalues[a] = l[a];
  q.morphology.kappa2 = kappa2(l);
  q.asphericity = q.morphology.kappa2;
  q.morphology.ratios = eigenvalue_ratios(l);
  q.morphology.rg_solid = solid_sphere_rg(q.rg);
}

struct Pair {
  double d;
  std::int32_t i, j;
  bool operator<(const Pair& o) const { return d != o.d ? d < o.d : i != o.i ? i < o.i : j < o.j; }
};

// The pieces at every tolerance at once: the pairs joined in order of
// distance, each join that merges two pieces noted (a minimum spanning
// forest of the pairs within reach).
void pieces_and_joins(std::vector<Pair>& pairs, QualityRecord& q) {
  std::sort(pairs.begin(), pairs.end());
  Pieces pieces(static_cast<std::size_t>(q.n));
  const double connect = 2 + q.tolerances.connect, loose = 2 + q.tolerances.loose;
  std::int64_t joins = 0, joins_connect = 0, joins_loose = 0;
  double last = 2;
  for (const Pair& p : pairs) {
    if (!pieces.join(p.i, p.j)) continue;
    ++joins;
    last = p.d;
    if (p.d <= connect) ++joins_connect;
    if (p.d <= loose) ++joins_loose;
  }
  q.pieces = q.n - joins_connect;
  q.loose_pieces = q.n - joins_loose;
  q.join_tolerance = joins == q.n - 1 ? std::max(0.0, last - 2) : std::numeric_limits<double>::infinity();
}

// Contacts, overlaps, pieces and nearest neighbours, from the pairs within
// reach of a cell grid; monomers with no neighbour that close find their
// nearest one in a k-d tree.
void contacts(std::span<const Vec3> centres, QualityRecord& q) {
  const auto n = static_cast<std::int32_t>(centres.size());
  const ContactTolerances& t = q.tolerances;
  const double touch = 2 + t.coordination, overlap = 2 - t.connect;
  const double reach = (2 + std::max(t.loose, join_reach)) * (1 + 1e-9);
  std::vector<double> nearest2(centres.size(), std::numeric_limits<double>::infinity());
  q.coordination.assign(centres.size(), 0);
  std::vector<Pair> pairs;
  const CellGrid grid(centres, reach);
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    nearest2[i] = std::min(nearest2[i], d2);
    nearest2[j] = std::min(nearest2[j], d2);
    const double d = std::sqrt(d2);
    pairs.push_back({d, i, j});
    if (d < overlap) ++q.overlapping_pairs;
    if (d > touch) return;
    ++q.contact_pairs;
    ++q.coordination[i], ++q.coordination[j];
  });
  pieces_and_joins(pairs, q);
  if (n < 2) return;
  std::optional<KdTree> tree;
  double min2 = std::numeric_limits<double>::infinity(), max_error = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (std::isinf(nearest2[i])) {
      if (!tree) tree.emplace(centres);
      nearest2[i] = tree->nearest2(i);
    }
    min2 = std::min(min2, nearest2[i]);
    max_error = std::max(max_error, std::fabs(std::sqrt(nearest2[i]) - 2));
  }
  q.min_distance = std::sqrt(min2);
  q.max_contact_error = max_error;
}

void coordination_summary(QualityRecord& q) {
  const std::int32_t top =
      q.coordination.empty() ? 0 : *std::max_element(q.coordination.begin(), q.coordination.end());
  q.coordination_histogram.assign(static_cast<std::size_t>(top) + 1, 0);
  std::int64_t sum = 0;
  for (const std::int32_t c : q.coordination) ++q.coordination_histogram[c], sum += c;
  q.mean_coordination = static_cast<double>(sum) / static_cast<double>(q.n);
}

void fractal_estimate(std::span<const Vec3> centres, QualityRecord& q) {
  double far2 = 0;
  for (const Vec3& p : centres) far2 = std::max(far2, distance2(p, q.centroid));
  // No two centres are farther apart than twice the largest distance from the centroid.
  const double reach = 2 * std::sqrt(far2) * (1 + 1e-9) + 1e-9;
  PairCount pc = count_pairs(centres, reach);
  q.fit = fit_pair_count(std::move(pc.r), std::move(pc.count), fit_lower_radius, q.rg, q.n, q.rg);
  q.fit.references = pc.references;
}

// The local slope's line over the plateau range (see Morphology).
void plateau(QualityRecord& q) {
  Morphology& m = q.morphology;
  m.plateau_lo = std::max(fit_lower_radius, plateau_lo_rg * q.rg);
  m.plateau_hi = plateau_hi_rg * q.rg;
  std::vector<double> x, y;
  for (std::size_t k = 0; k < q.fit.slope_r.size(); ++k)
    if (q.fit.slope_r[k] >= m.plateau_lo && q.fit.slope_r[k] <= m.plateau_hi && std::isfinite(q.fit.local_slope[k]))
      x.push_back(std::log(q.fit.slope_r[k])), y.push_back(q.fit.local_slope[k]);
  m.plateau_points = static_cast<std::int64_t>(x.size());
  if (x.empty()) return;
  double sum = 0;
  for (const double v : y) sum += v;
  m.plateau_mean = sum / static_cast<double>(y.size());
  const LineFit line = fit_line(x, y);
  if (line.valid) m.plateau_drift = line.slope * (x.back() - x.front());
}

bool tolerances_valid(const ContactTolerances& t) {
  auto in_range = [](double v) { return v >= 0 && v < 2; };
  return in_range(t.connect) && in_range(t.coordination) && in_range(t.loose) && t.connect <= t.loose;
}

std::vector<std::string> findings_of(const QualityRecord& q, const QualityOptions& o) {
  std::vector<std::string> f;
  if (q.overlapping_pairs > 0) f.push_back("overlap");
  if (q.loose_pieces > 1) f.push_back("disconnected");
  else if (q.pieces > 1) f.push_back("loose_contacts");
  if (std::isfinite(q.rg_over_law) && std::fabs(q.rg_over_law - 1) > rg_law_tolerance) f.push_back("off_law");
  if (!o.law || !o.judge_shape) return f;
  const Morphology& m = q.morphology;
  if (m.ratios.a13 > m.a13_bound) f.push_back("elongated");
  if (m.plateau_points >= min_plateau_points && std::fabs(m.plateau_drift - m.typical_drift) > drift_allowance)
    f.push_back("not_self_similar");
  return f;
}

}  // namespace

double law_rg(std::int64_t n, const Law& law) {
  return 2 * std::pow(static_cast<double>(n) / law.kf, 1 / law.df);
}

void local_slopes(const std::vector<double>& r, const std::vector<double>& count, std::vector<double>& slope_r,
                  std::vector<double>& slope) {
  slope_r.clear(), slope.clear();
  const std::size_t n = std::min(r.size(), count.size());
  for (std::size_t k = 1; k + 1 < n; ++k) {
    slope_r.push_back(r[k]);
    const bool usable = r[k - 1] > 0 && r[k + 1] > r[k - 1] && count[k - 1] > 0 && count[k + 1] > 0;
    slope.push_back(usable ? (std::log(count[k + 1]) - std::log(count[k - 1])) / (std::log(r[k + 1]) - std::log(r[k - 1]))
                           : NAN);
  }
}

FractalFit fit_pair_count(std::vector<double> r, std::vector<double> count, double lo, double hi,
                          std::int64_t n, double rg) {
  FractalFit f;
  f.method = "pair-distance count";
  f.r = std::move(r);
  f.count = std::move(count);
  f.fit_lo = lo, f.fit_hi = hi;
  local_slopes(f.r, f.count, f.slope_r, f.local_slope);
  std::vector<double> x, y;
  for (std::size_t k = 0; k < f.r.size() && k < f.count.size(); ++k)
    if (f.r[k] >= lo && f.r[k] <= hi && f.count[k] > 0) x.push_back(std::log(f.r[k])), y.push_back(std::log(f.count[k]));
  f.fit_points = static_cast<std::int64_t>(x.size());
  if (f.fit_points < min_fit_points) return f;
  LineFit line = fit_line(x, y);
  if (!line.valid) return f;
  f.df = line.slope;
  f.prefactor = std::exp(line.intercept);
  f.r_squared = line.r_squared;
  f.df_stderr = line.slope_stderr;
  f.residuals = std::move(line.residuals);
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
  if (!(df > t[0].df)) return field(t[0]);
  if (df >= t[last].df) return field(t[last]);
  std::size_t k = 1;
  while (t[k].df < df) ++k;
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
  const std::optional<Law>& law = o.law;
  if (!tolerances_valid(o.tolerances)) return "bad_tolerance";
  if (law && !(std::isfinite(law->kf) && law->kf > 0 && std::isfinite(law->df) && law->df > 0)) return "bad_law";
  if (centres.empty()) return "empty";
  if (!all_finite(centres)) return "non_finite";
  return {};
}

}  // namespace

QualityRecord quality(std::span<const Vec3> centres, const QualityOptions& o) {
  QualityRecord q;
  q.n = static_cast<std::int64_t>(centres.size());
  q.tolerances = o.tolerances;
  q.tol = o.tolerances.connect;
  q.fit.method = "pair-distance count";
  if (const std::string_view rule = argument_rule(centres, o); !rule.empty()) {
    q.verdict = std::string(rule);
    q.findings = {q.verdict};
    if (rule == "non_finite") q.centroid = {NAN, NAN, NAN}, q.rg = NAN;
    return q;
  }
  centre_and_size(centres, q);
  contacts(centres, q);
  coordination_summary(q);
  fractal_estimate(centres, q);
  plateau(q);
  if (o.law) {
    q.rg_law = law_rg(q.n, *o.law);
    q.rg_over_law = q.rg / q.rg_law;
    if (q.n >= min_morphology_monomers && o.law->df >= lowest_judged_df) {
      q.morphology.a13_bound = elongation_factor * typical_cca_a13(o.law->df);
      q.morphology.typical_drift = typical_cca_drift(o.law->df);
    }
  }
  q.findings = findings_of(q, o);
  q.verdict = q.findings.empty() ? "ok" : q.findings.front();
  return q;
}

}  // namespace aggregate::detail::analysis
