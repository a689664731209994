// The quality record against an independent computation over all pairs,
// for random and constructed aggregates, and against the values known in
// closed form for a straight chain, a compact lattice ball and a few
// small arrangements.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/pair_count.h"
#include "analysis/quality.h"

using namespace aggregate::detail;

namespace {

using analysis::Law;
using analysis::QualityRecord;
using analysis::Vec3;

// ---- The reference: every quantity from all pairs, written without the
// cell grid, the k-d tree or the union-find of the analysis.

double dist(const Vec3& a, const Vec3& b) {
  // expect_matches compares distances without tolerance, so another way of writing this formula
  // could round differently and break those checks.
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Eigenvalues of a symmetric 3x3 matrix in closed form (the trigonometric
// solution of the characteristic cubic), ascending.
std::array<double, 3> closed_form_eigenvalues(const double m[3][3]) {
  // The sum of the squared off-diagonal entries. At zero the matrix is already diagonal and
  // sorting is enough; this also catches multiples of the identity, for which p below would be
  // zero and the scaling would divide by it.
  const double p1 = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
  const double q = (m[0][0] + m[1][1] + m[2][2]) / 3;
  if (p1 == 0) {
    std::array<double, 3> l = {m[0][0], m[1][1], m[2][2]};
    std::sort(l.begin(), l.end());
    return l;
  }
  // Shifting by the mean q and dividing by p gives a matrix b whose eigenvalues are 2 cos of three
  // angles 120 degrees apart, with det(b) / 2 the cosine of three times the angle.
  const double p2 = (m[0][0] - q) * (m[0][0] - q) + (m[1][1] - q) * (m[1][1] - q) +
                    (m[2][2] - q) * (m[2][2] - q) + 2 * p1;
  const double p = std::sqrt(p2 / 6);
  double b[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) b[i][j] = (m[i][j] - (i == j ? q : 0)) / p;
  const double det = b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) -
                     b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                     b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0]);
  // Rounding can push the value just outside [-1, 1], where acos would return NaN.
  const double r = std::clamp(det / 2, -1.0, 1.0);
  const double phi = std::acos(r) / 3;
  // phi lies in [0, pi/3], so this cosine gives the largest eigenvalue and the next one the
  // smallest; the middle one follows from the trace 3q. With r = 1, phi is 0 and the three are q -
  // p, q - p and q + 2p.
  const double l3 = q + 2 * p * std::cos(phi);
  const double l1 = q + 2 * p * std::cos(phi + 2 * M_PI / 3);
  return {l1, 3 * q - l1 - l3, l3};
}

// What reference computes and expect_matches compares field by field. NaN marks a value that is
// undefined: the two distances below two monomers, the fit values when too few points lie in the
// fit range.
struct Reference {
  std::int64_t n = 0;
  Vec3 centroid;
  double rg = 0, min_distance = NAN, max_contact_error = NAN;
  std::int64_t overlapping_pairs = 0, contact_pairs = 0, pieces = 0;
  std::vector<std::int32_t> coordination;
  std::vector<std::int64_t> histogram;
  double mean_coordination = 0;
  std::array<double, 3> eigenvalues{};
  double asphericity = 0;
  std::vector<double> r, count;   // the pair-count curve
  double df = NAN, prefactor = NAN, r_squared = NAN, df_stderr = NAN, kf = NAN;
  std::string verdict;
};

// Works in the order centroid, gyration tensor, contacts, pair-count curve, fit, verdict, since
// the later steps use Rg, the contact lists and the number of pieces found earlier. It expects at
// least one centre, all finite. The double loop and the n lists make it quadratic in time.
Reference reference(const std::vector<Vec3>& v, double tol, std::optional<Law> law) {
  Reference ref;
  const auto n = static_cast<std::int64_t>(v.size());
  ref.n = n;
  // Where long double is wider than double, it keeps the rounding of these sums small beside the
  // 1e-12 tolerance of expect_matches.
  long double sx = 0, sy = 0, sz = 0;
  for (const Vec3& p : v) sx += p.x, sy += p.y, sz += p.z;
  ref.centroid = {static_cast<double>(sx / n), static_cast<double>(sy / n),
                  static_cast<double>(sz / n)};
  long double ss = 0;
  // The gyration tensor, the mean of the products of the offsets from the centroid. Its trace is
  // Rg squared, so the eigenvalues add up to that too.
  double m[3][3] = {};
  for (const Vec3& p : v) {
    const double d[3] = {p.x - ref.centroid.x, p.y - ref.centroid.y, p.z - ref.centroid.z};
    ss += static_cast<long double>(d[0]) * d[0] + static_cast<long double>(d[1]) * d[1] +
          static_cast<long double>(d[2]) * d[2];
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) m[a][b] += d[a] * d[b] / static_cast<double>(n);
  }
  ref.rg = std::sqrt(static_cast<double>(ss / n));
  ref.eigenvalues = closed_form_eigenvalues(m);
  const auto& l = ref.eigenvalues;
  const double s = l[0] + l[1] + l[2];
  // Runs from 0 for three equal eigenvalues to 1 for a line: with (0, 0, L) it is (L^2 + L^2) / (2
  // L^2) = 1. A zero sum, as for a single monomer, would be 0/0 and is set to 0.
  ref.asphericity = s > 0 ? ((l[0] - l[1]) * (l[0] - l[1]) + (l[1] - l[2]) * (l[1] - l[2]) +
                             (l[2] - l[0]) * (l[2] - l[0])) / (2 * s * s)
                          : 0;

  // Contacts, by breadth-first search over an adjacency matrix.
  std::vector<std::vector<std::int32_t>> adj(n);
  // Infinity stands until a first pair is seen; with two or more monomers every entry is replaced,
  // because the loop visits each pair once and updates both ends.
  std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
  for (std::int64_t i = 0; i < n; ++i)
    for (std::int64_t j = i + 1; j < n; ++j) {
      const double d = dist(v[i], v[j]);
      nearest[i] = std::min(nearest[i], d);
      nearest[j] = std::min(nearest[j], d);
      // An overlapping pair is a contact as well, so it also joins pieces. With tol 0.001, a
      // distance of 1.5 counts as both, 2.0009 as a contact only, and 2.0011 as neither.
      if (d <= 2 + tol) {
        adj[i].push_back(static_cast<std::int32_t>(j));
        adj[j].push_back(static_cast<std::int32_t>(i));
        ++ref.contact_pairs;
      }
      if (d < 2 - tol) ++ref.overlapping_pairs;
    }
  std::vector<bool> seen(n, false);
  for (std::int64_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    ++ref.pieces;
    // Taken from the back, the list walks a piece depth first; the order has no effect on the
    // number of pieces. Marking a monomer when it is pushed, not when it is popped, keeps it from
    // entering the list twice.
    std::vector<std::int64_t> stack = {i};
    seen[i] = true;
    while (!stack.empty()) {
      const std::int64_t k = stack.back();
      stack.pop_back();
      for (const std::int32_t j : adj[k])
        if (!seen[j]) seen[j] = true, stack.push_back(j);
    }
  }
  if (n >= 2) {
    ref.min_distance = *std::min_element(nearest.begin(), nearest.end());
    ref.max_contact_error = 0;
    // The error is taken on the nearest neighbour of each monomer, not on each contact, so a stray
    // monomer far away gives a large value although it touches nothing.
    for (const double d : nearest) ref.max_contact_error = std::max(ref.max_contact_error, std::fabs(d - 2));
  }
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    ref.coordination.push_back(static_cast<std::int32_t>(adj[i].size()));
    // The histogram grows only as far as the largest coordination met, so its last bin is never
    // zero and its length takes part in the comparison.
    if (ref.histogram.size() <= adj[i].size()) ref.histogram.resize(adj[i].size() + 1, 0);
    ++ref.histogram[adj[i].size()];
    total += static_cast<std::int64_t>(adj[i].size());
  }
  // total holds each contact from both ends, so the mean is 2 contact_pairs / n: a chain of 60 has
  // 59 contacts and a mean of 118/60.
  ref.mean_coordination = static_cast<double>(total) / static_cast<double>(n);

  // Pair count at r_k = 2^(k/4), counting from the documented references:
  // every monomer while the pairs fit the budget, else an evenly strided set.
  std::vector<std::int64_t> refs;
  const std::int64_t pairs = n * (n - 1) / 2;
  const bool all = pairs <= analysis::pair_budget;
  const std::int64_t mref = all ? n : analysis::pair_budget / n;
  // Integer division spreads the starting monomers over the input order: n = 10 and mref = 4 give
  // 0, 2, 5, 7. As mref never exceeds n, none is repeated; with all pairs in use the list is
  // simply 0 to n - 1.
  for (std::int64_t k = 0; k < mref; ++k) refs.push_back(k * n / mref);
  double far = 0;
  for (const Vec3& p : v) far = std::max(far, dist(p, ref.centroid));
  std::vector<double> edges2;  // r_k^2 from first_k to the first r_k beyond 2 far
  // No two centres lie further apart than twice the largest distance from the centroid, so the
  // last radius covers every pair. For two touching monomers 2 far is 2: k = 4 gives exactly 2 and
  // does not stop the loop, k = 5 gives 2.378 and does.
  for (int k = analysis::first_k; n >= 2; ++k) {
    edges2.push_back(std::pow(2.0, k / 2.0));
    if (std::sqrt(edges2.back()) > 2 * far) break;
  }
  std::vector<std::int64_t> hits(edges2.size(), 0);
  for (const std::int64_t i : refs)
    for (std::int64_t j = all ? i + 1 : 0; j < n; ++j) {
      if (j == i) continue;
      const double dx = v[i].x - v[j].x, dy = v[i].y - v[j].y, dz = v[i].z - v[j].z;
      const double d2 = dx * dx + dy * dy + dz * dz;
      // upper_bound finds the first edge strictly above d2, so a pair at exactly r_k counts from
      // r_(k+1) on: a touching pair, d2 = 4, enters at k = 5. The minimum in the next line keeps a
      // pair that rounding puts past the last edge inside the array.
      const auto at = std::upper_bound(edges2.begin(), edges2.end(), d2) - edges2.begin();
      ++hits[std::min<std::size_t>(static_cast<std::size_t>(at), hits.size() - 1)];
    }
  std::int64_t cumulative = 0;
  for (std::size_t k = 0; k < edges2.size(); ++k) {
    cumulative += hits[k];
    ref.r.push_back(std::sqrt(edges2[k]));
    // The mean number of monomers within r_k of a starting one, itself included as the 1. The full
    // count met each pair once and is doubled to see it from both ends; the strided count already
    // looks from the starting monomer only. Two touching monomers reach 1 + 2 * 1 / 2 = 2.
    ref.count.push_back(1 + static_cast<double>(all ? 2 * cumulative : cumulative) /
                                static_cast<double>(refs.size()));
  }
  // Least squares through the points in [4, Rg], by the normal equations.
  long double a = 0, b = 0, c = 0, d = 0, e = 0;
  int points = 0;
  for (std::size_t k = 0; k < ref.r.size(); ++k)
    if (ref.r[k] >= 4 && ref.r[k] <= ref.rg) {
      const long double x = std::log(static_cast<long double>(ref.r[k]));
      const long double y = std::log(static_cast<long double>(ref.count[k]));
      // a is the number of points, b and d the sums of x and y, c and e those of x^2 and xy.
      a += 1, b += x, c += x * x, d += y, e += x * y;
      ++points;
    }
  // The radii grow by a factor of 2^(1/4) from 4 on, so four points need an Rg of at least about
  // 6.73. Below that the fit values stay NaN.
  if (points >= 4) {
    const long double slope = (a * e - b * d) / (a * c - b * b);
    const long double icpt = (d - slope * b) / a;
    long double res = 0, tot = 0;
    for (std::size_t k = 0; k < ref.r.size(); ++k)
      if (ref.r[k] >= 4 && ref.r[k] <= ref.rg) {
        const long double x = std::log(static_cast<long double>(ref.r[k]));
        const long double y = std::log(static_cast<long double>(ref.count[k]));
        res += (y - icpt - slope * x) * (y - icpt - slope * x);
        tot += (y - d / a) * (y - d / a);
      }
    ref.df = static_cast<double>(slope);
    ref.prefactor = static_cast<double>(std::exp(icpt));
    // A flat curve has no variation to explain, and its r_squared is taken as 1 instead of 0/0.
    ref.r_squared = static_cast<double>(tot > 0 ? 1 - res / tot : 1);
    // The residual variance with a - 2 degrees of freedom, over the sum of squared deviations of x
    // from its mean.
    ref.df_stderr = static_cast<double>(std::sqrt(res / (a - 2) / (c - b * b / a)));
    // Solves Rg = 2 (n / kf)^(1 / df), the law used for the verdict below, for kf with the fitted
    // df.
    ref.kf = static_cast<double>(n) / std::pow(ref.rg / 2, ref.df);
  }

  // Stays NaN without a law and is then not looked at, because the verdict tests law first. The
  // verdict names the first fault in this order: overlap, then disconnected, then a departure of
  // Rg from the law by more than 5 %.
  double law_ratio = NAN;
  if (law) law_ratio = ref.rg / (2 * std::pow(static_cast<double>(n) / law->kf, 1 / law->df));
  ref.verdict = ref.overlapping_pairs > 0 ? "overlap"
                : ref.pieces > 1          ? "disconnected"
                : law && std::fabs(law_ratio - 1) > 0.05 ? "off_law"
                                                          : "ok";
  return ref;
}

// Holds counts, distances and radii to exact equality and gives a tolerance to values that go
// through sums, eigenvalues or the fit, where the two computations may round differently.
void expect_matches(const QualityRecord& q, const Reference& ref) {
  const double eps = 1e-12;
  EXPECT_EQ(q.n, ref.n);
  EXPECT_NEAR(q.centroid.x, ref.centroid.x, eps * (1 + std::fabs(ref.centroid.x)));
  EXPECT_NEAR(q.centroid.y, ref.centroid.y, eps * (1 + std::fabs(ref.centroid.y)));
  EXPECT_NEAR(q.centroid.z, ref.centroid.z, eps * (1 + std::fabs(ref.centroid.z)));
  EXPECT_NEAR(q.rg, ref.rg, eps * ref.rg);
  // Distances are the same formula on the same doubles: exactly equal (or
  // both undefined, below two monomers).
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  EXPECT_PRED2(same, q.min_distance, ref.min_distance);
  EXPECT_PRED2(same, q.max_contact_error, ref.max_contact_error);
  EXPECT_EQ(q.overlapping_pairs, ref.overlapping_pairs);
  EXPECT_EQ(q.contact_pairs, ref.contact_pairs);
  EXPECT_EQ(q.pieces, ref.pieces);
  EXPECT_EQ(q.coordination, ref.coordination);
  EXPECT_EQ(q.coordination_histogram, ref.histogram);
  EXPECT_DOUBLE_EQ(q.mean_coordination, ref.mean_coordination);
  // Eigenvalues near zero carry rounding noise in proportion to the largest one, so all three are
  // judged on its scale. The tiny addend keeps the tolerance above zero when all are zero.
  const double scale = ref.eigenvalues[2] + 1e-300;
  for (int a = 0; a < 3; ++a)
    EXPECT_NEAR(q.gyration_eigenvalues[a], ref.eigenvalues[a], 1e-9 * scale) << "eigenvalue " << a;
  EXPECT_NEAR(q.asphericity, ref.asphericity, 1e-9);
  EXPECT_EQ(q.fit.r, ref.r);
  // Stops here on a length mismatch, before the loop reads q.fit.count by the reference's indices.
  ASSERT_EQ(q.fit.count.size(), ref.count.size());
  for (std::size_t k = 0; k < ref.count.size(); ++k)
    EXPECT_NEAR(q.fit.count[k], ref.count[k], 1e-12 * ref.count[k]) << "r " << ref.r[k];
  EXPECT_EQ(q.fit.valid, !std::isnan(ref.df));
  if (q.fit.valid) {
    EXPECT_NEAR(q.fit.df, ref.df, 1e-9);
    EXPECT_NEAR(q.fit.prefactor, ref.prefactor, 1e-8 * ref.prefactor);
    EXPECT_NEAR(q.fit.r_squared, ref.r_squared, 1e-9);
    // On a nearly perfect line the standard error is itself rounding noise; the added 1e-12 keeps
    // the bound from shrinking to nothing.
    EXPECT_NEAR(q.fit.df_stderr, ref.df_stderr, 1e-8 * (ref.df_stderr + 1e-12));
    EXPECT_NEAR(q.fit.kf, ref.kf, 1e-8 * ref.kf);
    EXPECT_EQ(q.fit.fit_lo, 4.0);
    EXPECT_EQ(q.fit.fit_hi, q.rg);
  }
  EXPECT_EQ(q.verdict, ref.verdict);
}

// ---- Aggregates to test on.

Vec3 random_direction(std::mt19937_64& g) {
  // Three independent normal deviates have no preferred direction, so the scaled vector is uniform
  // over the sphere. Very short draws are repeated, as they would be divided by almost zero.
  std::normal_distribution<double> u(0, 1);
  for (;;) {
    const Vec3 d{u(g), u(g), u(g)};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 1e-6) return {d.x / l, d.y / l, d.z / l};
  }
}

// Monomers stuck one at a time onto a random earlier one, at distance 2
// in a random direction, never closer than 2 to any other.
std::vector<Vec3> random_touching(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 g(seed);
  std::vector<Vec3> v = {{0, 0, 0}};
  while (v.size() < n) {
    // a refers into v and may dangle after push_back, so p is built from it first.
    const Vec3& a = v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(g)];
    const Vec3 d = random_direction(g);
    const Vec3 p{a.x + 2 * d.x, a.y + 2 * d.y, a.z + 2 * d.z};
    // A rejected position costs another draw of parent and direction, with no limit on tries. The
    // slack of 1e-12 lets the parent itself pass when its distance rounds to just under 2.
    if (std::all_of(v.begin(), v.end(), [&](const Vec3& q) { return dist(p, q) >= 2 - 1e-12; }))
      v.push_back(p);
  }
  return v;
}

// Centres on the x axis at 0, 2, 4 and so on. These even integers are exact doubles, so
// neighbouring distances come out as exactly 2.
std::vector<Vec3> chain(int n) {
  std::vector<Vec3> v;
  for (int i = 0; i < n; ++i) v.push_back({2.0 * i, 0, 0});
  return v;
}

// The radius counts lattice steps, not units of length: radius 1 gives the centre and its six
// neighbours, 7 monomers in all.
std::vector<Vec3> lattice_ball(int radius) {
  std::vector<Vec3> v;
  for (int i = -radius; i <= radius; ++i)
    for (int j = -radius; j <= radius; ++j)
      for (int k = -radius; k <= radius; ++k)
        if (i * i + j * j + k * k <= radius * radius) v.push_back({2.0 * i, 2.0 * j, 2.0 * k});
  return v;
}

// Runs quality and reference on the same input and compares whole records. The two take law and
// tol in opposite order.
TEST(QualityRecord, AgreesWithAllPairsOnRandomAndConstructedAggregates) {
  struct Case {
    std::string name;
    std::vector<Vec3> v;
    double tol;
    std::optional<Law> law;
  };
  std::vector<Case> cases;
  cases.push_back({"touching 300", random_touching(300, 1), 1e-3, Law{4.5, 1.8}});
  // With no tolerance, a touching pair whose distance rounds to just above 2 is no contact. The
  // aggregate may therefore fall into pieces, and both computations must split it alike.
  cases.push_back({"touching 1500, tol 0", random_touching(1500, 2), 0, std::nullopt});
  {
    // Every centre moved by up to 0.004: contacts fall on both sides of
    // 2 + tol and overlaps on both sides of 2 - tol.
    auto v = random_touching(800, 3);
    std::mt19937_64 g(30);
    std::uniform_real_distribution<double> u(-0.004, 0.004);
    for (Vec3& p : v) p.x += u(g), p.y += u(g), p.z += u(g);
    cases.push_back({"jittered 800", v, 1e-3, std::nullopt});
    cases.push_back({"jittered 800, tol 0.005", v, 5e-3, Law{1.3, 1.8}});
  }
  {
    // Three pieces, one of them a stray monomer far away (found by the
    // nearest-neighbour search beyond the grid's reach), and an overlap.
    auto v = random_touching(400, 4);
    for (std::size_t i = 200; i < 400; ++i) v[i].x += 57.25;
    v.push_back({-300, 41, 7});
    // 0.9 is well below 2 - tol, so the verdict is overlap although the aggregate is also in
    // pieces.
    v[10] = {v[11].x + 0.9, v[11].y, v[11].z};
    cases.push_back({"pieces and overlap", v, 1e-3, std::nullopt});
  }
  {
    // Far apart in space (the grid's cells widen to keep the key in range)
    // and at negative coordinates.
    auto v = random_touching(300, 5);
    for (std::size_t i = 0; i < 150; ++i) v[i].x -= 4.0e6;
    // Shifts of 4e6 in x and 3e6 in z set the halves about 5e6 apart, so the pair-count curve has
    // to run to radii of that size too.
    for (std::size_t i = 150; i < 300; ++i) v[i].z += 3.0e6;
    cases.push_back({"far apart", v, 1e-3, std::nullopt});
  }
  {
    // A loose gas: almost no monomer has a neighbour within the grid's
    // reach, so nearly every nearest neighbour comes from the k-d tree.
    std::mt19937_64 g(8);
    std::uniform_real_distribution<double> u(-100, 100);
    std::vector<Vec3> v;
    for (int i = 0; i < 400; ++i) v.push_back({u(g), u(g), u(g)});
    cases.push_back({"gas", v, 1e-3, std::nullopt});
  }
  {
    // Coincident centres.
    auto v = random_touching(50, 6);
    // Three monomers now share one centre: three overlapping pairs, a smallest distance of 0 and a
    // largest contact error of 2.
    v.push_back(v[7]);
    v.push_back(v[7]);
    cases.push_back({"coincident", v, 1e-3, std::nullopt});
  }
  cases.push_back({"two touching", {{0, 0, 0}, {0, 2, 0}}, 1e-3, std::nullopt});
  // A single monomer has no pairs, so its distances stay undefined. Its Rg is 0 while this law
  // gives 2 (1/1)^1 = 2, so the verdict is off_law.
  cases.push_back({"one", {{1, 2, 3}}, 1e-3, Law{1, 1}});
  cases.push_back({"chain 60", chain(60), 1e-3, std::nullopt});
  cases.push_back({"ball 4", lattice_ball(4), 1e-3, Law{8, 3}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_matches(analysis::quality(c.v, c.law, c.tol), reference(c.v, c.tol, c.law));
  }
}

// Needs pair_budget to be below 9000 * 8999 / 2 = 40495500 pairs; with a larger budget, reference
// would count from every monomer and the strided choice would go untested.
TEST(QualityRecord, LargeAggregateCountsFromStridedReferences) {
  // Beyond the all-pairs budget the pair count starts from a subset of the
  // monomers; every other field still agrees with all pairs.
  const auto v = random_touching(9000, 7);
  const auto q = analysis::quality(v, std::nullopt, 1e-3);
  EXPECT_EQ(q.fit.references, analysis::pair_budget / 9000);
  expect_matches(q, reference(v, 1e-3, std::nullopt));
}

// A line has known values for nearly every field, so this test does not depend on reference.
TEST(QualityRecord, StraightChain) {
  for (const int n : {200, 1000}) {
    SCOPED_TRACE(n);
    const auto q = analysis::quality(chain(n), std::nullopt, 1e-3);
    // Rg of n points 2 apart on a line: 2 sqrt((n^2 - 1) / 12).
    const double rg = 2 * std::sqrt((static_cast<double>(n) * n - 1) / 12);
    EXPECT_NEAR(q.rg, rg, 1e-9 * rg);
    EXPECT_NEAR(q.gyration_eigenvalues[2], rg * rg, 1e-9 * rg * rg);
    EXPECT_NEAR(q.gyration_eigenvalues[0], 0, 1e-9);
    EXPECT_NEAR(q.asphericity, 1, 1e-12);
    // The two ends have one contact, the rest two: for n = 200 the histogram is {0, 2, 198}.
    EXPECT_EQ(q.coordination_histogram, (std::vector<std::int64_t>{0, 2, n - 2}));
    EXPECT_EQ(q.coordination.front(), 1);
    EXPECT_EQ(q.coordination[n / 2], 2);
    EXPECT_EQ(q.pieces, 1);
    EXPECT_EQ(q.min_distance, 2);
    EXPECT_EQ(q.max_contact_error, 0);
    ASSERT_TRUE(q.fit.valid);
    // Neighbours come in steps of 2 and monomers near an end see fewer on one side, so the slope
    // is close to 1 but not exactly 1.
    EXPECT_NEAR(q.fit.df, 1.0, 0.02);
    EXPECT_GT(q.fit.r_squared, 0.99);
    EXPECT_EQ(q.verdict, "ok");
  }
}

TEST(QualityRecord, CompactLatticeBall) {
  const auto v = lattice_ball(10);  // 4169 monomers on a cubic lattice of spacing 2
  const auto q = analysis::quality(v, std::nullopt, 1e-3);
  ASSERT_TRUE(q.fit.valid);
  // Monomers near the surface have part of their surroundings empty, which bends the curve away
  // from the ideal exponent 3; hence the wide tolerance.
  EXPECT_NEAR(q.fit.df, 3.0, 0.2);
  // The ball looks the same along x, y and z, so the three eigenvalues agree.
  EXPECT_NEAR(q.asphericity, 0, 1e-12);
  // Index 6 is the last bin. The next lattice neighbours are at 2 sqrt(2), about 2.83, far outside
  // 2 + tol.
  EXPECT_EQ(q.coordination_histogram.size(), 7u);  // at most six lattice neighbours
  EXPECT_GT(q.coordination_histogram[6], q.n / 2);
  EXPECT_EQ(q.verdict, "ok");
}

// Covers each verdict with inputs small enough to check by hand. Input that is refused is expected
// to report zero pieces and overlaps and an undefined smallest distance.
TEST(QualityRecord, SmallArrangementsAndVerdicts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<Vec3> v;
    double tol;
    std::optional<Law> law;
    std::string verdict;
    std::int64_t pieces, overlaps;
    double min_distance;
  };
  const Case cases[] = {
      {"two touching", {{0, 0, 0}, {2, 0, 0}}, 1e-3, std::nullopt, "ok", 1, 0, 2},
      {"touching within tol", {{0, 0, 0}, {2.0009, 0, 0}}, 1e-3, std::nullopt, "ok", 1, 0, 2.0009},
      {"just beyond tol", {{0, 0, 0}, {2.0011, 0, 0}}, 1e-3, std::nullopt, "disconnected", 2, 0, 2.0011},
      {"overlap", {{0, 0, 0}, {2, 0, 0}, {0, 1.5, 0}}, 1e-3, std::nullopt, "overlap", 1, 1, 1.5},
      {"two pieces", {{0, 0, 0}, {2, 0, 0}, {10, 0, 0}, {12, 0, 0}}, 1e-3, std::nullopt, "disconnected", 2, 0, 2},
      // Two touching monomers: Rg 1, the law for 2 monomers with kf 2 and Df 1: 2 (2/2)^1 = 2.
      {"off law", {{0, 0, 0}, {2, 0, 0}}, 1e-3, Law{2, 1}, "off_law", 1, 0, 2},
      // kf 8, Df 1: 2 (2/8) = 0.5 ... and kf 4, Df 1: 2 (2/4) = 1, on the law.
      {"on law", {{0, 0, 0}, {2, 0, 0}}, 1e-3, Law{4, 1}, "ok", 1, 0, 2},
      {"nan", {{0, 0, 0}, {nan, 0, 0}}, 1e-3, std::nullopt, "non_finite", 0, 0, nan},
      {"infinite", {{0, inf, 0}, {2, 0, 0}}, 1e-3, std::nullopt, "non_finite", 0, 0, nan},
      {"empty", {}, 1e-3, std::nullopt, "empty", 0, 0, nan},
      {"negative tol", {{0, 0, 0}, {2, 0, 0}}, -1e-3, std::nullopt, "bad_tolerance", 0, 0, nan},
      {"nan tol", {{0, 0, 0}, {2, 0, 0}}, nan, std::nullopt, "bad_tolerance", 0, 0, nan},
      {"bad law", {{0, 0, 0}, {2, 0, 0}}, 1e-3, Law{0, 1.8}, "bad_law", 0, 0, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto q = analysis::quality(c.v, c.law, c.tol);
    EXPECT_EQ(q.verdict, c.verdict);
    EXPECT_EQ(q.pieces, c.pieces);
    EXPECT_EQ(q.overlapping_pairs, c.overlaps);
    // NaN compares unequal even to itself, so an undefined distance needs its own check.
    if (std::isnan(c.min_distance))
      EXPECT_TRUE(std::isnan(q.min_distance));
    else
      EXPECT_DOUBLE_EQ(q.min_distance, c.min_distance);
    // None of these has four radii between 4 and Rg. The widest finite one, at x = 0, 2, 10, 12,
    // has Rg = sqrt(26), about 5.1, which leaves only 4 and 4.757.
    EXPECT_FALSE(q.fit.valid);
    // n reports the size of the input even when the verdict refuses it.
    EXPECT_EQ(q.n, static_cast<std::int64_t>(c.v.size()));
  }
  // The pair from the first case, now with a law: 2 (2/4)^1 = 1 equals its Rg, so the ratio is 1.
  const auto two = analysis::quality(cases[0].v, Law{4, 1}, 1e-3);
  EXPECT_DOUBLE_EQ(two.rg, 1);
  EXPECT_DOUBLE_EQ(two.rg_law, 1);
  EXPECT_DOUBLE_EQ(two.rg_over_law, 1);
  EXPECT_EQ(two.coordination, (std::vector<std::int32_t>{1, 1}));
  EXPECT_NEAR(two.asphericity, 1, 1e-12);
}

TEST(PairCount, IntervalsFollowTheSquaredRadii) {
  // interval_of(d2) is the smallest k with d2 < radius2_of(k), checked on
  // the edges themselves, their neighbouring doubles and values between.
  for (int k = -20; k < 80; ++k) {
    // Neighbouring squared radii differ by a factor of sqrt(2), so 1.1 e stays inside the interval
    // above e. For k = 4, e is 4: 4 and 4.4 belong to interval 5, the double just below 4 to
    // interval 4.
    const double e = analysis::radius2_of(k);
    EXPECT_EQ(e, std::pow(2.0, k / 2.0)) << k;
    EXPECT_EQ(analysis::interval_of(e), k + 1) << k;
    EXPECT_EQ(analysis::interval_of(std::nextafter(e, 0.0)), k) << k;
    EXPECT_EQ(analysis::interval_of(e * 1.1), k + 1) << k;
  }
}

}  // namespace
