/*
 * Gives Python the growth models' parameters as a class, along with functions that tell which of
 * them a mode or a set of settings uses. Parameters travel by name: a name from Python is matched
 * to its enumerator before the ensemble functions see it, and enumerators go back out as
 * dictionary keys. Mode and Settings are not registered here, so calls that take them raise
 * TypeError unless their own bindings exist by then.
 */
#include "growth_bindings.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "aggregate/aggregate.h"
#include "ensemble/growth_options.h"

namespace py = pybind11;
namespace ensemble = aggregate::detail::ensemble;

namespace aggregate::detail::python {

namespace {

// Compares the whole name, case included, with each entry of growth_parameters; an unknown name
// gives nullopt, which known() turns into an error.
std::optional<ensemble::GrowthParameter> parameter_of(const std::string& name) {
  for (const ensemble::GrowthParameter p : ensemble::growth_parameters)
    if (name == ensemble::parameter_name(p)) return p;
  return std::nullopt;
}

// Throws ValueError in Python, so a misspelt name is never mistaken for a parameter that the mode
// does not read.
ensemble::GrowthParameter known(const std::string& name) {
  const auto p = parameter_of(name);
  if (!p) throw py::value_error(name + ": not a parameter of the growth models");
  return *p;
}

// The parameters in effect of checked settings, by name: the model's own,
// and of the volume fraction and the box side the one given.
py::dict in_effect(const aggregate::Settings& s) {
  py::dict d;
  for (const ensemble::GrowthParameter p : ensemble::growth_parameters) {
    if (!ensemble::in_effect(s, p)) continue;
    // The dictionary key is taken through c_str(), so the name is first held in a string that ends
    // in a null.
    const std::string name(ensemble::parameter_name(p));
    const aggregate::GrowthParameters& g = s.growth;
    // Values are copied as they stand in the settings: a max_moves of 0 comes out as 0, not as the
    // bound it selects. A new enumerator needs its own case here, or it is left out of the
    // dictionary without an error.
    switch (p) {
      case ensemble::GrowthParameter::step: d[name.c_str()] = g.step; break;
      case ensemble::GrowthParameter::volume_fraction: d[name.c_str()] = g.volume_fraction; break;
      case ensemble::GrowthParameter::box_side: d[name.c_str()] = g.box_side; break;
      case ensemble::GrowthParameter::sticking: d[name.c_str()] = g.sticking; break;
      case ensemble::GrowthParameter::clusters: d[name.c_str()] = g.clusters; break;
      case ensemble::GrowthParameter::max_moves: d[name.c_str()] = g.max_moves; break;
    }
  }
  return d;
}

}  // namespace

void add_growth_bindings(py::module_& m) {
  // Assignment checks only the type, not the range; aggregate::check does that later. An integer
  // too big for the 32-bit clusters, such as 2147483648, is already a TypeError here.
  py::class_<aggregate::GrowthParameters>(m, "GrowthParameters",
                                          "The growth models' parameters (monomer radii).")
      .def(py::init<>())
      .def_readwrite("step", &aggregate::GrowthParameters::step)
      .def_readwrite("volume_fraction", &aggregate::GrowthParameters::volume_fraction)
      .def_readwrite("box_side", &aggregate::GrowthParameters::box_side)
      .def_readwrite("sticking", &aggregate::GrowthParameters::sticking)
      .def_readwrite("clusters", &aggregate::GrowthParameters::clusters)
      .def_readwrite("max_moves", &aggregate::GrowthParameters::max_moves);
  m.def("is_growth_model", &aggregate::is_growth_model, py::arg("mode"));
  m.def(
      "growth_reads",
      [](aggregate::Mode mode, const std::string& name) {
        return ensemble::reads(mode, known(name));
      },
      py::arg("mode"), py::arg("name"), "Whether the mode reads the growth parameter.");
  m.def(
      "growth_unread_refusal",
      [](aggregate::Mode mode, const std::string& name, const std::string& given) {
        // The refusal is returned to the caller, not raised; only an unknown name raises.
        return ensemble::unread_refusal(mode, known(name), given);
      },
      py::arg("mode"), py::arg("name"), py::arg("given"),
      "Why a parameter given as `given` is refused for a mode that does not read it.");
  m.def("growth_setting_refusal", &ensemble::tunable_setting_refusal, py::arg("mode"),
        py::arg("given"),
        "Why a setting of the tunable modes (kf, df, nsamp, kf_convention, the reference "
        "precision) given as `given` is refused for a growth model.");
  m.def("box_and_fraction_refusal", &ensemble::box_and_fraction_refusal, py::arg("box"),
        py::arg("fraction"));
  m.def("growth_in_effect", &in_effect, py::arg("settings"),
        "The parameters in effect of checked settings of a growth model, by name.");
}

}  // namespace aggregate::detail::python
