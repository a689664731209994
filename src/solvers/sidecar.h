#pragma once

// The sidecar JSON beside every solver file (FILE.json): everything the
// headers state, with every number in full, for the formats that have no
// header and for scripts.

#include <string>
#include <vector>

#include "solvers/dipole_formats.h"
#include "solvers/prepared.h"
#include "solvers/voxels.h"

namespace aggregate::detail::solvers {

// `files` are the names written, the main file first; `dipoles` for
// dipole targets, `use` where the solver is told more than the file.
std::string sidecar_json(const Prepared& p, const std::vector<std::string>& files, const DipoleCounts* dipoles,
                         const SolverUse* use, const std::vector<std::string>& warnings);

}  // namespace aggregate::detail::solvers
