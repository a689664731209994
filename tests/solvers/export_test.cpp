// The export as a whole: the refusals, each naming its option and leaving
// nothing behind; the files and their sidecar; a write that fails midway
// leaves the old file or none.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include <nlohmann/json.hpp>

#include "analysis/quality.h"
#include "solver_checks.h"
#include "solvers/solver_export.h"

using namespace aggregate::detail;
using solver_checks::Vec3;

namespace {

namespace fs = std::filesystem;

// A temporary directory that lives as long as the object. The destructor deletes the whole tree,
// so a test must read its files back while the object is still in scope.
struct Scratch {
  fs::path path;
  Scratch() {
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer. After the call t
    // itself holds the finished name, which is why path is set from t afterwards.
    std::string t = (fs::temp_directory_path() / "solvers-test-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) std::abort();
    path = t;
  }
  ~Scratch() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  // Every name in the directory, whoever wrote it, so a stray temporary file shows up in a
  // comparison. Iteration order is unspecified, hence the sort: expected lists must be in sorted
  // order too.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The text must be a valid length: the optional is dereferenced unchecked and the problem text is
// dropped.
units::Length length(const char* text) {
  std::string problem;
  return *units::parse_length(text, problem);
}

// The request the tests start from: each then changes only the part it is about, so a refusal can
// be put down to that change.
solvers::Request request(solvers::Format format) {
  solvers::Request r;
  r.format = format;
  r.centres = solver_checks::fixture("cluster-cluster-50");
  r.optics.monomer_radius = length("15nm");
  r.optics.wavelength = length("532nm");
  r.optics.indices = {{1.6, 0.6}};
  r.provenance.source = "cc50.dat";
  // Set only for the formats that work on a lattice. Others refuse the option, as the mstm4 case
  // with 10 dipoles per diameter shows, so setting it throughout would spoil their requests.
  if (solvers::is_dipole_target(format) || format == solvers::Format::ddscat_spheres) r.dipoles_per_diameter = 6;
  return r;
}

TEST(Export, RefusalsNameTheOptionAndWriteNothing) {
  using F = solvers::Format;
  // The height of an equilateral triangle of side 2. Centres (0,0), (2,0) and (1,h) are then all 2
  // apart, three unit spheres in mutual contact, which an overlap of 0.2 would push beyond the
  // limit of 1 - h/2, about 0.134.
  const double h = std::sqrt(3.0);
  // The change is applied to a request that is otherwise valid. The option is the exact text the
  // message must have before its colon, with the value where the refusal quotes it.
  struct Case {
    F format;
    std::function<void(solvers::Request&)> change;
    const char* option;
  };
  // Some rows turn on arithmetic: a radius of 1e300 m over a wavelength of 1e-300 m overflows a
  // double, so no finite size parameter exists. Others turn on pairs of settings: a coat without a
  // second index is refused under --index, while a coat with its index can still be refused under
  // --coat.
  const Case cases[] = {
      {F::mstm4, [](auto& r) { r.optics.monomer_radius.reset(); }, "--monomer-radius"},
      {F::celes, [](auto& r) { r.optics.wavelength.reset(); }, "--wavelength"},
      {F::adda, [](auto& r) { r.optics.monomer_radius = length("1e300m"), r.optics.wavelength = length("1e-300m"); },
       "--wavelength"},
      {F::mstm4, [](auto& r) { r.optics.indices.clear(); }, "--index"},
      {F::mstm4, [](auto& r) { r.coat = {solvers::CoatKind::sphere, 0.5}; }, "--index"},
      {F::adda, [](auto& r) { r.optics.indices = {{1, 0}}; }, "--index"},
      {F::ddscat_dipoles, [](auto& r) { r.optics.indices = {{-1.5, 0}}; }, "--index"},
      {F::zeno, [](auto& r) { r.optics.indices.clear(); }, "--wavelength"},
      {F::mstm4, [](auto& r) { r.overlap = 0.05; }, "--overlap"},
      {F::adda, [](auto& r) { r.overlap = 1; }, "--overlap 1"},
      {F::ddscat_spheres, [h](auto& r) { r.centres = {{0, 0, 0}, {2, 0, 0}, {1, h, 0}}, r.overlap = 0.2; }, "--overlap 0.2"},
      {F::celes, [](auto& r) { r.coat = {solvers::CoatKind::shell, 0.1}; }, "--coat"},
      {F::zeno, [](auto& r) { r.optics = {}, r.coat = {solvers::CoatKind::sphere, 0.1}; }, "--coat"},
      {F::mstm4, [](auto& r) { r.coat = {solvers::CoatKind::shell, 0.1}, r.optics.indices.push_back({1.3, 0}); }, "--coat"},
      {F::mstm4, [](auto& r) { r.coat = {solvers::CoatKind::sphere, 0}, r.optics.indices.push_back({1.3, 0}); }, "--coat"},
      {F::mstm3, [](auto& r) { r.neck_material = true; }, "--neck-material"},
      {F::ddscat_dipoles, [](auto& r) { r.dipoles_per_diameter = 0; }, "--dipoles-per-diameter"},
      {F::mstm4, [](auto& r) { r.dipoles_per_diameter = 10; }, "--dipoles-per-diameter"},
      {F::adda, [](auto& r) { r.max_dipoles = 1000; }, "--dipoles-per-diameter 6"},
      // A coat sphere of a million monomer radii: refused by its volume before any sweep.
      {F::adda, [](auto& r) { r.coat = {solvers::CoatKind::sphere, 1e6}, r.optics.indices.push_back({1.3, 0}); },
       "--dipoles-per-diameter 6"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case, so the emptiness check below sees only what this export
    // left behind.
    Scratch dir;
    solvers::Request r = request(c.format);
    c.change(r);
    try {
      solvers::export_for_solver(r, dir / "target");
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.option << ": not refused";
    } catch (const solvers::Refusal& e) {
      // The colon is part of the match, so the value cannot slip in or out unnoticed: a message
      // starting "--overlap 1:" does not satisfy a case that expects "--overlap".
      EXPECT_TRUE(std::string(e.what()).starts_with(std::string(c.option) + ":")) << e.what();
    }
    EXPECT_TRUE(dir.entries().empty()) << c.option;
  }
}

TEST(Export, FilesAndTheirSidecar) {
  Scratch dir;
  struct Case {
    solvers::Format format;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {solvers::Format::mstm4, {"t.inp", "t.pos", "t.pos.json"}},
      {solvers::Format::ddscat_spheres, {"t.pos", "t.pos.json", "t.pos.par.txt"}},
      {solvers::Format::adda, {"t.pos", "t.pos.json"}},
  };
  for (const Case& c : cases) {
    // The directory is emptied by removing and recreating it under the same name. Without this the
    // files of the previous format would be counted with those of the next.
    fs::remove_all(dir.path);
    fs::create_directory(dir.path);
    const solvers::Written w = solvers::export_for_solver(request(c.format), dir / "t.pos");
    EXPECT_EQ(dir.entries(), c.files);
    // The target itself comes first in the list of written files, ahead of its companions.
    EXPECT_EQ(w.files.front(), dir / "t.pos");
  }
  // A target t.pos gets t.inp beside it, but here the target already ends in .inp. Replacing the
  // extension would name the target itself, so the suffix is appended instead.
  EXPECT_EQ(solvers::file_names(solvers::Format::mstm4, "d/agg.inp"),
            (std::vector<std::string>{"d/agg.inp", "d/agg.inp.inp", "d/agg.inp.json"}));
}

TEST(Export, SidecarStatesOpticsAndTheCertificate) {
  Scratch dir;
  auto r = request(solvers::Format::ddscat_dipoles);
  r.overlap = 0.1;
  r.provenance.settings = {{"npart", "50"}, {"kf", "4.5"}, {"mode", "cca"}, {"seed", "424242"}};
  solvers::export_for_solver(r, dir / "shape.dat");
  const auto j = nlohmann::json::parse(slurp(dir / "shape.dat.json"));
  EXPECT_EQ(j["format"], "ddscat-dipoles");
  // Settings go in as strings. The sidecar turns one that reads as a number into a JSON number,
  // while "cca" stays a string.
  EXPECT_EQ(j["aggregate"]["settings"]["seed"], 424242);
  EXPECT_EQ(j["aggregate"]["settings"]["mode"], "cca");
  EXPECT_EQ(j["optics"]["monomer_radius"]["unit"], "nm");
  // Radius and wavelength are both in nm, so the unit cancels: 2 pi 15 / 532 is about 0.177.
  EXPECT_DOUBLE_EQ(j["optics"]["size_parameter"].get<double>(), 2 * std::numbers::pi * 15 / 532);
  EXPECT_EQ(j["optics"]["materials"][0]["index"], nlohmann::json::array({1.6, 0.6}));
  // The certificate against the quality record of the overlapped centres.
  const auto moved = solvers::overlapped(r.centres, 0.1);
  const analysis::QualityRecord q = analysis::quality(moved, std::nullopt, 1e-3);
  EXPECT_DOUBLE_EQ(j["geometry"]["closest_centre_distance"].get<double>(), q.min_distance);
  EXPECT_EQ(j["geometry"]["contact_pairs"], q.contact_pairs);
  EXPECT_EQ(j["geometry"]["overlapping_pairs"], q.overlapping_pairs);
  // Joining 50 monomers into one cluster takes at least 49 contacts, and shrinking the distances
  // makes each of them an overlap.
  EXPECT_GE(q.overlapping_pairs, 49);  // every contact became a neck
  EXPECT_NEAR(j["post_steps"]["rg_after"].get<double>(), q.rg, 1e-12 * q.rg);
  // An overlap of 0.1 scales every distance from the centroid by 0.9, and the radius of gyration
  // with it.
  EXPECT_NEAR(j["post_steps"]["rg_before"].get<double>() * 0.9, q.rg, 1e-12 * q.rg);
  const auto& d = j["dipoles"];
  // Lengths are in monomer radii: a diameter of 2 split into 6 gives a spacing of 1/3, so each
  // dipole stands for 1/27 of a cubed radius.
  EXPECT_NEAR(d["voxel_volume"].get<double>(), d["count"].get<double>() * std::pow(2.0 / 6, 3), 1e-9);
  EXPECT_EQ(d["analytic_volume"], j["geometry"]["material_volume"]);
  EXPECT_LT(std::abs(d["relative_difference"].get<double>()), 0.02);
  EXPECT_TRUE(j["geometry"]["monomers"]["exact"].get<bool>());
  // shape.dat says the same count.
  const std::string shape = slurp(dir / "shape.dat");
  // The second line opens with the dipole count, so the text from here to the next space is the
  // number.
  const std::size_t second = shape.find('\n') + 1;
  EXPECT_EQ(shape.substr(second, shape.find(' ', second) - second), std::to_string(d["count"].get<long long>()));
}

// Thick shells meet three at a time: the pairwise volume is only a lower
// bound, and aeff stands for the voxel volume instead, which converges.
TEST(Export, AeffOfThickCoatsIsTheVoxelVolume) {
  Scratch dir;
  auto r = request(solvers::Format::adda);
  r.coat = {solvers::CoatKind::shell, 0.6};
  r.optics.indices.push_back({1.33, 0});
  r.dipoles_per_diameter = 12;
  solvers::export_for_solver(r, dir / "t.geom");
  const auto j = nlohmann::json::parse(slurp(dir / "t.geom.json"));
  const auto& g = j["geometry"];
  EXPECT_FALSE(g["material_volume_exact"].get<bool>());
  EXPECT_EQ(g["aeff_volume"], j["dipoles"]["voxel_volume"]);
  EXPECT_NE(g["aeff_volume_is"].get<std::string>().find("voxel"), std::string::npos);
  // The lower bound lies below, by more than the lattice's error.
  EXPECT_GT(g["aeff_volume"].get<double>(), g["material_volume"].get<double>() * 1.01);
  EXPECT_DOUBLE_EQ(g["volume_equivalent_radius"].get<double>(),
                   std::cbrt(3 * g["aeff_volume"].get<double>() / (4 * std::numbers::pi)));
}

// A write stopped by the file size limit: the export fails, the old file
// keeps its bytes and no other file is left.
TEST(Export, FailedWriteLeavesTheOldFile) {
  Scratch dir;
  { std::ofstream(dir / "shape.dat") << "old"; }
  // The size limit and the ignored signal hold for a whole process, so the export runs in a child.
  // The child must leave through _exit: returning would run Scratch's destructor and delete the
  // directory the parent has yet to inspect.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << "fork failed: " << std::strerror(errno);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
    // process. At 12 per diameter, 50 spheres of about 905 dipoles each give some 45,000 lines of
    // at least 14 bytes, well over 200,000 bytes.
    const rlimit limit{200000, 200000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = request(solvers::Format::ddscat_dipoles);
    r.dipoles_per_diameter = 12;
    // Test failures recorded in the child would never reach the parent, so the outcome travels as
    // the exit code: 2 for the expected message, 3 for another runtime error, 0 for an export that
    // went through.
    try {
      solvers::export_for_solver(r, dir / "shape.dat");
    } catch (const std::runtime_error& e) {
      ::_exit(std::string(e.what()).find("shape.dat: cannot write") != std::string::npos ? 2 : 3);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child exited by itself, so this has to hold before
  // it is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(slurp(dir / "shape.dat"), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"shape.dat"});
}

}  // namespace
