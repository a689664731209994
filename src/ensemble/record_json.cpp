#include "ensemble/record_json.h"

#include <cmath>

namespace aggregate::detail::ensemble {

namespace {

Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json vec(const analysis::Vec3& v) { return Json::array({number(v.x), number(v.y), number(v.z)}); }

}  // namespace

Json record_json(const analysis::QualityRecord& q, bool with_curve) {
  Json j;
  j["n"] = q.n;
  j["centroid"] = vec(q.centroid);
  j["rg"] = number(q.rg);
  j["rg_law"] = number(q.rg_law);
  j["rg_over_law"] = number(q.rg_over_law);
  j["tol"] = number(q.tol);
  j["min_distance"] = number(q.min_distance);
  j["overlapping_pairs"] = q.overlapping_pairs;
  j["max_contact_error"] = number(q.max_contact_error);
  j["contact_pairs"] = q.contact_pairs;
  j["pieces"] = q.pieces;
  j["mean_coordination"] = number(q.mean_coordination);
  j["coordination_histogram"] = q.coordination_histogram;
  j["gyration_eigenvalues"] = Json::array({number(q.gyration_eigenvalues[0]),
                                           number(q.gyration_eigenvalues[1]),
                                           number(q.gyration_eigenvalues[2])});
  j["asphericity"] = number(q.asphericity);
  Json f;
  f["method"] = q.fit.method;
  f["valid"] = q.fit.valid;
  f["df"] = number(q.fit.df);
  f["df_stderr"] = number(q.fit.df_stderr);
  f["kf"] = number(q.fit.kf);
  f["prefactor"] = number(q.fit.prefactor);
  f["r_squared"] = number(q.fit.r_squared);
  f["fit_lo"] = number(q.fit.fit_lo);
  f["fit_hi"] = number(q.fit.fit_hi);
  f["fit_points"] = q.fit.fit_points;
  f["references"] = q.fit.references;
  if (with_curve) {
    Json r = Json::array(), c = Json::array();
    for (const double v : q.fit.r) r.push_back(number(v));
    for (const double v : q.fit.count) c.push_back(number(v));
    f["r"] = std::move(r);
    f["count"] = std::move(c);
  }
  j["fractal"] = std::move(f);
  j["verdict"] = q.verdict;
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
  j["ks_alpha"] = analysis::ks_alpha;
  return j;
}

}  // namespace aggregate::detail::ensemble
