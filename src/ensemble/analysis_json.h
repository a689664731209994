#pragma once

// The analyses of aggregates as JSON: the one conversion behind `aggtool
// analyze --json` and the Python module's analysis functions, so that both
// give the same fields and numbers. Every length is in one unit, named in
// the object's "units": monomer radii, or a physical unit when the monomer
// radius is given in it (areas and cross-sections in its square, q in its
// inverse). Numbers are written in the shortest form that reads back to
// the same double; a quantity that is not defined is null.

#include <span>
#include <string>

#include "analysis/analyses.h"
#include "analysis/ensemble_fits.h"
#include "ensemble/record_json.h"

namespace aggregate::detail::ensemble {

struct LengthUnit {
  std::string name;        // "" for monomer radii, else the unit's canonical name ("nm")
  double per_radius = 1;   // the monomer radius in that unit

  bool physical() const { return !name.empty(); }
  std::string length() const { return physical() ? name : "monomer radii"; }
  std::string area() const { return physical() ? name + "^2" : "monomer radii^2"; }
  std::string inverse() const { return physical() ? "1/" + name : "1/monomer radius"; }
};

// The "units" object of every output.
Json units_json(const LengthUnit& unit);

Json analyses_json(const analysis::Analyses& a, const LengthUnit& unit);

// The fits over several aggregates' analyses (those with a projection, and
// with hydrodynamics for R_h / Rg).
Json ensemble_json(std::span<const analysis::Analyses> all);

// A request as the Python module sends it: {"what": ["sq", "rdg", "hydro",
// "projection"], "q": [...] or null, "q_min", "q_max", "q_count",
// "sq_method": "auto" | "exact" | "histogram", "wavelength" (in monomer
// radii), "index": [re, im] or null, "e_m", "f_m", "df", "angles",
// "relative_error", "walks", "seed", "orientations", "threads"}; absent
// keys keep their defaults. Throws std::invalid_argument naming a key of
// the wrong type or value.
analysis::AnalysisRequest request_from_json(const Json& j);

}  // namespace aggregate::detail::ensemble
