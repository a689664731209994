/*
 * Fills the parts of a quality record that do not depend on how contacts were measured. The record
 * is opened and the options checked; then it is either refused, or given its shape and pieces and
 * closed. The steps communicate only through the QualityRecord, so their order matters:
 * close_record reads the centroid, Rg, overlap count, coordination and pieces that must already be
 * there. Within it the fit feeds the plateau, the law sets the bounds, and the findings compare
 * the two.
 */
#include "analysis/record_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "analysis/line_fit.h"
#include "analysis/pair_count.h"

namespace aggregate::detail::analysis {

namespace {

// Disjoint sets of monomers joined by contacts.
class Pieces {
 public:
  explicit Pieces(std::size_t n) : parent_(n), size_(n, 1) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  // Halves the path while climbing: each visited monomer is pointed at its grandparent, so later
  // lookups are shorter.
  std::int32_t root(std::int32_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  // Whether a and b were in different pieces.
  bool join(std::int32_t a, std::int32_t b) {
    a = root(a), b = root(b);
    if (a == b) return false;
    // The larger piece keeps its root, which keeps the trees shallow. Sizes are kept up to date at
    // roots only.
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
    return true;
  }

 private:
  std::vector<std::int32_t> parent_;
  std::vector<std::int32_t> size_;
};

// NaN fails v >= 0 and is refused. With connect <= loose, each join counted at connect is also
// counted at loose, so loose_pieces cannot exceed pieces.
bool tolerances_valid(const ContactTolerances& t) {
  auto in_range = [](double v) { return v >= 0 && v < 2; };
  return in_range(t.connect) && in_range(t.coordination) && in_range(t.loose) && t.connect <= t.loose;
}

void coordination_summary(QualityRecord& q) {
  const std::int32_t top =
      q.coordination.empty() ? 0 : *std::max_element(q.coordination.begin(), q.coordination.end());
  // One bin for each value from 0 to the largest, so the increments below stay in range.
  // Coordinations 1, 2, 1 give the histogram 0, 2, 1 and the mean 4/3.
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
  // The padding in reach keeps rounding from dropping the widest pair, and keeps reach positive
  // when all centres coincide.
  PairCount pc = count_pairs(centres, reach);
  q.fit = fit_pair_count(std::move(pc.r), std::move(pc.count), fit_lower_radius, q.rg, q.n, q.rg);
  // Must follow the assignment above, which replaces the whole fit.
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
  // Leaves before the mean would divide by zero and x.front() would read an empty vector.
  if (x.empty()) return;
  double sum = 0;
  for (const double v : y) sum += v;
  m.plateau_mean = sum / static_cast<double>(y.size());
  const LineFit line = fit_line(x, y);
  // The slope per unit of ln r times the span in ln r is the change of the local slope over the
  // plateau: -0.1 from r = 5 to 20 gives -0.1 ln 4 = -0.14.
  if (line.valid) m.plateau_drift = line.slope * (x.back() - x.front());
}

// Rg of the law, and the shape's bounds of its Df for an aggregate large enough.
void judge_law(const QualityOptions& o, QualityRecord& q) {
  if (!o.law) return;
  q.rg_law = law_rg(q.n, *o.law);
  q.rg_over_law = q.rg / q.rg_law;
  if (q.n >= min_morphology_monomers && o.law->df >= lowest_judged_df) {
    q.morphology.a13_bound = elongation_factor * typical_cca_a13(o.law->df);
    q.morphology.typical_drift = typical_cca_drift(o.law->df);
  }
}

// The order of the tests is the order of precedence, since close_record takes the first finding as
// the verdict. "loose_contacts" is reported only when the looser tolerance leaves one piece.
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

void open_record(std::int64_t n, const QualityOptions& o, QualityRecord& q) {
  q.n = n;
  q.tolerances = o.tolerances;
  q.tol = o.tolerances.connect;
  q.fit.method = "pair-distance count";
}

std::string_view options_rule(const QualityOptions& o) {
  const std::optional<Law>& law = o.law;
  if (!tolerances_valid(o.tolerances)) return "bad_tolerance";
  if (law && !(std::isfinite(law->kf) && law->kf > 0 && std::isfinite(law->df) && law->df > 0)) return "bad_law";
  return {};
}

void refuse_record(std::string_view rule, QualityRecord& q) {
  q.verdict = std::string(rule);
  q.findings = {q.verdict};
  if (rule == "non_finite") q.centroid = {NAN, NAN, NAN}, q.rg = NAN;
}

void shape_of(const Tensor3& t, QualityRecord& q) {
  const auto l = symmetric_eigenvalues(t);
  for (int a = 0; a < 3; ++a) q.gyration_eigenvalues[a] = l[a];
  q.morphology.kappa2 = kappa2(l);
  q.asphericity = q.morphology.kappa2;
  q.morphology.ratios = eigenvalue_ratios(l);
}

// Sorts the caller's vector in place. Take n = 3, touching 2, connect 0.01, loose 0.1 and keys
// 2.005 (0,1), 2.05 (1,2), 2.06 (0,2): the first two pairs merge, the third closes a loop and is
// skipped. That gives pieces = 3 - 1 = 2, loose_pieces = 3 - 2 = 1 and join_tolerance = 0.05.
void join_pieces(std::vector<KeyedPair>& pairs, double touching, QualityRecord& q) {
  std::sort(pairs.begin(), pairs.end());
  Pieces pieces(static_cast<std::size_t>(q.n));
  const double connect = touching + q.tolerances.connect, loose = touching + q.tolerances.loose;
  std::int64_t joins = 0, joins_connect = 0, joins_loose = 0;
  double last = touching;
  for (const KeyedPair& p : pairs) {
    if (!pieces.join(p.i, p.j)) continue;
    ++joins;
    last = p.key;
    if (p.key <= connect) ++joins_connect;
    if (p.key <= loose) ++joins_loose;
  }
  q.pieces = q.n - joins_connect;
  q.loose_pieces = q.n - joins_loose;
  // n - 1 merges mean that one piece is left; with fewer, no tolerance covered by the given pairs
  // joins everything. The max turns a last join between overlapping spheres into 0, and a single
  // monomer also gets 0 because last starts at touching.
  q.join_tolerance =
      joins == q.n - 1 ? std::max(0.0, last - touching) : std::numeric_limits<double>::infinity();
}

void close_record(std::span<const Vec3> centres, const QualityOptions& o, QualityRecord& q) {
  coordination_summary(q);
  fractal_estimate(centres, q);
  plateau(q);
  judge_law(o, q);
  q.findings = findings_of(q, o);
  q.verdict = q.findings.empty() ? "ok" : q.findings.front();
}

}  // namespace aggregate::detail::analysis
