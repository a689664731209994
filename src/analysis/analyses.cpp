/*
 * Runs the analyses a request asks for on one aggregate and gathers their results. Unsuitable
 * input is refused before any work starts. The equivalent radii come first because their Rg sets
 * the q grid and the fit ranges of the structure factor. The projection also feeds the
 * hydrodynamic results, so one computation serves both.
 */
#include "analysis/analyses.h"

#include <stdexcept>

#include "analysis/quality.h"

namespace aggregate::detail::analysis {

namespace {

SqAnalysis structure(std::span<const Vec3> centres, const AnalysisRequest& r, double rg) {
  SqAnalysis a;
  const std::vector<double> q = q_grid(r, rg);
  SqOptions o;
  o.method = r.sq_method;
  o.threads = r.threads;
  o.expected_q_count = static_cast<int>(q.size());
  a.s = structure_factor(centres, q, o);
  for (std::size_t k = 0; k < q.size(); ++k) a.intensity.push_back(a.s.s[k] * sphere_form_factor(q[k]));
  a.guinier = guinier_fit(q, a.s.s, rg);
  // An Rg of 0 would divide by zero, so the lower bound becomes infinite and no q lies in the
  // range.
  a.power_law = power_law_fit(q, a.s.s, rg > 0 ? power_law_qrg_min / rg : INFINITY, power_law_qa_max);
  return a;
}

double pair_count_df(std::span<const Vec3> centres) {
  const QualityRecord q = quality(centres, std::nullopt);
  return q.fit.valid ? q.fit.df : NAN;
}

}  // namespace

std::vector<double> q_grid(const AnalysisRequest& r, double rg) {
  if (!r.q.empty()) return r.q;
  const double lo = r.q_min > 0 ? r.q_min : default_q_min(rg);
  return log_grid(lo, r.q_max, r.q_count);
}

Analyses run_analyses(const Spheres& s, const AnalysisRequest& r) {
  check_spheres(s);
  if (s.size() == 0) throw std::invalid_argument("no monomer");
  if ((r.sq || r.rdg) && !s.equal_radii())
    throw std::invalid_argument("the structure factor and RDG-FA take equal monomers");
  Analyses a;
  a.n = static_cast<std::int64_t>(s.size());
  a.radii = equivalent_radii(s);
  if (r.sq) a.sq = structure(s.centres, r, a.radii.rg);
  if (r.rdg) {
    RdgOptions o;
    o.wavelength = r.wavelength;
    o.m = r.m;
    a.df_estimate = pair_count_df(s.centres);
    // A df that is NaN or infinite gives way to the estimate, itself NaN when the pair-count fit
    // is not valid.
    o.df = std::isfinite(r.df) ? r.df : a.df_estimate;
    o.angles = r.angles;
    o.sq.method = r.sq_method;
    o.sq.threads = r.threads;
    a.rdg = rdg_optics(s.centres, o);
  }
  if (r.projection || r.hydro) {
    ProjectionOptions o;
    o.orientations = r.orientations;
    o.threads = r.threads;
    a.projection = projection(s, o);
  }
  if (r.hydro) {
    HydroAnalysis h;
    h.kirkwood_riseman = kirkwood_riseman_radius(s, r.threads);
    WalkOptions w = r.walks;
    w.threads = r.threads;
    h.capacitance = capacitance(s, w);
    h.free_molecular_diameter = free_molecular_mobility_diameter(a.projection->area.mean);
    a.hydro = h;
  }
  // A projection made only for the mobility diameter is dropped here, after hydro has read its
  // mean area.
  if (!r.projection) a.projection.reset();
  return a;
}

}  // namespace aggregate::detail::analysis
