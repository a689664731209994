#pragma once

// The quality record of an aggregate: what a set of monomer centres is, as
// opposed to what its settings asked for. All lengths in monomer radii;
// two monomers touch at centre distance 2.
//
// Contacts and overlaps are judged with a tolerance tol: a pair is in
// contact when its centre distance d <= 2 + tol (overlapping pairs count as
// contacts too), and overlaps when d < 2 - tol. The pieces are the
// connected components of the graph of contacts.
//
// Verdict: "ok", or the name of the first rule broken, in this order:
//   "bad_tolerance"  tol is not a finite number in [0, 2)
//   "bad_law"        a law was given whose kf or Df is not a positive finite number
//   "empty"          no monomer
//   "non_finite"     a centre coordinate is infinite or not a number
//                    (nothing else is computed then)
//   "overlap"        some pair is closer than 2 - tol
//   "disconnected"   more than one piece
//   "off_law"        a law was given and Rg differs from it by more than
//                    rg_law_tolerance (relative)
// A record that passes has every monomer within tol of contact with its
// nearest neighbour and no overlap, so max_contact_error <= tol.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
// closer than r to a monomer, itself included; see pair_count.h), the fit range [fit_lo, fit_hi] and the line
// fitted by least squares to the points inside it,
// log count = log(prefactor) + df log r, i.e. count = prefactor * r^df.
struct FractalFit {
  std::string method;             // short name of the method, shown in legends
  std::vector<double> r, count;   // the curve (all points, inside and outside the range)
  double fit_lo = 0, fit_hi = 0;  // range of r used by the fit
  std::int64_t fit_points = 0;    // curve points inside it
  std::int64_t references = 0;    // monomers the counts start from
  double df = NAN, kf = NAN;      // estimates; kf = N / (Rg/2)^df, the law's prefactor for that df
  double prefactor = NAN;         // of the fitted line
  double r_squared = NAN, df_stderr = NAN;
  bool valid = false;             // false when the range holds fewer than min_fit_points points
};

// The fit range runs from fit_lower_radius to Rg of the aggregate.
inline constexpr double fit_lower_radius = 4.0;  // two monomer diameters
inline constexpr std::int64_t min_fit_points = 4;

struct QualityRecord {
  std::int64_t n = 0;
  Vec3 centroid;
  double rg = 0;                      // radius of gyration of the centres
  double rg_law = NAN;                // 2 (N/kf)^(1/Df) when a law is given
  double rg_over_law = NAN;
  double tol = 1e-3;
  double min_distance = NAN;          // smallest centre distance (NaN below 2 monomers)
  std::int64_t overlapping_pairs = 0; // pairs closer than 2 - tol
  double max_contact_error = NAN;     // max over monomers of |d_nearest - 2|
  std::int64_t contact_pairs = 0;     // pairs within 2 + tol
  std::int64_t pieces = 0;            // components of the graph of pairs within 2 + tol
  std::vector<std::int32_t> coordination;            // contacts per monomer
  double mean_coordination = 0;
  std::vector<std::int64_t> coordination_histogram;  // [k] = monomers with k contacts
  double gyration_eigenvalues[3] = {0, 0, 0};        // ascending, of the gyration tensor
  double asphericity = 0;
  FractalFit fit;
  std::string verdict;                // "ok" or the first rule broken (names above)
};

// Rg of the law for n monomers: 2 (n/kf)^(1/df).
double law_rg(std::int64_t n, const Law& law);

// Throws nothing but std::bad_alloc; non-finite centres give a record whose
// verdict says so.
QualityRecord quality(std::span<const Vec3> centres, std::optional<Law> law, double tol = 1e-3);

// The fit of a power law to the points of a pair count inside [lo, hi];
// n and rg give the prefactor estimate.
FractalFit fit_pair_count(std::vector<double> r, std::vector<double> count, double lo,
                          double hi, std::int64_t n, double rg);

}  // namespace aggregate::detail::analysis
