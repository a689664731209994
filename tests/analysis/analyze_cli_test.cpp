// aggtool analyze and aggtool tem run whole: the outputs in each format
// with their units, files in either layout with their units honoured,
// refusals that name the option, and nothing half-written.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "tool_support.h"

using namespace aggregate::detail::tool_test;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A cluster-cluster aggregate of n monomers written in the console layout.
std::string aggregate_file(const Scratch& dir, const std::string& name, int n, int seed) {
  // The law is fixed here, so n and seed alone tell one test aggregate from another.
  aggregate::Settings s;
  s.npart = n;
  s.kf = 4.46f;
  s.df = 1.78f;
  s.seed = seed;
  const std::string path = dir / name;
  // A result that converts to true is a failed write. EXPECT records the failure but does not stop
  // the caller, which still gets the path.
  EXPECT_FALSE(aggregate::write_coordinates(path, aggregate::build(s).points));
  return path;
}

// Directory iteration has no specified order, so the names are sorted before they are compared
// with a list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

// Runs one file through the text, JSON and CSV outputs. Without a monomer radius the lengths must
// be in monomer radii; with 15nm they must be in nm and q in 1/nm.
TEST(AnalyzeCommand, EveryFormatSaysItsUnitsAndSingleScattering) {
  Scratch dir;
  const std::string file = aggregate_file(dir, "a.dat", 300, 1);
  // Small counts shorten the runs, and the 30 is checked again below as the length of the JSON q
  // array.
  const std::vector<std::string> quick{"--walks", "4000", "--orientations", "10", "--q-count", "30"};
  // Runs analyze on the file with the quick options first and the format options of the case after
  // them.
  auto analyze = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"analyze", file};
    args.insert(args.end(), quick.begin(), quick.end());
    args.insert(args.end(), more.begin(), more.end());
    return aggtool(args);
  };
  const Result text = analyze({});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("lengths in monomer radii; single scattering"), std::string::npos) << text.out;
  const Result j = analyze({"--json", "--monomer-radius", "15nm"});
  ASSERT_EQ(j.status, 0) << j.err;
  // at(0) throws when nothing was printed, so an empty output fails the test instead of reading
  // past the end.
  const json record = json::parse(lines(j.out).at(0));
  EXPECT_EQ(record["units"]["length"], "nm");
  EXPECT_EQ(record["units"]["q"], "1/nm");
  EXPECT_EQ(record["scattering"], "single scattering");
  EXPECT_EQ(record["structure_factor"]["q"].size(), 30u);
  // The structure factor tends to 1 as q goes to 0, so the grid must start at a q far below the
  // inverse size of the aggregate.
  EXPECT_NEAR(record["structure_factor"]["s"][0].get<double>(), 1, 1e-4);
  const Result csv = analyze({"--csv", "--monomer-radius", "15nm"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = lines(csv.out);
  // One line of units, one header and one row for the single file.
  ASSERT_EQ(rows.size(), 3u);
  // rfind with position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(rows[0].rfind("# lengths in nm (monomer radius 15 nm)", 0), 0u) << rows[0];
  EXPECT_NE(rows[0].find("single scattering"), std::string::npos);
  // Header and data must have equally many columns; the plain split on commas also means that no
  // field may contain one.
  EXPECT_EQ(split(rows[1], ',').size(), split(rows[2], ',').size());
  EXPECT_NE(rows[1].find("hydrodynamics.kirkwood_riseman_radius"), std::string::npos);
}

// An extended XYZ file in nanometres (monomer_radius=15 on its comment
// line) gives the analyses of the same aggregate in monomer radii.
TEST(AnalyzeCommand, XyzFilesKeepTheirUnits) {
  Scratch dir;
  const std::string file = aggregate_file(dir, "a.dat", 200, 2);
  // The export scales the coordinates by 15 and records that radius, so both files describe one
  // aggregate.
  ASSERT_EQ(aggtool({"export", file, "--to", "xyz", "--radius", "15", "-o", dir / "a.xyz"}).status, 0);
  // Both runs take the same options, so only the layout and unit of the input differ.
  const std::vector<std::string> common{"--what", "projection", "--orientations", "8", "--json"};
  std::vector<std::string> a{"analyze", file}, b{"analyze", dir / "a.xyz"};
  a.insert(a.end(), common.begin(), common.end());
  b.insert(b.end(), common.begin(), common.end());
  const Result ra = aggtool(a), rb = aggtool(b);
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  const json ja = json::parse(lines(ra.out)[0]), jb = json::parse(lines(rb.out)[0]);
  EXPECT_EQ(jb["file_monomer_radius"], 15.0);
  // Had the coordinates been taken as they stand, this ratio would be 15 and that of the areas
  // 15^2 = 225. The radii are in the record although only the projection was asked for.
  EXPECT_NEAR(jb["radii"]["rg"].get<double>() / ja["radii"]["rg"].get<double>(), 1, 1e-12);
  EXPECT_NEAR(jb["projection"]["area_mean"].get<double>() / ja["projection"]["area_mean"].get<double>(), 1, 1e-9);
}

// Each case is one bad command line: a value out of range, a missing companion option, a wrong
// unit, or an option that the chosen analysis does not use.
TEST(AnalyzeCommand, RefusesNamingTheOption) {
  Scratch dir;
  const std::string file = aggregate_file(dir, "a.dat", 50, 3);
  // The text in says must occur in the error output. It mostly quotes the option with its value as
  // typed; for an option left out of the command it is the name alone.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--what", "rdg", "--monomer-radius", "15nm", "--wavelength", "0nm", "--index", "1.6,0.6"}, "--wavelength 0nm"},
      {{"--what", "rdg", "--monomer-radius", "15nm", "--wavelength", "inf nm", "--index", "1.6,0.6"}, "--wavelength"},
      {{"--what", "rdg", "--monomer-radius", "-2nm", "--wavelength", "532nm", "--index", "1.6,0.6"}, "--monomer-radius -2nm"},
      {{"--what", "rdg", "--monomer-radius", "15nm", "--wavelength", "532nm", "--index", "1.6,-0.6"}, "--index 1.6,-0.6"},
      {{"--what", "rdg", "--monomer-radius", "15nm", "--wavelength", "532nm", "--index", "nan,0"}, "--index nan,0"},
      {{"--what", "rdg", "--monomer-radius", "15nm", "--wavelength", "532nm"}, "--index"},
      {{"--what", "rdg", "--wavelength", "532nm", "--index", "1.6,0.6"}, "--monomer-radius"},
      {{"--what", "sq", "--q-min", "2", "--q-max", "1"}, "--q-min 2 and --q-max 1"},
      {{"--what", "sq", "--q-min", "-1"}, "--q-min -1"},
      {{"--what", "sq", "--q-max", "0.1/nm"}, "--q-max 0.1/nm"},
      {{"--what", "sq", "--q-max", "1e-9"}, "--q-max"},
      {{"--what", "sq", "--q-count", "0"}, "--q-count 0"},
      {{"--what", "sq", "--wavelength", "532nm"}, "--wavelength is used only by --what rdg"},
      {{"--what", "hydro,colour"}, "--what hydro,colour"},
      {{"--capacitance-error", "0"}, "--capacitance-error 0"},
      {{"--orientations", "1.5"}, "--orientations 1.5"},
  };
  for (const auto& c : cases) {
    // Every case names the same output folder, which must still not exist after the refusal; a
    // folder left by one case would fail the later ones too.
    std::vector<std::string> args{"analyze", file, "-o", dir / "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = aggtool(args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.says;
  }
}

TEST(AnalyzeCommand, WritesWholeFilesIntoTheFolderAndGoesOnPastABadFile) {
  Scratch dir;
  const std::string a = aggregate_file(dir, "a.dat", 120, 4), b = aggregate_file(dir, "b.dat", 240, 5);
  const std::string c = aggregate_file(dir, "c.dat", 480, 6);
  // The bad file stands second on the command line, so the results of b and c show that the run
  // went on after it.
  write_file(dir / "bad.dat", "not a coordinate file\n");
  const Result r = aggtool({"analyze", a, dir / "bad.dat", b, c, "--csv", "-o", dir / "out", "--walks", "2000",
                            "--orientations", "8", "--q-count", "20"});
  // One bad file makes the status 1 even though the other three are analysed and written.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.dat"), std::string::npos) << r.err;
  // Each good file leaves a projection and a structure factor table, and bad.dat leaves none. The
  // list is in sorted order, as names_in returns it.
  EXPECT_EQ(names_in(dir / "out"),
            (std::vector<std::string>{"a.projection.csv", "a.sq.csv", "analysis.csv", "b.projection.csv", "b.sq.csv",
                                      "c.projection.csv", "c.sq.csv", "ensemble.csv"}));
  EXPECT_EQ(lines(read_file(dir / "out/analysis.csv")).size(), 5u);  // units, header, three rows
  EXPECT_EQ(lines(read_file(dir / "out/a.sq.csv")).size(), 23u);     // units, what, header, 20 q
  const std::string ensemble = read_file(dir / "out/ensemble.csv");
  EXPECT_NE(ensemble.find("ensemble.area_law.alpha"), std::string::npos);
  // Two files that would write the same names are refused before anything is written.
  fs::create_directory(dir / "d");
  // A different aggregate in another folder, but its stem is again a, so its outputs would have
  // the names of the first file's.
  aggregate_file(dir, "d/a.dat", 60, 1);
  const Result twice = aggtool({"analyze", a, dir / "d/a.dat", "--json", "-o", dir / "out2"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_FALSE(fs::exists(dir / "out2"));
}

// Checks the default view, then numbered pictures from random orientations, then the refusals.
TEST(TemCommand, PicturesOfChosenAndRandomOrientations) {
  Scratch dir;
  const std::string file = aggregate_file(dir, "a.dat", 300, 7);
  const Result one = aggtool({"tem", file, "-o", dir / "z.png", "--size", "200", "--monomer-radius", "15nm"});
  ASSERT_EQ(one.status, 0) << one.err;
  // The first eight bytes are the PNG signature; this tells the format, not that the picture
  // decodes.
  EXPECT_EQ(read_file(dir / "z.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // With --random 2 the name r.png becomes r_1.png and r_2.png.
  const Result random = aggtool({"tem", file, "-o", dir / "r.png", "--random", "2", "--seed", "3", "--size", "128",
                                 "--blur", "1", "--noise", "0.05"});
  ASSERT_EQ(random.status, 0) << random.err;
  EXPECT_TRUE(fs::exists(dir / "r_1.png") && fs::exists(dir / "r_2.png"));
  // Equal pictures would mean that the second one repeated the orientation and noise of the first.
  EXPECT_NE(read_file(dir / "r_1.png"), read_file(dir / "r_2.png"));
  // The same options as before with only the output name changed.
  const Result again = aggtool({"tem", file, "-o", dir / "s.png", "--random", "2", "--seed", "3", "--size", "128",
                                "--blur", "1", "--noise", "0.05"});
  ASSERT_EQ(again.status, 0);
  // Comparing the second picture shows that the random sequence repeats beyond the first one, with
  // blur and noise included.
  EXPECT_EQ(read_file(dir / "s_2.png"), read_file(dir / "r_2.png"));  // a seed gives the same picture
  // In turn: a name that does not end in .png, a direction with one number, a fixed view together
  // with random ones, and a length without a unit.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {{"-o", dir / "x.jpg"}, ".png"},
      {{"-o", dir / "x.png", "--direction", "30"}, "--direction 30"},
      {{"-o", dir / "x.png", "--view", "x", "--random", "2"}, "give one of them"},
      {{"-o", dir / "x.png", "--monomer-radius", "15"}, "--monomer-radius 15"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args{"tem", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = aggtool(args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // Looked at once after the loop, which covers every case that names x.png.
  EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
