#pragma once

// The solvers' inputs, registered in the module by module.cpp.

#include <pybind11/pybind11.h>

void add_solver_bindings(pybind11::module_& m);
