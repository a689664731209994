#pragma once

// Dipole targets, streamed into an Output as the lattice is swept:
//   ddscat-dipoles  DDSCAT 7 FROM_FILE shape.dat: a description line, the
//                   dipole count NAT, the target axes a1 = x and a2 = y, the
//                   relative spacings 1 1 1, the lattice offset 0 0 0 (site
//                   0 0 0 at the aggregate's origin), a column-label line,
//                   then "JA IX IY IZ ICOMPX ICOMPY ICOMPZ" per dipole, JA from
//                   1, the same composition on the three axes;
//   adda            ADDA's text target for -shape read: "#" comment lines,
//                   then "x y z" per dipole, or "Nmat=K" and "x y z m" when
//                   there are several materials.
// and the lines that make each solver use the target.

#include <string>
#include <vector>

#include "solvers/output.h"
#include "solvers/prepared.h"
#include "solvers/voxels.h"

namespace aggregate::detail::solvers {

// What a solver is told besides the target: the lines of ddscat.par that
// select it, or ADDA's command line, and the physical size they set.
struct SolverUse {
  std::vector<std::string> par_lines;  // DDSCAT: to put into ddscat.par
  std::string command;                 // ADDA
  std::vector<std::string> notes;      // sizes and what to set besides
};

void write_ddscat_shape(const Prepared& p, const Voxels& voxels, const DipoleCounts& counts, Output& out);
void write_adda_target(const Prepared& p, const Voxels& voxels, const DipoleCounts& counts, const SolverUse& use,
                       Output& out);

// `target` is the file name as the solver is to read it.
SolverUse ddscat_dipoles_use(const Prepared& p, const DipoleCounts& counts);
SolverUse ddscat_spheres_use(const Prepared& p, const std::string& target);
SolverUse adda_use(const Prepared& p, const DipoleCounts& counts, const std::string& target);

// The volume-equivalent radius in micrometres, the unit DDSCAT and ADDA
// are given their sizes in here.
double aeff_um(const Prepared& p);

}  // namespace aggregate::detail::solvers
