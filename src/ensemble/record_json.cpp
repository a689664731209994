/*
 * Turns the analysis structs into ordered JSON, so the keys come out in the order in which they
 * are assigned here. record_json builds the whole record and nests the objects of morphology_json
 * and fit_json in it, while radii_record_json makes a separate object for its caller to place.
 * Measured reals pass through number(), directly or by way of vec and numbers, so one that is not
 * finite turns null while its key stays.
 */
#include "ensemble/record_json.h"

#include <cmath>
#include <vector>

namespace aggregate::detail::ensemble {

namespace {

// The null is stored in the object itself, so code that walks the Json in memory meets the same
// null as a reader of the dumped text, not a NaN or an infinity.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json vec(const analysis::Vec3& v) { return Json::array({number(v.x), number(v.y), number(v.z)}); }

Json numbers(const std::vector<double>& v) {
  // Must start as an explicit array: a default Json is null, so an empty vector would otherwise
  // give null instead of [].
  Json a = Json::array();
  for (const double x : v) a.push_back(number(x));
  return a;
}

Json fit_json(const analysis::FractalFit& fit, bool with_curve) {
  Json f;
  f["method"] = fit.method;
  f["valid"] = fit.valid;
  f["df"] = number(fit.df);
  f["df_stderr"] = number(fit.df_stderr);
  f["kf"] = number(fit.kf);
  f["prefactor"] = number(fit.prefactor);
  f["r_squared"] = number(fit.r_squared);
  f["fit_lo"] = number(fit.fit_lo);
  f["fit_hi"] = number(fit.fit_hi);
  f["fit_points"] = fit.fit_points;
  f["references"] = fit.references;
  // Without the curves these five keys are absent altogether, not null or empty, so a reader has
  // to test for the key first.
  if (with_curve) {
    f["r"] = numbers(fit.r);
    f["count"] = numbers(fit.count);
    f["residuals"] = numbers(fit.residuals);
    f["slope_r"] = numbers(fit.slope_r);
    f["local_slope"] = numbers(fit.local_slope);
  }
  return f;
}

}  // namespace

Json morphology_json(const analysis::Morphology& m) {
  Json j;
  j["rg_solid"] = number(m.rg_solid);
  j["kappa2"] = number(m.kappa2);
  j["a13"] = number(m.ratios.a13);
  j["a12"] = number(m.ratios.a12);
  j["a23"] = number(m.ratios.a23);
  j["plateau_lo"] = number(m.plateau_lo);
  j["plateau_hi"] = number(m.plateau_hi);
  j["plateau_points"] = m.plateau_points;
  j["plateau_mean"] = number(m.plateau_mean);
  j["plateau_drift"] = number(m.plateau_drift);
  j["a13_bound"] = number(m.a13_bound);
  j["typical_drift"] = number(m.typical_drift);
  return j;
}

Json record_json(const analysis::QualityRecord& q, bool with_curve) {
  Json j;
  j["n"] = q.n;
  j["centroid"] = vec(q.centroid);
  j["rg"] = number(q.rg);
  j["rg_law"] = number(q.rg_law);
  j["rg_over_law"] = number(q.rg_over_law);
  j["tol"] = number(q.tol);
  // Each inner pair starts with a string, so nlohmann takes the braces as an object of three keys,
  // not as an array of arrays.
  j["tolerances"] = {{"connect", number(q.tolerances.connect)},
                     {"coordination", number(q.tolerances.coordination)},
                     {"loose", number(q.tolerances.loose)}};
  j["min_distance"] = number(q.min_distance);
  j["overlapping_pairs"] = q.overlapping_pairs;
  j["max_contact_error"] = number(q.max_contact_error);
  j["join_tolerance"] = number(q.join_tolerance);
  j["contact_pairs"] = q.contact_pairs;
  j["pieces"] = q.pieces;
  j["loose_pieces"] = q.loose_pieces;
  j["mean_coordination"] = number(q.mean_coordination);
  j["coordination_histogram"] = q.coordination_histogram;
  j["gyration_eigenvalues"] = Json::array({number(q.gyration_eigenvalues[0]),
                                           number(q.gyration_eigenvalues[1]),
                                           number(q.gyration_eigenvalues[2])});
  j["morphology"] = morphology_json(q.morphology);
  j["fractal"] = fit_json(q.fit, with_curve);
  j["verdict"] = q.verdict;
  j["findings"] = q.findings;
  j["verdict_meaning"] = std::string(analysis::verdict_meaning(q.verdict));
  return j;
}

Json radii_record_json(const analysis::RadiiRecord& r) {
  Json j;
  j["min_gap"] = number(r.min_gap);
  j["n"] = r.n;
  j["mean"] = number(r.mean);
  j["geometric_mean"] = number(r.geometric_mean);
  j["sigma_g"] = number(r.sigma_g);
  j["min"] = number(r.smallest);
  j["max"] = number(r.largest);
  j["ks"] = number(r.ks);
  j["ks_p"] = number(r.ks_p);
  j["ks_bound"] = number(r.ks_bound);
  // A constant of the analysis, not a field of r, hence the same in each record.
  j["ks_alpha"] = analysis::ks_alpha;
  return j;
}

}  // namespace aggregate::detail::ensemble
