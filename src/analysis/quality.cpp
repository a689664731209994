#include "analysis/quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "analysis/cell_grid.h"
#include "analysis/kd_tree.h"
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
  void join(std::int32_t a, std::int32_t b) {
    a = root(a), b = root(b);
    if (a == b) return;
    if (size_[a] < size_[b]) std::swap(a, b);
    parent_[b] = a;
    size_[a] += size_[b];
  }
  std::int64_t count() {
    std::int64_t c = 0;
    for (std::size_t i = 0; i < parent_.size(); ++i)
      if (root(static_cast<std::int32_t>(i)) == static_cast<std::int32_t>(i)) ++c;
    return c;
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
  q.asphericity = asphericity(l);
}

// Contacts, overlaps, pieces and nearest neighbours, from the pairs within
// reach of a cell grid; monomers with no neighbour that close find their
// nearest one in a k-d tree.
void contacts(std::span<const Vec3> centres, QualityRecord& q) {
  const auto n = static_cast<std::int32_t>(centres.size());
  const double contact = 2 + q.tol, overlap = 2 - q.tol;
  const double reach = contact * (1 + 1e-9);
  std::vector<double> nearest2(centres.size(), std::numeric_limits<double>::infinity());
  q.coordination.assign(centres.size(), 0);
  Pieces pieces(centres.size());
  const CellGrid grid(centres, reach);
  grid.for_each_pair(reach, [&](std::int32_t i, std::int32_t j, double d2) {
    nearest2[i] = std::min(nearest2[i], d2);
    nearest2[j] = std::min(nearest2[j], d2);
    const double d = std::sqrt(d2);
    if (d > contact) return;
    ++q.contact_pairs;
    ++q.coordination[i], ++q.coordination[j];
    pieces.join(i, j);
    if (d < overlap) ++q.overlapping_pairs;
  });
  q.pieces = pieces.count();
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

std::string verdict_of(const QualityRecord& q) {
  if (q.overlapping_pairs > 0) return "overlap";
  if (q.pieces > 1) return "disconnected";
  if (std::isfinite(q.rg_over_law) && std::fabs(q.rg_over_law - 1) > rg_law_tolerance)
    return "off_law";
  return "ok";
}

}  // namespace

double law_rg(std::int64_t n, const Law& law) {
  return 2 * std::pow(static_cast<double>(n) / law.kf, 1 / law.df);
}

FractalFit fit_pair_count(std::vector<double> r, std::vector<double> count, double lo, double hi,
                          std::int64_t n, double rg) {
  FractalFit f;
  f.method = "pair-distance count";
  f.r = std::move(r);
  f.count = std::move(count);
  f.fit_lo = lo, f.fit_hi = hi;
  double sx = 0, sy = 0;
  std::vector<std::size_t> in;
  for (std::size_t k = 0; k < f.r.size(); ++k)
    if (f.r[k] >= lo && f.r[k] <= hi && f.count[k] > 0) {
      in.push_back(k);
      sx += std::log(f.r[k]), sy += std::log(f.count[k]);
    }
  f.fit_points = static_cast<std::int64_t>(in.size());
  if (f.fit_points < min_fit_points) return f;
  const double m = static_cast<double>(in.size());
  const double mx = sx / m, my = sy / m;
  double sxx = 0, sxy = 0, syy = 0;
  for (const std::size_t k : in) {
    const double dx = std::log(f.r[k]) - mx, dy = std::log(f.count[k]) - my;
    sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
  }
  const double slope = sxy / sxx, intercept = my - slope * mx;
  double ss_res = 0;
  for (const std::size_t k : in) {
    const double e = std::log(f.count[k]) - (intercept + slope * std::log(f.r[k]));
    ss_res += e * e;
  }
  f.df = slope;
  f.prefactor = std::exp(intercept);
  f.r_squared = syy > 0 ? 1 - ss_res / syy : 1;
  f.df_stderr = std::sqrt(ss_res / (m - 2) / sxx);
  f.kf = static_cast<double>(n) / std::pow(rg / 2, slope);
  f.valid = true;
  return f;
}

QualityRecord quality(std::span<const Vec3> centres, std::optional<Law> law, double tol) {
  QualityRecord q;
  q.n = static_cast<std::int64_t>(centres.size());
  q.tol = tol;
  q.fit.method = "pair-distance count";
  if (!(tol >= 0 && tol < 2)) {
    q.verdict = "bad_tolerance";
    return q;
  }
  if (law && !(std::isfinite(law->kf) && law->kf > 0 && std::isfinite(law->df) && law->df > 0)) {
    q.verdict = "bad_law";
    return q;
  }
  if (q.n == 0) {
    q.verdict = "empty";
    return q;
  }
  if (!all_finite(centres)) {
    q.centroid = {NAN, NAN, NAN};
    q.rg = NAN;
    q.verdict = "non_finite";
    return q;
  }
  centre_and_size(centres, q);
  contacts(centres, q);
  coordination_summary(q);
  fractal_estimate(centres, q);
  if (law) {
    q.rg_law = law_rg(q.n, *law);
    q.rg_over_law = q.rg / q.rg_law;
  }
  q.verdict = verdict_of(q);
  return q;
}

}  // namespace aggregate::detail::analysis
