#include "analysis/sized_quality.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/cell_grid.h"
#include "analysis/kd_tree.h"
#include "analysis/ks.h"
#include "analysis/line_fit.h"
#include "analysis/pair_count.h"
#include "analysis/shape.h"

namespace aggregate::detail::analysis {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

double mass(double a) { return a * a * a; }

bool usable(std::span<const Vec3> centres, std::span<const double> radii) {
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const Vec3& p = centres[i];
    if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) return false;
    if (!(std::isfinite(radii[i]) && radii[i] > 0)) return false;
  }
  return true;
}

// The centre of mass, the mass-weighted radius of gyration and gyration
// tensor, and the shape from its eigenvalues.
void mass_and_shape(std::span<const Vec3> centres, std::span<const double> radii,
                    QualityRecord& q) {
  double total = 0;
  Vec3 s;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const double m = mass(radii[i]);
    total += m;
    s.x += m * centres[i].x, s.y += m * centres[i].y, s.z += m * centres[i].z;
  }
  q.centroid = {s.x / total, s.y / total, s.z / total};
  Tensor3 t{};
  double ss = 0, solid = 0;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const double m = mass(radii[i]);
    const double d[3] = {centres[i].x - q.centroid.x, centres[i].y - q.centroid.y,
                         centres[i].z - q.centroid.z};
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) t[a][b] += m * d[a] * d[b];
    const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    ss += m * r2;
    solid += m * (r2 + 0.6 * radii[i] * radii[i]);
  }
  for (auto& row : t)
    for (double& v : row) v /= total;
  q.rg = std::sqrt(ss / total);
  q.morphology.rg_solid = std::sqrt(solid / total);
  const auto l = symmetric_eigenvalues(t);
  for (int a = 0; a < 3; ++a) q.gyration_eigenvalues[a] = l[a];
  q.morphology.kappa2 = kappa2(l);
  q.asphericity = q.morphology.kappa2;
  q.morphology.ratios = eigenvalue_ratios(l);
}

struct GapPair {
  double g;
  std::int32_t i, j;
  bool operator<(const GapPair& o) const {
    return g != o.g ? g < o.g : i != o.i ? i < o.i : j < o.j;
  }
};

// Disjoint sets of monomers joined by contacts.
struct Sets {
  std::vector<std::int32_t> parent;
  explicit Sets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::int32_t root(std::int32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  bool join(std::int32_t a, std::int32_t b) {
    a = root(a), b = root(b);
    if (a == b) return false;
    parent[std::max(a, b)] = std::min(a, b);
    return true;
  }
};

// The pieces at every tolerance at once: the pairs joined in order of gap.
void pieces_by_gap(std::vector<GapPair>& pairs, QualityRecord& q) {
  std::sort(pairs.begin(), pairs.end());
  Sets sets(static_cast<std::size_t>(q.n));
  std::int64_t joins = 0, at_connect = 0, at_loose = 0;
  double last = 0;
  for (const GapPair& p : pairs) {
    if (!sets.join(p.i, p.j)) continue;
    ++joins;
    last = p.g;
    if (p.g <= q.tolerances.connect) ++at_connect;
    if (p.g <= q.tolerances.loose) ++at_loose;
  }
  q.pieces = q.n - at_connect;
  q.loose_pieces = q.n - at_loose;
  q.join_tolerance = joins == q.n - 1 ? std::max(0.0, last) : inf;
}

// Each monomer's nearest gap: of the pairs within the grid's reach, or for
// a monomer with none (its gaps all beyond the reach), the smallest gap
// that its nearest centre can have, with the largest radius.
void nearest_gaps(std::span<const Vec3> centres, std::span<const double> radii,
                  std::vector<double>& nearest, QualityRecord& q) {
  std::optional<KdTree> tree;
  // The nearest centre's radius is not known to the tree: the largest one
  // gives the smallest gap it can have.
  const double largest = *std::max_element(radii.begin(), radii.end());
  double worst = 0;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (std::isinf(nearest[i]) && nearest.size() > 1) {
      if (!tree) tree.emplace(centres);
      nearest[i] = std::sqrt(tree->nearest2(static_cast<std::int32_t>(i))) - radii[i] - largest;
    }
    worst = std::max(worst, std::fabs(nearest[i]));
  }
  q.max_contact_error = centres.size() < 2 ? NAN : worst;
}

// Contacts, overlaps, pieces and nearest gaps from the pairs within reach
// of a cell grid; the smallest gap into min_gap.
void gap_contacts(std::span<const Vec3> centres, std::span<const double> radii, QualityRecord& q,
                  double& min_gap) {
  const ContactTolerances& t = q.tolerances;
  const double gap_reach = std::max(t.loose, join_reach);
  const double largest = *std::max_element(radii.begin(), radii.end());
  const double reach = (2 * largest + gap_reach) * (1 + 1e-9);
  std::vector<double> nearest(centres.size(), inf);
  q.coordination.assign(centres.size(), 0);
  std::vector<GapPair> pairs;
  min_gap = inf;
  const CellGrid grid(centres, reach);
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    const double g = std::sqrt(d2) - (radii[i] + radii[j]);
    nearest[i] = std::min(nearest[i], g);
    nearest[j] = std::min(nearest[j], g);
    min_gap = std::min(min_gap, g);
    if (g > gap_reach) return;
    pairs.push_back({g, i, j});
    if (g < -t.connect) ++q.overlapping_pairs;
    if (g > t.coordination) return;
    ++q.contact_pairs;
    ++q.coordination[i], ++q.coordination[j];
  });
  pieces_by_gap(pairs, q);
  nearest_gaps(centres, radii, nearest, q);
  if (centres.size() < 2) min_gap = NAN;
}

void coordination_summary(QualityRecord& q) {
  const std::int32_t top = *std::max_element(q.coordination.begin(), q.coordination.end());
  q.coordination_histogram.assign(static_cast<std::size_t>(top) + 1, 0);
  std::int64_t sum = 0;
  for (const std::int32_t c : q.coordination) ++q.coordination_histogram[c], sum += c;
  q.mean_coordination = static_cast<double>(sum) / static_cast<double>(q.n);
}

void fractal_estimate(std::span<const Vec3> centres, QualityRecord& q) {
  double far2 = 0;
  for (const Vec3& p : centres) far2 = std::max(far2, distance2(p, q.centroid));
  const double reach = 2 * std::sqrt(far2) * (1 + 1e-9) + 1e-9;
  PairCount pc = count_pairs(centres, reach);
  q.fit = fit_pair_count(std::move(pc.r), std::move(pc.count), fit_lower_radius, q.rg, q.n, q.rg);
  q.fit.references = pc.references;
}

// The local slope's line over the plateau range (quality.h: Morphology).
void plateau(QualityRecord& q) {
  Morphology& m = q.morphology;
  m.plateau_lo = std::max(fit_lower_radius, plateau_lo_rg * q.rg);
  m.plateau_hi = plateau_hi_rg * q.rg;
  std::vector<double> x, y;
  for (std::size_t k = 0; k < q.fit.slope_r.size(); ++k)
    if (q.fit.slope_r[k] >= m.plateau_lo && q.fit.slope_r[k] <= m.plateau_hi &&
        std::isfinite(q.fit.local_slope[k]))
      x.push_back(std::log(q.fit.slope_r[k])), y.push_back(q.fit.local_slope[k]);
  m.plateau_points = static_cast<std::int64_t>(x.size());
  if (x.empty()) return;
  m.plateau_mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
  const LineFit line = fit_line(x, y);
  if (line.valid) m.plateau_drift = line.slope * (x.back() - x.front());
}

void judge_law(const QualityOptions& o, QualityRecord& q) {
  if (!o.law) return;
  q.rg_law = law_rg(q.n, *o.law);
  q.rg_over_law = q.rg / q.rg_law;
  if (q.n >= min_morphology_monomers && o.law->df >= lowest_judged_df) {
    q.morphology.a13_bound = elongation_factor * typical_cca_a13(o.law->df);
    q.morphology.typical_drift = typical_cca_drift(o.law->df);
  }
}

std::vector<std::string> findings_of(const QualityRecord& q, const QualityOptions& o) {
  std::vector<std::string> f;
  if (q.overlapping_pairs > 0) f.push_back("overlap");
  if (q.loose_pieces > 1) f.push_back("disconnected");
  else if (q.pieces > 1) f.push_back("loose_contacts");
  if (std::isfinite(q.rg_over_law) && std::fabs(q.rg_over_law - 1) > rg_law_tolerance)
    f.push_back("off_law");
  if (!o.law || !o.judge_shape) return f;
  const Morphology& m = q.morphology;
  if (m.ratios.a13 > m.a13_bound) f.push_back("elongated");
  if (m.plateau_points >= min_plateau_points &&
      std::fabs(m.plateau_drift - m.typical_drift) > drift_allowance)
    f.push_back("not_self_similar");
  return f;
}

// The rules that need nothing computed; the name of the first broken, or empty.
std::string_view argument_rule(std::span<const Vec3> centres, std::span<const double> radii,
                               const QualityOptions& o) {
  const ContactTolerances& t = o.tolerances;
  const auto in_range = [](double v) { return v >= 0 && v < 2; };
  if (!(in_range(t.connect) && in_range(t.coordination) && in_range(t.loose) &&
        t.connect <= t.loose))
    return "bad_tolerance";
  if (o.law && !(std::isfinite(o.law->kf) && o.law->kf > 0 && std::isfinite(o.law->df) &&
                 o.law->df > 0))
    return "bad_law";
  if (centres.empty()) return "empty";
  if (radii.size() != centres.size() || !usable(centres, radii)) return "non_finite";
  return {};
}

}  // namespace

RadiiRecord radii_record(std::span<const double> radii, const RadiiLaw* requested) {
  RadiiRecord r;
  r.n = static_cast<std::int64_t>(radii.size());
  if (radii.empty()) return r;
  double sum = 0, log_sum = 0;
  for (const double a : radii) sum += a, log_sum += std::log(a);
  const double n = static_cast<double>(radii.size());
  r.mean = sum / n;
  r.geometric_mean = std::exp(log_sum / n);
  if (radii.size() > 1) {
    double ss = 0;
    for (const double a : radii) ss += (std::log(a) - log_sum / n) * (std::log(a) - log_sum / n);
    r.sigma_g = std::exp(std::sqrt(ss / (n - 1)));
  }
  r.smallest = *std::min_element(radii.begin(), radii.end());
  r.largest = *std::max_element(radii.begin(), radii.end());
  if (requested != nullptr) {
    r.ks = ks_statistic(radii, requested->at, requested->below);
    r.ks_p = ks_p_value(r.n, r.ks);
    r.ks_bound = ks_bound(r.n, ks_alpha);
  }
  return r;
}

SizedRecord sized_quality(std::span<const Vec3> centres, std::span<const double> radii,
                          const QualityOptions& o, const RadiiLaw* requested) {
  SizedRecord s;
  QualityRecord& q = s.quality;
  q.n = static_cast<std::int64_t>(centres.size());
  q.tolerances = o.tolerances;
  q.tol = o.tolerances.connect;
  q.fit.method = "pair-distance count";
  if (const std::string_view rule = argument_rule(centres, radii, o); !rule.empty()) {
    q.verdict = std::string(rule);
    q.findings = {q.verdict};
    if (rule == "non_finite") q.centroid = {NAN, NAN, NAN}, q.rg = NAN;
    return s;
  }
  mass_and_shape(centres, radii, q);
  gap_contacts(centres, radii, q, s.radii.min_gap);
  const double min_gap = s.radii.min_gap;
  s.radii = radii_record(radii, requested);
  s.radii.min_gap = min_gap;
  coordination_summary(q);
  fractal_estimate(centres, q);
  plateau(q);
  judge_law(o, q);
  q.findings = findings_of(q, o);
  q.verdict = q.findings.empty() ? "ok" : q.findings.front();
  return s;
}

}  // namespace aggregate::detail::analysis
