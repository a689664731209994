/*
 * Supplies the solver tests with reference centres, an independent count of lattice sites and
 * small text parsers. The site functions are two routes to the same kind of list: one tests every
 * lattice point against every ball, the other unrolls the runs that Voxels sweeps, so a test can
 * compare them. The parsers split solver output into lines, then words, then numbers. Malformed
 * text or an unreadable fixture is reported as a test failure at the spot, and a value is still
 * returned, so callers go on.
 */
#include "solver_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "ensemble/coordinate_file.h"

namespace solver_checks {

std::vector<Vec3> fixture(const std::string& name) {
  std::vector<Vec3> centres;
  aggregate::detail::ensemble::FileError err;
  // AGGREGATE_FIXTURES must be defined at build time as the path of the fixture directory.
  const std::string path = std::string(AGGREGATE_FIXTURES) + "/reference/" + name + "/expected_out.dat";
  if (!aggregate::detail::ensemble::read_coordinates(path, centres, err))
    ADD_FAILURE() << aggregate::detail::ensemble::describe(err);
  return centres;
}

std::vector<Site> sites_one_by_one(const std::vector<solvers::Ball>& monomers, const std::vector<solvers::Ball>& coats,
                                   int per_diameter, solvers::Materials materials) {
  // Lattice spacings in a monomer radius: 6 per diameter gives 3, so a centre at x = 2 falls on
  // site 6.
  const double s = per_diameter / 2.0;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const auto* set : {&monomers, &coats})
    for (const solvers::Ball& b : *set) {
      const double c[3] = {b.c.x * s, b.c.y * s, b.c.z * s};
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], c[a] - b.r * s);
        hi[a] = std::max(hi[a], c[a] + b.r * s);
      }
    }
  // A point exactly on the surface counts as inside.
  auto holds = [&](const solvers::Ball& b, int x, int y, int z) {
    const double dx = x - b.c.x * s, dy = y - b.c.y * s, dz = z - b.c.z * s, r = b.r * s;
    return dx * dx + dy * dy + dz * dz <= r * r;
  };
  std::vector<Site> out;
  // One extra layer on every side keeps rounding in the bounds from cutting off a site. Sites come
  // out with x running fastest, then y, then z.
  for (int z = int(std::floor(lo[2])) - 1; z <= int(std::ceil(hi[2])) + 1; ++z)
    for (int y = int(std::floor(lo[1])) - 1; y <= int(std::ceil(hi[1])) + 1; ++y)
      for (int x = int(std::floor(lo[0])) - 1; x <= int(std::ceil(hi[0])) + 1; ++x) {
        int in_monomers = 0, in_coats = 0;
        for (const solvers::Ball& b : monomers) in_monomers += holds(b, x, y, z);
        for (const solvers::Ball& b : coats) in_coats += holds(b, x, y, z);
        // The order of the tests sets the precedence: two or more monomers make a neck, one makes
        // material 1, and a coat counts only where no monomer reaches.
        if (in_monomers >= 2) out.push_back({x, y, z, materials.neck(), true});
        else if (in_monomers == 1) out.push_back({x, y, z, 1, false});
        else if (in_coats > 0) out.push_back({x, y, z, 2, false});
      }
  return out;
}

std::vector<Site> sites_of(const solvers::Voxels& voxels) {
  std::vector<Site> out;
  voxels.sweep([&](std::span<const solvers::Run> runs) {
    // Both ends of a run belong to it: ix0 = 3 and ix1 = 5 give three sites.
    for (const solvers::Run& r : runs)
      for (std::int32_t x = r.ix0; x <= r.ix1; ++x) out.push_back({x, r.iy, r.iz, r.material, r.neck});
  });
  return out;
}

// Each line must end in a newline, the last one too: "a\nb" yields both lines but fails the test.
// Empty text gives no lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t b = 0;
  while (b < text.size()) {
    const std::size_t e = text.find('\n', b);
    if (e == std::string_view::npos) {
      ADD_FAILURE() << "the last line has no line end";
      lines.emplace_back(text.substr(b));
      break;
    }
    lines.emplace_back(text.substr(b, e - b));
    b = e + 1;
  }
  return lines;
}

// Spaces in a row count as one gap, while any other separator keeps empty fields: "a", two tabs
// and "b" give three words. The loop runs up to b equal to the size so that a trailing tab still
// yields its empty last field.
std::vector<std::string> words_of(std::string_view line, char gap) {
  std::vector<std::string> words;
  std::size_t b = 0;
  while (b <= line.size()) {
    std::size_t e = line.find(gap, b);
    if (e == std::string_view::npos) e = line.size();
    if (e > b || gap != ' ') words.emplace_back(line.substr(b, e - b));
    b = e + 1;
  }
  return words;
}

// The whole word must be used up, so "1.5x" fails though strtod would read 1.5 from it.
double number(const std::string& word) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  EXPECT_TRUE(!word.empty() && end == word.c_str() + word.size()) << "'" << word << "' is not a number";
  return v;
}

// Digits with at most a leading minus: "", "-", "+1" and "1.0" are all turned down.
bool is_integer(const std::string& word) {
  std::size_t k = (!word.empty() && word[0] == '-') ? 1 : 0;
  if (k == word.size()) return false;
  for (; k < word.size(); ++k)
    if (word[k] < '0' || word[k] > '9') return false;
  return true;
}

}  // namespace solver_checks
