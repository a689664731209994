#pragma once

// The sphere lists of the solvers, each a whole file's bytes:
//   mstm4           MSTM 4 sphere data file: "x y z r" per sphere, no header
//                   (the index of every sphere is ref_index_scale_factor of
//                   the input file); with a coat, nested spheres "x y z r
//                   (re,im)", the coat's sphere before the monomers inside it;
//   mstm4 input     the input file that runs it (keyword line, value line);
//   mstm3           "r x y z Re Im" per sphere, no header;
//   celes           "r x y z Re Im" tab-separated, lengths in the unit of the
//                   wavelength, no header;
//   ddscat-spheres  DDSCAT SPHERES_N list: line 1 "N = NS", four comment
//                   lines, then "x y z a" per sphere;
//   zeno            "hunits a UNIT" when the monomer radius is known, then
//                   "SPHERE x y z r" per monomer (a coat shell: its outer
//                   sphere).
// Lengths in monomer radii except where said.

#include <string>

#include "solvers/prepared.h"

namespace aggregate::detail::solvers {

std::string mstm4_spheres(const Prepared& p);
// `spheres` is the sphere file's name as the input file names it,
// `results` the name of MSTM's output file.
std::string mstm4_input(const Prepared& p, const std::string& spheres, const std::string& results);
// The number of lines of the sphere file.
std::size_t mstm4_sphere_count(const Prepared& p);

std::string mstm3_spheres(const Prepared& p);
std::string celes_table(const Prepared& p);
std::string ddscat_spheres(const Prepared& p);
std::string zeno_body(const Prepared& p);

// ZENO's unit for hunits (m, cm, nm or A) and the monomer radius in it.
std::pair<std::string, double> zeno_units(const units::Length& monomer_radius);

}  // namespace aggregate::detail::solvers
