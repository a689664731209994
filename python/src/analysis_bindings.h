#pragma once

// The analyses of aggregates in the compiled part of the Python package
// (structure factor, RDG-FA optics, hydrodynamics, projections and the
// ensemble fits), registered on the module by one call.

#include <pybind11/pybind11.h>

namespace aggregate::detail::python {

void add_analysis_functions(pybind11::module_& m);

}  // namespace aggregate::detail::python
