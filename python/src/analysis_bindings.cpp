// The analyses for the package's Python layer (aggregate/analysis.py),
// which checks the arguments and turns the lists of the answers into numpy
// arrays. The request and the answer travel as JSON text, the same
// conversion as `aggtool analyze --json`, so that both give the same
// fields and numbers. The analyses run without the interpreter lock.

#include "analysis_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analyses.h"
#include "analysis/ensemble_fits.h"
#include "ensemble/analysis_json.h"
#include "units/lengths.h"

namespace aggregate::detail::python {

namespace {

namespace py = pybind11;
using ensemble::Json;

std::vector<analysis::Vec3> centres_of(const py::array_t<double, py::array::c_style>& xyz) {
  if (xyz.ndim() != 2 || xyz.shape(1) != 3) throw py::value_error("xyz must have the shape (N, 3)");
  std::vector<analysis::Vec3> c(static_cast<std::size_t>(xyz.shape(0)));
  const double* v = xyz.data();
  for (auto& p : c) {
    p = {v[0], v[1], v[2]};
    v += 3;
  }
  return c;
}

// The analyses of float64 (N, 3) centres in monomer radii as JSON text;
// unit "" for monomer radii, else a unit's name and the monomer radius in
// it. ValueError for what the analyses refuse.
std::string analyze(const py::array_t<double, py::array::c_style>& xyz,
                    std::optional<py::array_t<double, py::array::c_style>> radii, const std::string& request,
                    const std::string& unit, double per_radius) {
  const std::vector<analysis::Vec3> centres = centres_of(xyz);
  std::vector<double> r;
  if (radii) r.assign(radii->data(), radii->data() + radii->size());
  Json text;
  try {
    const analysis::AnalysisRequest req = ensemble::request_from_json(Json::parse(request));
    py::gil_scoped_release unlocked;
    const analysis::Analyses a = analysis::run_analyses({centres, r}, req);
    text = ensemble::analyses_json(a, {unit, per_radius});
  } catch (const std::invalid_argument& e) {
    throw py::value_error(e.what());
  }
  return text.dump();
}

// The projected-area law over (N, A_a / A_p) points, as JSON text.
std::string area_law(const std::vector<double>& n, const std::vector<double>& ratio) {
  const analysis::AreaLaw a = analysis::fit_area_law(n, ratio);
  auto number = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  Json j{{"ka", number(a.ka)},           {"ka_low", number(a.ka_low)},       {"ka_high", number(a.ka_high)},
         {"alpha", number(a.alpha)},     {"alpha_low", number(a.alpha_low)}, {"alpha_high", number(a.alpha_high)},
         {"r_squared", number(a.r_squared)}, {"aggregates", a.aggregates},  {"sizes", a.sizes},
         {"valid", a.valid}};
  j["problem"] = a.valid ? Json(nullptr) : Json(a.problem);
  return j.dump();
}

// (value, unit, metres) of a length with its unit; ValueError otherwise.
py::tuple parse_length(const std::string& text) {
  std::string problem;
  const auto l = units::parse_length(text, problem);
  if (!l) throw py::value_error(problem);
  return py::make_tuple(l->value, l->unit, l->metres);
}

}  // namespace

void add_analysis_functions(py::module_& m) {
  m.def("analyze", &analyze, py::arg("xyz"), py::arg("radii").none(true), py::arg("request"), py::arg("unit"),
        py::arg("per_radius"),
        "The analyses of float64 (N, 3) centres as JSON text (aggtool analyze --json, less the file).");
  m.def("area_law", &area_law, py::arg("n"), py::arg("area_ratio"),
        "The fit N = k_a (A_a / A_p)^alpha as JSON text.");
  m.def("parse_length", &parse_length, py::arg("text"), "(value, unit, metres) of a length such as '15nm'.");
}

}  // namespace aggregate::detail::python
