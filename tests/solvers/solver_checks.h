#pragma once

// What the tests of the solvers' inputs share: aggregates to feed them,
// the lattice site by site (the oracle of the streamed sweep), and the
// words and numbers of a text file's lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vec3.h"
#include "solvers/balls.h"
#include "solvers/voxels.h"

namespace solver_checks {

using aggregate::detail::analysis::Vec3;
namespace solvers = aggregate::detail::solvers;

// The centres of a reference aggregate of the fixtures ("cluster-cluster-50").
std::vector<Vec3> fixture(const std::string& name);

// A dipole site with its material.
struct Site {
  std::int32_t x, y, z, material;
  bool neck;
  bool operator==(const Site&) const = default;
};

// Every site of the box around the balls tested against every ball, by the
// stated rule, in the sweep's order (z, then y, then x).
std::vector<Site> sites_one_by_one(const std::vector<solvers::Ball>& monomers, const std::vector<solvers::Ball>& coats,
                                   int per_diameter, solvers::Materials materials);
// The sites of the sweep, run by run.
std::vector<Site> sites_of(const solvers::Voxels& voxels);

std::vector<std::string> lines_of(std::string_view text);
std::vector<std::string> words_of(std::string_view line, char gap = ' ');
// The whole word as a number (strtod reads all of it), or a failed test.
double number(const std::string& word);
bool is_integer(const std::string& word);

}  // namespace solver_checks
