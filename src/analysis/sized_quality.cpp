#include "analysis/sized_quality.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "analysis/cell_grid.h"
#include "analysis/kd_tree.h"
#include "analysis/ks.h"
#include "analysis/record_parts.h"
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
  shape_of(t, q);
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
  std::vector<KeyedPair> pairs;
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
  join_pieces(pairs, 0, q);
  nearest_gaps(centres, radii, nearest, q);
  if (centres.size() < 2) min_gap = NAN;
}

// The rules that need nothing computed; the name of the first broken, or empty.
std::string_view argument_rule(std::span<const Vec3> centres, std::span<const double> radii,
                               const QualityOptions& o) {
  if (const std::string_view rule = options_rule(o); !rule.empty()) return rule;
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
  open_record(static_cast<std::int64_t>(centres.size()), o, q);
  if (const std::string_view rule = argument_rule(centres, radii, o); !rule.empty()) {
    refuse_record(rule, q);
    return s;
  }
  mass_and_shape(centres, radii, q);
  gap_contacts(centres, radii, q, s.radii.min_gap);
  const double min_gap = s.radii.min_gap;
  s.radii = radii_record(radii, requested);
  s.radii.min_gap = min_gap;
  close_record(centres, o, q);
  return s;
}

}  // namespace aggregate::detail::analysis
