#pragma once

// What every solver file states about its aggregate, as lines of text for
// the headers that have room (the comment lines of an MSTM input file and
// of an ADDA target, the comment lines of a DDSCAT sphere list), and as
// words and numbers that the sidecar JSON shares.

#include <string>
#include <vector>

#include "solvers/prepared.h"
#include "solvers/voxels.h"

namespace aggregate::detail::solvers {

// A complex index as "1.6+0.6i".
std::string index_text(std::complex<double> m);
// A length in monomer radii, with its physical value when the monomer
// radius is known: "0.2 a = 3 nm".
std::string length_text(const Prepared& p, double monomer_radii);
// "monomer", "coat" or "neck" for material m (from 1).
std::string material_name(const Materials& materials, int m);

// The lines, without comment marks. `dipoles` for dipole targets.
std::vector<std::string> summary_lines(const Prepared& p, const DipoleCounts* dipoles);

// The voxel volume of the target, N d^3 in monomer radii^3.
double voxel_volume(const Prepared& p, const DipoleCounts& dipoles);

}  // namespace aggregate::detail::solvers
