#pragma once

// An aggregate written for a solver: the options checked (a refusal names
// the option), the post-steps applied, the files made and put in place
// whole.
//
// Files, for the path P given:
//   mstm4           P (sphere data), P with the extension .inp (input file)
//   ddscat-*        P, and P.par.txt (the lines of ddscat.par)
//   every format    P.json, the sidecar
// A dipole target is streamed into its file as the lattice is swept, after
// a first sweep has counted its dipoles (the header states the count and
// the voxel volume); it is refused before anything is written when its
// dipoles exceed the limit (max_dipoles, by default the smaller of 2^31 - 1
// and the memory of the machine over 64 bytes, the least a dipole-solver
// holds per dipole: its position and a complex polarisation vector) or the
// free space of the folder.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/vec3.h"
#include "solvers/prepared.h"

namespace aggregate::detail::solvers {

// An option the export cannot take; what() starts with the option's name.
class Refusal : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct Request {
  Format format = Format::mstm4;
  std::vector<analysis::Vec3> centres;  // monomer radii
  std::vector<double> radii;            // monomer radii; empty: every radius 1
  Optics optics;
  double overlap = 0;
  Coat coat;
  bool neck_material = false;
  int dipoles_per_diameter = 0;  // 0: not given
  std::int64_t max_dipoles = 0;  // 0: the default limit
  double tol = 1e-3;             // of the certificate's contacts and overlaps
  Provenance provenance;
};

struct Written {
  std::vector<std::string> files;     // the main file first
  std::vector<std::string> lines;     // how to run the solver, for the user
  std::vector<std::string> warnings;
};

std::int64_t default_dipole_limit();

// The files that the export of `format` to `path` writes, main file first.
std::vector<std::string> file_names(Format format, const std::string& path);

// Checks the request (Refusal), prepares and writes. Throws
// std::runtime_error when a file cannot be written (nothing is then left
// under that name but what was there before).
Written export_for_solver(const Request& request, const std::string& path);

// The preparation alone: the request checked and the post-steps applied.
Prepared prepare(const Request& request);

}  // namespace aggregate::detail::solvers
