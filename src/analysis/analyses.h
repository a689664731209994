#pragma once

// Every analysis of one aggregate at once, as aggtool analyze and the
// Python module ask for them: which ones, with what settings, and their
// results side by side. Lengths in monomer radii throughout (the callers
// convert to physical units).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/equivalent_radii.h"
#include "analysis/hydrodynamics.h"
#include "analysis/projection.h"
#include "analysis/rdg_optics.h"
#include "analysis/spheres.h"
#include "analysis/structure_factor.h"

namespace aggregate::detail::analysis {

struct AnalysisRequest {
  bool sq = true, rdg = false, hydro = true, projection = true;
  // The q grid: `q` itself when not empty, otherwise q_count values from
  // q_min (0: default_q_min of the centres' Rg) to q_max, log-spaced.
  std::vector<double> q;
  double q_min = 0, q_max = default_q_max;
  int q_count = default_q_count;
  SqMethod sq_method = SqMethod::automatic;
  // RDG-FA: wavelength / a and the optical constants; df for the closed
  // forms (NaN: the record's pair-count estimate).
  double wavelength = NAN;
  OpticalConstants m;
  double df = NAN;
  int angles = 181;
  WalkOptions walks;
  int orientations = 100;
  int threads = 0;
};

struct SqAnalysis {
  StructureFactor s;
  std::vector<double> intensity;  // S(q) P(q a), the sphere's form factor
  GuinierFit guinier;
  PowerLawFit power_law;
};

struct HydroAnalysis {
  double kirkwood_riseman = NAN;
  Capacitance capacitance;
  double free_molecular_diameter = NAN;  // from the projected area (with projection's orientations)
};

struct Analyses {
  std::int64_t n = 0;
  EquivalentRadii radii;
  double df_estimate = NAN;  // of the quality record's pair count (for the closed forms)
  std::optional<SqAnalysis> sq;
  std::optional<RdgResult> rdg;
  std::optional<HydroAnalysis> hydro;
  std::optional<Projection> projection;
};

// Throws std::invalid_argument for spheres or settings that the analyses
// refuse (the message says which), std::bad_alloc when memory runs out.
// S(q) and RDG-FA take equal monomers of radius 1 (the centres alone).
Analyses run_analyses(const Spheres& spheres, const AnalysisRequest& request);

// The q grid of a request for centres of that Rg.
std::vector<double> q_grid(const AnalysisRequest& request, double rg);

}  // namespace aggregate::detail::analysis
