// Each format's layout against the solver's documented rules, and the
// sphere formats read back through the tool's reader of coordinate files.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "ensemble/coordinate_file.h"
#include "solver_checks.h"
#include "solvers/dipole_formats.h"
#include "solvers/solver_export.h"
#include "solvers/sphere_formats.h"

using namespace aggregate::detail;
using solver_checks::lines_of;
using solver_checks::number;
using solver_checks::Vec3;
using solver_checks::words_of;

namespace {

// Only for literals known to parse: an unreadable text leaves the optional empty, and it is
// dereferenced without a check.
units::Length length(const char* text) {
  std::string problem;
  return *units::parse_length(text, problem);
}

// The radius is in nm and the wavelength in um on purpose of the unit checks: the CELES test
// expects lengths in the wavelength's unit, which equal units could not tell apart. The default
// centres are read from the fixture anew at each call that leaves them out.
solvers::Request request(solvers::Format format, std::vector<Vec3> centres = solver_checks::fixture("cluster-cluster-50")) {
  solvers::Request r;
  r.format = format;
  r.centres = std::move(centres);
  r.optics.monomer_radius = length("15nm");
  r.optics.wavelength = length("0.532um");
  r.optics.indices = {{1.6, 0.6}};
  r.provenance.source = "cc50.dat";
  if (solvers::is_dipole_target(format) || format == solvers::Format::ddscat_spheres) r.dipoles_per_diameter = 6;
  return r;
}

// The sphere lines read back by the tool's reader of extended XYZ, with a
// count line and a Properties line that says where the centres are.
std::vector<Vec3> read_back(const std::vector<std::string>& lines, const std::string& properties) {
  // The reader wants a count and a Properties line before the data, which the solver files lack.
  // The count is taken from the lines themselves, so callers must strip headers and comments
  // first.
  std::string text = std::to_string(lines.size()) + "\nProperties=" + properties + "\n";
  for (const std::string& line : lines) text += line + "\n";
  // As written: parse_coordinates would give them in monomer radii (the
  // file's numbers over its radius column).
  ensemble::CoordinateData data;
  ensemble::FileError err;
  // ASSERT macros return without a value and cannot be used in a function that returns one. A
  // failed read is therefore reported here, and the centres are returned as they stand.
  EXPECT_TRUE(ensemble::parse_coordinate_data(text, "read back", data, err)) << ensemble::describe(err);
  return data.centres;
}

// Returns void so that the size check can stop it before the loop indexes both lists. That ends
// only this function; the calling test goes on.
void expect_same_centres(const std::vector<Vec3>& got, const std::vector<Vec3>& want, double scale) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    // At scale 1 the tolerance is zero: the written digits must read back as the very same
    // doubles. Any other scale rounds in the multiplication, so the tolerance grows with the
    // coordinates, and the added 1 keeps it above zero at the origin. For scale 0.015 and centre
    // (2, 0, 0) it is 1e-14 * 0.015 * 3 = 4.5e-16.
    const double tol = scale == 1 ? 0 : 1e-14 * scale * (1 + std::abs(want[i].x) + std::abs(want[i].y) + std::abs(want[i].z));
    EXPECT_NEAR(got[i].x, want[i].x * scale, tol) << i;
    EXPECT_NEAR(got[i].y, want[i].y * scale, tol) << i;
    EXPECT_NEAR(got[i].z, want[i].z * scale, tol) << i;
  }
}

TEST(Mstm4, SphereFileHasNoHeaderAndReadsBack) {
  const auto r = request(solvers::Format::mstm4);
  const auto lines = lines_of(solvers::mstm4_spheres(solvers::prepare(r)));
  ASSERT_EQ(lines.size(), r.centres.size());
  for (const std::string& line : lines) {
    const auto w = words_of(line);
    ASSERT_EQ(w.size(), 4u) << line;  // x y z r: every word a number, from the first line on
    // Called for its check alone; the value is not needed.
    for (const auto& word : w) number(word);
    // Lengths are in monomer radii, so the radius is written as a plain 1. The physical size
    // enters through length_scale_factor in the input file.
    EXPECT_EQ(w[3], "1");
  }
  expect_same_centres(read_back(lines, "pos:R:3:radius:R:1"), r.centres, 1);
}

TEST(Mstm4, InputFileIsKeywordAndValueLines) {
  const auto r = request(solvers::Format::mstm4);
  const auto lines = lines_of(solvers::mstm4_input(solvers::prepare(r), "agg.pos", "agg_out.dat"));
  std::size_t k = 0;
  while (k < lines.size() && lines[k].starts_with("!")) ++k;
  ASSERT_GE(k, 7u);  // the header: aggregate, settings, optics, materials, post-steps, geometry, volumes
  std::vector<std::pair<std::string, std::string>> pairs;
  // Takes two lines at a time and stops when fewer than two are left. A sound file has an odd
  // number of lines after the header, here seven pairs and the closing keyword, which leaves k on
  // the last line for the checks that follow.
  for (; k + 1 < lines.size(); k += 2) {
    EXPECT_FALSE(lines[k].starts_with("!") || lines[k].starts_with("%")) << "a comment among the options";
    pairs.emplace_back(lines[k], lines[k + 1]);
  }
  ASSERT_EQ(k + 1, lines.size());
  EXPECT_EQ(lines.back(), "end_of_options");
  // The value of length_scale_factor is copied from the output, so this comparison checks only its
  // keyword and place. The number is compared below with a tolerance, since its last digits depend
  // on rounding.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"number_spheres", "50"},
      {"sphere_data_input_file", "agg.pos"},
      {"length_scale_factor", pairs[2].second},
      {"ref_index_scale_factor", "(1.6,0.6)"},
      {"random_orientation", "t"},
      {"single_origin_expansion", "f"},
      {"output_file", "agg_out.dat"}};
  EXPECT_EQ(pairs, want);
  // Both lengths in metres, giving about 0.177. As the spheres have radius 1, this one factor
  // carries the size parameter.
  const double x = 2 * std::numbers::pi * 15e-9 / 0.532e-6;
  EXPECT_NEAR(number(pairs[2].second), x, 1e-14 * x);
}

TEST(Mstm4, CoatsAreNestedSpheresWithTheirIndex) {
  auto r = request(solvers::Format::mstm4);
  // The order matters: the monomer's index first, then the coat's.
  r.optics.indices = {{1.6, 0.6}, {1.33, 0}};
  r.coat = {solvers::CoatKind::sphere, 0.5};
  const solvers::Prepared p = solvers::prepare(r);
  const auto lines = lines_of(solvers::mstm4_spheres(p));
  // The 50 monomers and one enclosing sphere, which is written first.
  ASSERT_EQ(lines.size(), 51u);
  const auto host = words_of(lines[0]);
  ASSERT_EQ(host.size(), 5u);
  EXPECT_EQ(host[4], "(1.33,0)");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto w = words_of(lines[i]);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[4], "(1.6,0.6)");
    // Inside the host, clear of its surface by at least the thickness.
    const double dx = number(w[0]) - number(host[0]), dy = number(w[1]) - number(host[1]), dz = number(w[2]) - number(host[2]);
    // A monomer is inside if its distance from the host's centre plus its own radius stays within
    // the host's radius. Taking off the thickness of 0.5 as well leaves no slack for the farthest
    // monomer, which sets the host's size, so 1e-12 allows for rounding.
    EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz) + number(w[3]), number(host[3]) - 0.5 + 1e-12);
  }
  const auto input = lines_of(solvers::mstm4_input(p, "a.pos", "a.dat"));
  // Keyword and value are on lines of their own, so the value is the line after the match.
  const auto at = std::find(input.begin(), input.end(), "ref_index_scale_factor");
  ASSERT_NE(at, input.end());
  EXPECT_EQ(*(at + 1), "(1,0)");  // every sphere's own index, unscaled
  EXPECT_EQ(*(std::find(input.begin(), input.end(), "number_spheres") + 1), "51");

  // Shells: the outer sphere, then the monomer inside it, for spheres apart.
  auto apart = request(solvers::Format::mstm4, {{0, 0, 0}, {3, 0, 0}});
  apart.optics.indices = {{1.6, 0.6}, {1.33, 0}};
  // Centres 3 apart with shells of radius 1.4 leave a gap of 0.2, so the shells do not cross. On
  // touching monomers, 2 apart, they would, and the export refuses that for this format.
  apart.coat = {solvers::CoatKind::shell, 0.4};
  const auto shells = lines_of(solvers::mstm4_spheres(solvers::prepare(apart)));
  // Each outer sphere comes directly before its own monomer, at the same centre, and its radius is
  // 1 + 0.4.
  ASSERT_EQ(shells.size(), 4u);
  EXPECT_EQ(shells[0], "0 0 0 1.4 (1.33,0)");
  EXPECT_EQ(shells[1], "0 0 0 1 (1.6,0.6)");
  EXPECT_EQ(shells[2], "3 0 0 1.4 (1.33,0)");
}

TEST(RadiusFirst, Mstm3AndCelesColumnsAndUnits) {
  const auto r = request(solvers::Format::mstm3);
  const auto mstm3 = lines_of(solvers::mstm3_spheres(solvers::prepare(r)));
  ASSERT_EQ(mstm3.size(), 50u);
  for (const auto& line : mstm3) {
    const auto w = words_of(line);
    ASSERT_EQ(w.size(), 6u);
    // Here the radius leads the line, the centre follows, and the two parts of the index close it.
    EXPECT_EQ(w[0], "1");
    EXPECT_EQ(w[4], "1.6");
    EXPECT_EQ(w[5], "0.6");
  }
  // The Properties text must follow the column order, or the reader would take the radius for x.
  expect_same_centres(read_back(mstm3, "radius:R:1:pos:R:3:re:R:1:im:R:1"), r.centres, 1);

  auto c = request(solvers::Format::celes);  // lengths in the wavelength's unit, um
  const auto celes = lines_of(solvers::celes_table(solvers::prepare(c)));
  ASSERT_EQ(celes.size(), 50u);
  std::vector<std::string> spaced;
  for (const auto& line : celes) {
    EXPECT_EQ(line.find(' '), std::string::npos) << "tabs only";
    // With a tab as the gap, words_of keeps empty fields, so a doubled tab would give seven words
    // and fail the count.
    const auto w = words_of(line, '\t');
    ASSERT_EQ(w.size(), 6u);
    // The radius of 15 nm written in um, the unit of the wavelength.
    EXPECT_EQ(w[0], "0.015");
    std::string s = line;
    // The tabs become spaces only for the read back, on a copy and after the layout has been
    // checked.
    std::replace(s.begin(), s.end(), '\t', ' ');
    spaced.push_back(s);
  }
  expect_same_centres(read_back(spaced, "radius:R:1:pos:R:3:re:R:1:im:R:1"), c.centres, 0.015);
}

TEST(DdscatSpheres, CountLineFourCommentsThenSpheres) {
  const auto r = request(solvers::Format::ddscat_spheres);
  const solvers::Prepared p = solvers::prepare(r);
  const auto lines = lines_of(solvers::ddscat_spheres(p));
  // One count line and four comment lines come before the 50 spheres, hence the offset of 5 below.
  ASSERT_EQ(lines.size(), 5u + 50u);
  EXPECT_EQ(words_of(lines[0])[0], "50");
  std::vector<std::string> spheres(lines.begin() + 5, lines.end());
  for (const auto& line : spheres) ASSERT_EQ(words_of(line).size(), 4u) << line;
  expect_same_centres(read_back(spheres, "pos:R:3:radius:R:1"), r.centres, 1);
  const solvers::SolverUse use = solvers::ddscat_spheres_use(p, "agg.targ");
  ASSERT_EQ(use.par_lines.size(), 4u);
  EXPECT_EQ(use.par_lines[0], "'SPHERES_N' = CSHAPE*9 shape directive");
  const auto shpar = words_of(use.par_lines[1]);
  ASSERT_EQ(shpar.size(), 3u);
  EXPECT_EQ(shpar[1], "0");
  EXPECT_EQ(shpar[2], "'agg.targ'");
  // The extent along x is measured from surface to surface, so the radius of 1 is added on both
  // sides. The first SHPAR value is that extent in lattice spacings: a lone monomer would give 2 *
  // 3 = 6.
  double lo = 1e9, hi = -1e9;
  for (const Vec3& c : r.centres) lo = std::min(lo, c.x - 1), hi = std::max(hi, c.x + 1);
  EXPECT_NEAR(number(shpar[0]), (hi - lo) * 3, 1e-9);  // 6 per diameter: 3 spacings a monomer radius
  EXPECT_EQ(use.par_lines[2], "1 = NCOMP = number of dielectric materials");
}

TEST(Zeno, SpheresAndTheirUnit) {
  auto r = request(solvers::Format::zeno);
  // The export refuses a wavelength for this format, so the optics are cleared. The monomer radius
  // stays, because the hunits line is made from it.
  r.optics.wavelength.reset();
  r.optics.indices.clear();
  const auto lines = lines_of(solvers::zeno_body(solvers::prepare(r)));
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "hunits 15 nm");
  std::vector<std::string> spheres(lines.begin() + 1, lines.end());
  for (const auto& line : spheres) EXPECT_TRUE(line.starts_with("SPHERE ")) << line;
  // The leading word SPHERE is read as a species column, which puts the centre in the next three.
  expect_same_centres(read_back(spheres, "species:S:1:pos:R:3:radius:R:1"), r.centres, 1);
  // ZENO knows m, cm, nm and A.
  for (auto [text, unit, value] : {std::tuple{"15nm", "nm", 15.0}, std::tuple{"0.015um", "nm", 15.0},
                                   std::tuple{"2mm", "cm", 0.2}, std::tuple{"150pm", "A", 1.5},
                                   std::tuple{"3A", "A", 3.0}, std::tuple{"1m", "m", 1.0}}) {
    // A length in a unit ZENO knows keeps it, as 3 A does; one in another unit is converted, so
    // 0.015 um becomes 15 nm and 150 pm becomes 1.5 A.
    const auto [u, v] = solvers::zeno_units(length(text));
    EXPECT_EQ(u, unit) << text;
    EXPECT_NEAR(v, value, 1e-12 * value) << text;
  }
  // A coated monomer is written as a single sphere out to the surface of its shell, 1 + 0.25. Word
  // 4 of a line is the radius, after SPHERE and the three coordinates.
  r.coat = {solvers::CoatKind::shell, 0.25};
  EXPECT_EQ(words_of(lines_of(solvers::zeno_body(solvers::prepare(r)))[1])[4], "1.25");
}

TEST(DdscatDipoles, SevenHeaderLinesThenIntegerDipoles) {
  auto r = request(solvers::Format::ddscat_dipoles);
  // Touching spheres share only a point. The overlap gives their contacts a volume, without which
  // there would be hardly a dipole for the neck material to fill.
  r.overlap = 0.1;
  r.coat = {solvers::CoatKind::shell, 0.3};
  // One index for each material, in the order of the numbers written to the file: monomer 1, coat
  // 2, neck 3.
  r.optics.indices = {{1.6, 0.6}, {1.33, 0}, {2, 1}};
  r.neck_material = true;
  const solvers::Prepared p = solvers::prepare(r);
  const solvers::Voxels voxels(p.monomers, p.coats, p.per_diameter, p.materials);
  // The writer is handed this count along with the voxels it came from, so the total in the header
  // and the lines that follow must agree.
  const solvers::DipoleCounts counts = voxels.count();
  solvers::StringOutput out;
  solvers::write_ddscat_shape(p, voxels, counts, out);
  const auto lines = lines_of(out.text);
  ASSERT_EQ(lines.size(), 7 + static_cast<std::size_t>(counts.total));
  EXPECT_LE(lines[0].size(), 67u);
  EXPECT_EQ(words_of(lines[1])[0], std::to_string(counts.total));
  // What the third to sixth lines must begin with. They may carry explanatory text after the three
  // numbers, so only those are compared.
  const std::vector<std::vector<double>> vectors = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 0, 0}};
  for (int k = 0; k < 4; ++k) {
    const auto w = words_of(lines[2 + k]);
    ASSERT_GE(w.size(), 3u);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(number(w[a]), vectors[k][a]) << lines[2 + k];
  }
  std::set<std::tuple<int, int, int>> seen;
  std::vector<std::int64_t> by(3, 0);
  for (std::size_t k = 7; k < lines.size(); ++k) {
    const auto w = words_of(lines[k]);
    ASSERT_EQ(w.size(), 7u) << lines[k];
    // Checked before the conversions below, as std::stoi throws on a word without a number and
    // would accept "1.5" as 1.
    for (const auto& word : w) ASSERT_TRUE(solver_checks::is_integer(word)) << lines[k];
    // The first dipole is at k = 7, so k - 6 numbers them from 1.
    EXPECT_EQ(std::stoll(w[0]), static_cast<long long>(k - 6));  // JA from 1
    EXPECT_TRUE(w[4] == w[5] && w[5] == w[6]) << "isotropic: " << lines[k];
    const int m = std::stoi(w[4]);
    // An assertion, not an expectation, because m - 1 indexes the tally in the next line.
    ASSERT_TRUE(m >= 1 && m <= 3) << lines[k];
    ++by[m - 1];
    // The insertion reports false for a position already in the set, so no lattice site may be
    // written twice.
    EXPECT_TRUE(seen.emplace(std::stoi(w[1]), std::stoi(w[2]), std::stoi(w[3])).second) << "twice: " << lines[k];
  }
  EXPECT_EQ(by, counts.by_material);
  EXPECT_GT(by[2], 0);  // necks of their own
  const solvers::SolverUse use = solvers::ddscat_dipoles_use(p, counts);
  const std::vector<std::string> par = {"'FROM_FILE' = CSHAPE*9 shape directive", "no SHPAR parameters needed for FROM_FILE",
                                        "3 = NCOMP = number of dielectric materials", "'material1_monomer.tab'",
                                        "'material2_coat.tab'", "'material3_neck.tab'"};
  EXPECT_EQ(use.par_lines, par);
}

TEST(Adda, CommentsThenDipolesWithMaterialsFromOne) {
  // One material and several have different layouts: the coated file adds an Nmat line and a
  // fourth column with the material number.
  for (bool coated : {false, true}) {
    auto r = request(solvers::Format::adda);
    if (coated) {
      r.coat = {solvers::CoatKind::shell, 0.2};
      r.optics.indices.push_back({1.33, 0});
    }
    const solvers::Prepared p = solvers::prepare(r);
    const solvers::Voxels voxels(p.monomers, p.coats, p.per_diameter, p.materials);
    const solvers::DipoleCounts counts = voxels.count();
    // Made before the file is written, because the writer takes it as an argument.
    const solvers::SolverUse use = solvers::adda_use(p, counts, "agg.geom");
    solvers::StringOutput out;
    solvers::write_adda_target(p, voxels, counts, use, out);
    const auto lines = lines_of(out.text);
    std::size_t k = 0;
    while (k < lines.size() && lines[k].starts_with("#")) ++k;
    ASSERT_GT(k, 7u);
    if (coated) {
      EXPECT_EQ(lines[k], "Nmat=2");  // right after the comments, no blank line
      ++k;
    }
    ASSERT_EQ(lines.size() - k, static_cast<std::size_t>(counts.total));
    std::set<std::tuple<int, int, int>> seen;
    std::vector<std::int64_t> by(p.materials.count(), 0);
    for (; k < lines.size(); ++k) {
      const auto w = words_of(lines[k]);
      ASSERT_EQ(w.size(), coated ? 4u : 3u) << lines[k];
      for (const auto& word : w) ASSERT_TRUE(solver_checks::is_integer(word)) << lines[k];
      // Without a material column every dipole belongs to the first material. With one, the file
      // counts from 1 and the tally from 0.
      ++by[coated ? std::stoi(w[3]) - 1 : 0];
      EXPECT_TRUE(seen.emplace(std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2])).second) << lines[k];
    }
    EXPECT_EQ(by, counts.by_material);
    // The pairs of real and imaginary parts follow -m in material order, monomer before coat.
    const std::string m = coated ? " -m 1.6 0.6 1.33 0 " : " -m 1.6 0.6 ";
    EXPECT_TRUE(use.command.starts_with("adda -shape read agg.geom" + m + "-eq_rad ")) << use.command;
    // -eq_rad: 2 pi aeff / lambda, aeff of the material volume.
    const double aeff = std::cbrt(3 * p.material_volume / (4 * std::numbers::pi)) * 15e-9;
    // The value of -eq_rad is the last word of the command.
    const double x = number(words_of(use.command).back());
    EXPECT_NEAR(x, 2 * std::numbers::pi * aeff / 0.532e-6, 1e-13 * x);
  }
}

}  // namespace
