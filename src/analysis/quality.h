#pragma once

// The quality record of an aggregate: what a set of monomer centres is, as
// opposed to what its settings asked for. All lengths in monomer radii;
// two monomers touch at centre distance 2.
//
// Contacts and overlaps are judged with the tolerances of tolerance.h: a
// pair touches for the pieces when its centre distance d <= 2 + connect
// (overlapping pairs count as contacts too), and overlaps when
// d < 2 - connect; the pieces are the connected components of the graph of
// those contacts. Contacts per monomer (the coordination) are counted
// within the tighter 2 + coordination. One tolerance given by hand is all
// three at once (uniform_tolerances).
//
// Verdict: "ok", or the name of the first rule broken, in this order:
//   "bad_tolerance"   a tolerance is not a finite number in [0, 2), or
//                     connect exceeds loose
//   "bad_law"         a law was given whose kf or Df is not a positive finite number
//   "empty"           no monomer
//   "non_finite"      a centre coordinate is infinite or not a number
//                     (nothing else is computed then)
//   "overlap"         some pair is closer than 2 - connect
//   "disconnected"    more than one piece at the loose tolerance
//   "loose_contacts"  one piece at the loose tolerance but not at connect:
//                     gaps wider than a sound build's rounding, as narrow
//                     as the reference precision's worst (build it in the
//                     refined precision)
//   "off_law"         a law was given and Rg differs from it by more than
//                     rg_law_tolerance (relative)
//   "elongated"       a law was given and A13 (largest over smallest
//                     eigenvalue of the gyration tensor) lies beyond the
//                     bound of cluster-cluster aggregates of its Df
//   "not_self_similar" a law was given and the local slope of the pair
//                     count drifts across the plateau range unlike that of
//                     cluster-cluster aggregates of its Df (see Morphology)
// Overlaps have no loose band: no overlap left by rounding came beyond
// 0.82 of connect in the ensembles measured (the deepest, 1.7e-3, in
// particle-cluster aggregates of 80000 monomers, Df 2.5), while compact
// laws overlap by 0.05 and more. With one tolerance for all three (uniform_tolerances)
// loose_contacts cannot occur and the contact rules are those of a single tolerance: a
// record that passes has every monomer within it of contact with its
// nearest neighbour and no overlap, so max_contact_error <= tol.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/shape.h"
#include "analysis/tolerance.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

struct Law {
  double kf;  // Rg(N) = 2 (N/kf)^(1/Df)
  double df;
};

// Relative departure of Rg from the law beyond which the verdict is "off_law".
inline constexpr double rg_law_tolerance = 0.05;

// The data behind the fractal-dimension estimate: points (r[i], count[i]) of
// the cumulative pair-distance count (count = mean number of monomers
// closer than r to a monomer, itself included; see pair_count.h), the fit
// range [fit_lo, fit_hi] and the line fitted by least squares to the
// points inside it, log count = log(prefactor) + df log r, i.e.
// count = prefactor * r^df.
//
// df_stderr is the least-squares standard error of that slope. The points
// are cumulative counts of one aggregate, strongly correlated, so it is
// not a confidence interval of Df: the spread of Df from aggregate to
// aggregate of one law is 1.2 to 3.3 times larger (docs/record.md), and
// an interval for an ensemble comes from the per-aggregate values
// (law_fit.h: summarise). kf is not an estimate of its own either: it is
// derived from the fitted df and Rg, N / (Rg/2)^df, so that it carries the
// error of df magnified by ln(Rg/2).
struct FractalFit {
  std::string method;             // short name of the method, shown in legends
  std::vector<double> r, count;   // the curve (all points, inside and outside the range)
  double fit_lo = 0, fit_hi = 0;  // range of r used by the fit
  std::int64_t fit_points = 0;    // curve points inside it
  std::int64_t references = 0;    // monomers the counts start from
  double df = NAN;                // slope of the fitted line
  double kf = NAN;                // derived from df: N / (Rg/2)^df
  double prefactor = NAN;         // of the fitted line
  double r_squared = NAN;
  double df_stderr = NAN;         // the fit's standard error of df (see above)
  // ln count - ln(prefactor r^df) at the points inside the range, in order
  // of r (the first is at the smallest r >= fit_lo).
  std::vector<double> residuals;
  // The local slope d ln n / d ln r of the curve at its inner points
  // slope_r[i] = r[i + 1]: the centred difference
  // (ln n[i+2] - ln n[i]) / (ln r[i+2] - ln r[i]).
  std::vector<double> slope_r, local_slope;
  bool valid = false;             // false when the range holds fewer than min_fit_points points
};

// The fit range runs from fit_lower_radius to Rg of the aggregate.
inline constexpr double fit_lower_radius = 4.0;  // two monomer diameters
inline constexpr std::int64_t min_fit_points = 4;

// Shape of the aggregate beyond Rg, and how self-similar its structure is.
//
// The plateau: a fractal aggregate's local slope stays near Df between the
// monomer scale and a fraction of its size, then falls as the pair count
// reaches the aggregate's edge. Over r from max(fit_lower_radius,
// plateau_lo_rg Rg) to plateau_hi_rg Rg a line is fitted to the local
// slope against ln r; plateau_drift is that line's change across the
// range (its slope times ln(hi/lo)): near zero for a self-similar
// structure, strongly negative for one whose local dimension falls with
// scale (a needle's). Cluster-cluster aggregates drift too, the more the
// lower their Df (-0.33 at Df 1.6, -0.03 at 2.3, the medians measured):
// the verdict compares with that.
struct Morphology {
  double rg_solid = NAN;          // sqrt(rg^2 + 3/5): of the solid spheres, not of the centres
  double kappa2 = 0;              // relative shape anisotropy (shape.h)
  EigenvalueRatios ratios;        // A13, A12, A23 of the gyration tensor
  double plateau_lo = NAN, plateau_hi = NAN;
  std::int64_t plateau_points = 0;  // local-slope points in that range
  double plateau_mean = NAN;      // their mean
  double plateau_drift = NAN;     // change of the local slope across the range (NaN below 3 points)
  // What the aggregate was judged against, when a law is given and the
  // aggregate is large enough (else NaN): the A13 bound and the typical
  // drift of cluster-cluster aggregates of the law's Df.
  double a13_bound = NAN;
  double typical_drift = NAN;
};

inline constexpr double plateau_lo_rg = 0.1;
inline constexpr double plateau_hi_rg = 0.6;

// Cluster-cluster aggregates of Df (medians over the ensembles of
// docs/record.md, N 500 to 80000; interpolated linearly in Df between the
// measured Df, held at the ends 1.5 and 2.5): A13 and the plateau drift.
double typical_cca_a13(double df);
double typical_cca_drift(double df);

// "elongated": A13 above elongation_factor times the typical A13 of the
// law's Df (of 4,392 cluster-cluster aggregates measured none came above
// 3.9 times); "not_self_similar": a drift that departs from the typical
// one by more than drift_allowance (none departed by more than 0.45), judged
// on at least min_plateau_points points. Neither is judged below
// min_morphology_monomers monomers, the smallest size measured, nor for a
// law below lowest_judged_df, where a needle may be what the law asks
// for (above Df 2.5 the bounds of 2.5 hold: more compact aggregates are
// less elongated).
inline constexpr double elongation_factor = 4.5;
inline constexpr double drift_allowance = 0.5;
inline constexpr std::int64_t min_plateau_points = 5;
inline constexpr std::int64_t min_morphology_monomers = 500;
inline constexpr double lowest_judged_df = 1.5;

struct QualityRecord {
  std::int64_t n = 0;
  Vec3 centroid;
  double rg = 0;                      // radius of gyration of the centres
  double rg_law = NAN;                // 2 (N/kf)^(1/Df) when a law is given
  double rg_over_law = NAN;
  ContactTolerances tolerances;       // what the contacts were judged with
  double tol = 1e-3;                  // = tolerances.connect (the name of the manifests)
  double min_distance = NAN;          // smallest centre distance (NaN below 2 monomers)
  std::int64_t overlapping_pairs = 0; // pairs closer than 2 - connect
  double max_contact_error = NAN;     // max over monomers of |d_nearest - 2|
  // The smallest tolerance t at which the pairs within 2 + t make one
  // piece (0 for one monomer); infinite when even join_reach leaves pieces.
  double join_tolerance = NAN;
  std::int64_t contact_pairs = 0;     // pairs within 2 + coordination
  std::int64_t pieces = 0;            // components of the graph of pairs within 2 + connect
  std::int64_t loose_pieces = 0;             // components of the pairs within 2 + loose
  std::vector<std::int32_t> coordination;            // contacts per monomer, within 2 + coordination
  double mean_coordination = 0;
  std::vector<std::int64_t> coordination_histogram;  // [k] = monomers with k contacts
  double gyration_eigenvalues[3] = {0, 0, 0};        // ascending, of the gyration tensor
  double asphericity = 0;             // = morphology.kappa2, under its first name
  Morphology morphology;
  FractalFit fit;
  std::string verdict;                // "ok" or the first rule broken (names above)
  std::vector<std::string> findings;  // every rule broken, in the order above (empty for "ok")
};

// Gaps wider than this are never rounding: join_tolerance looks no farther.
inline constexpr double join_reach = 0.5;

// Rg of the law for n monomers: 2 (n/kf)^(1/df).
double law_rg(std::int64_t n, const Law& law);

struct QualityOptions {
  std::optional<Law> law;
  ContactTolerances tolerances;
  bool judge_shape = true;  // the rules elongated and not_self_similar (with a law)
};

// Throws nothing but std::bad_alloc; non-finite centres give a record whose
// verdict says so.
QualityRecord quality(std::span<const Vec3> centres, const QualityOptions& options);
// The record of one tolerance for all three, judging contacts and the law
// alone, as it did before the shape rules (the shape is still measured).
QualityRecord quality(std::span<const Vec3> centres, std::optional<Law> law, double tol = 1e-3);

// What a verdict means, in a sentence for a person (the advice of
// loose_contacts included); empty for a name that is not a verdict.
std::string_view verdict_meaning(std::string_view verdict);

// The fit of a power law to the points of a pair count inside [lo, hi];
// n and rg give the prefactor estimate.
FractalFit fit_pair_count(std::vector<double> r, std::vector<double> count, double lo,
                          double hi, std::int64_t n, double rg);

// The local slope of a curve as FractalFit defines it, over its inner
// points; a point whose neighbours are not both positive gives NaN.
void local_slopes(const std::vector<double>& r, const std::vector<double>& count, std::vector<double>& slope_r,
                  std::vector<double>& slope);

}  // namespace aggregate::detail::analysis
