#pragma once

// How every reader judges an aggregate: the contact tolerances of its
// quality record, derived from the rounding of its coordinates (or one
// tolerance given by hand), for `aggtool batch`, `report`, the pictures
// and Python alike, so that a file is judged the same wherever it is read.
//
// The arithmetic of the rounding is the build's: the reference precision's
// floats, the refined precision's doubles; a file whose precision is not
// known (no manifest lists it) is judged as a reference file, as the
// console program writes them (a refined file passes those tolerances
// too). The file's six decimals are allowed for in every case, also for
// coordinates taken from memory (a Python Result), so that an aggregate
// and its file are judged alike.

#include <optional>
#include <span>

#include "aggregate/aggregate.h"
#include "analysis/quality.h"
#include "analysis/tolerance.h"
#include "analysis/vec3.h"

namespace aggregate::detail::ensemble {

// The arithmetic of a precision's builds; float32 when not known.
analysis::Arithmetic arithmetic_of(std::optional<aggregate::Precision> precision);

// uniform_tolerances(*tol) when a tolerance is given, else the tolerances
// derived from the centres' rounding in the precision's arithmetic.
analysis::ContactTolerances record_tolerances(std::span<const analysis::Vec3> centres,
                                              std::optional<aggregate::Precision> precision,
                                              std::optional<double> tol);

// The options of the record: the law, those tolerances, the shape judged.
analysis::QualityOptions record_options(std::span<const analysis::Vec3> centres,
                                        std::optional<analysis::Law> law,
                                        std::optional<aggregate::Precision> precision,
                                        std::optional<double> tol);

}  // namespace aggregate::detail::ensemble
