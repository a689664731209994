#pragma once

// The growth models' parameters in the compiled part of the Python
// package: the library's GrowthParameters, which model reads which, and
// the refusals of parameters and settings a model does not read, in the
// words of aggtool's (src/ensemble/growth_options.h). Registered on the
// module by one call, before the settings that hold them.

#include <pybind11/pybind11.h>

namespace aggregate::detail::python {

void add_growth_bindings(pybind11::module_& m);

}  // namespace aggregate::detail::python
