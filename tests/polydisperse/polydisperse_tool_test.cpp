// Polydisperse monomers through aggtool: `batch --radii` writes the
// library's aggregates and radii byte for byte (the same seed giving the
// same radii and aggregate as a build of the library), every radius
// exactly a_g giving the refined build's centres, the distribution named
// in the file names, the options line, the manifest's appended columns and
// the record of spheres of their own radii; a folder of another
// distribution is refused; distributions that are not valid are refused
// naming them; and every reader of coordinate files takes the files
// (report, render, view, plot, tem, analyze, export and the solvers'
// inputs), with each monomer's radius.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aggregate/aggregate.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_test;

aggregate::Settings law_of(std::int32_t n, aggregate::Mode mode, std::int32_t seed) {
  aggregate::Settings s;
  s.npart = n;
  s.mode = mode;
  s.seed = seed;
  return s;
}

// The library's build of these settings with the radii of `description`.
aggregate::Built<aggregate::PointD> library_build(aggregate::Settings s, const std::string& description) {
  const aggregate::ParsedRadii p = aggregate::radii_of(description);
  EXPECT_FALSE(p.error) << p.error.message;
  s.radii = p.radii;
  aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
  EXPECT_FALSE(b.error) << b.error.message;
  return b;
}

Result batch(const std::string& out, const std::string& mode, const std::string& radii,
             const std::string& seeds = "1-3", const std::string& npart = "300") {
  return aggtool({"batch", "--npart", npart, "--kf", "4.5", "--df", "1.8", "--mode", mode, "--seeds",
                  seeds, "--radii", radii, "--out", out, "--jobs", "2"});
}

// The same seed gives the same radii and aggregate from the library and
// from aggtool: each file is the library's sized_coordinate_text of the
// library's build, byte for byte, in both modes and for each kind of
// distribution; file names carry the distribution.
TEST(PolydisperseBatch, FilesAreTheLibrarysBuildsByteForByte) {
  Scratch dir;
  write_file(dir / "measured.txt", "# radii in nm\n12.5 14, 15.5\n18 # the largest\n");
  struct Case {
    std::string mode, radii, tag;
  };
  const Case cases[] = {{"cca", "lognormal:1.3", "lognormal1.3"},
                        {"pca", "normal:15,3", "normal15sd3"},
                        {"cca", "list:" + (dir / "measured.txt"), "list-measured"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.radii);
    const std::string out = dir / ("b_" + c.mode + "_" + c.tag);
    const Result r = batch(out, c.mode, c.radii);
    ASSERT_EQ(r.status, 0) << r.err;
    const aggregate::Mode mode = *aggregate::mode_of(c.mode);
    for (const std::int32_t seed : {1, 2, 3}) {
      const std::string name = c.mode + "_n300_kf4.5_df1.8_" + c.tag + "_" + std::to_string(seed) + ".xyz";
      ASSERT_TRUE(fs::exists(out + "/" + name)) << name;
      const aggregate::Built<aggregate::PointD> b = library_build(law_of(300, mode, seed), c.radii);
      const aggregate::ParsedRadii p = aggregate::radii_of(c.radii);
      EXPECT_EQ(read_file(out + "/" + name),
                aggregate::sized_coordinate_text(b.points, b.radii, p.radii, b.radius_unit));
    }
  }
}

// Every radius exactly a_g (sigma_g 1, or a list of one value): the
// refined build's centres bit for bit, every radius 1 (the file's
// shortest decimals read back as the doubles), in both modes.
TEST(PolydisperseBatch, EqualRadiiGiveTheRefinedBuild) {
  Scratch dir;
  write_file(dir / "one.txt", "7.5\n");
  for (const std::string& radii : {std::string("lognormal:1"), "list:" + (dir / "one.txt")}) {
    for (const std::string mode : {"cca", "pca"}) {
      SCOPED_TRACE(mode + " " + radii);
      const std::string out = dir / ("b" + mode + std::to_string(radii.size()));
      ASSERT_EQ(batch(out, mode, radii, "4").status, 0);
      aggregate::Settings s = law_of(300, *aggregate::mode_of(mode), 4);
      s.precision = aggregate::Precision::refined;
      const aggregate::Built<aggregate::PointD> refined = aggregate::build_double(s);
      std::vector<double> ones(refined.points.size(), 1.0);
      const aggregate::ParsedRadii p = aggregate::radii_of(radii);
      const std::string tag = radii == "lognormal:1" ? "lognormal1" : "list-one";
      EXPECT_EQ(read_file(out + "/" + mode + "_n300_kf4.5_df1.8_" + tag + "_4.xyz"),
                aggregate::sized_coordinate_text(refined.points, ones, p.radii, p.radii.shape ==
                                                 aggregate::RadiiShape::list ? 7.5 : 1.0));
    }
  }
}

// The manifest: the options line ends with the distribution, the columns
// of polydisperse monomers come after every other (the cell writing the
// comma of normal:MEAN,SD as ';'), each row's record is of spheres of their
// own radii (one piece, contacts within the tolerance, min_distance empty,
// the radii's KS statistic within its bound), a_g in the distribution's
// unit; the JSON lines give the same with the description as given; the
// same command resumes, another distribution is refused.
TEST(PolydisperseBatch, ManifestOptionsAndResume) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(batch(out, "pca", "normal:15,3", "1-4").status, 0);
  const Manifest m = load(out);
  EXPECT_NE(m.comments[1].find(" radii=normal:15,3"), std::string::npos) << m.comments[1];
  const std::string header = read_file(out + "/manifest.csv").substr(0, read_file(out + "/manifest.csv").find('\n'));
  EXPECT_NE(header.find(",radii,radius_unit,min_gap,radii_mean,radii_geometric_mean,radii_sigma_g,"
                        "radii_min,radii_max,radii_ks,radii_ks_p,radii_ks_bound"),
            std::string::npos)
      << header;
  EXPECT_LT(header.find(",kf_given,"), header.find(",radii,"));
  EXPECT_TRUE(header.ends_with("radii_ks_bound")) << header;
  ASSERT_EQ(m.rows.size(), 4u);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto& row = m.rows[k];
    EXPECT_EQ(row.at("radii"), "normal:15;3");
    EXPECT_EQ(row.at("verdict"), "ok");
    EXPECT_EQ(row.at("pieces"), "1");
    EXPECT_EQ(row.at("min_distance"), "");
    EXPECT_LE(std::stod(row.at("max_contact_error")), 1e-5);
    EXPECT_GE(std::stod(row.at("min_gap")), -1e-5);
    EXPECT_LT(std::stod(row.at("radii_ks")), std::stod(row.at("radii_ks_bound")));
    EXPECT_NEAR(std::stod(row.at("radius_unit")), 14.68, 0.01);
    const json& j = m.json_rows[k];
    EXPECT_EQ(j["radii"], "normal:15,3");
    EXPECT_EQ(j["radii_record"]["ks"].get<double>(), std::stod(row.at("radii_ks")));
  }
  const Result again = batch(out, "pca", "normal:15,3", "1-5");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("(1 built, 4 already there)"), std::string::npos) << again.err;
  const Result other = batch(out, "pca", "normal:15,4", "1-5");
  EXPECT_EQ(other.status, 1);
  EXPECT_NE(other.err.find("holds a batch made with other options"), std::string::npos) << other.err;
  EXPECT_EQ(batch(out, "pca", "equal", "1-5").status, 1);
}

// Distributions that are not valid are refused before anything is built,
// each named (and a list's file and line).
TEST(PolydisperseBatch, InvalidDistributionsRefusedNamingThem) {
  Scratch dir;
  write_file(dir / "empty.txt", "# nothing but a comment\n\n");
  write_file(dir / "word.txt", "1.2\n1.4 abc\n");
  write_file(dir / "negative.txt", "1.2 -0.5\n");
  write_file(dir / "my radii.txt", "1.2\n");
  struct Case {
    std::string radii, message;
  };
  const Case cases[] = {
      {"lognormal:0.9", "sigma_g = 0.9"},
      {"lognormal:wide", "lognormal:wide"},
      {"normal:-1,0.2", "normal:-1,0.2"},
      {"normal:1,-0.1", "normal:1,-0.1"},
      {"gamma:2", "gamma:2"},
      {"list:" + (dir / "missing.txt"), "missing.txt"},
      {"list:" + (dir / "empty.txt"), "empty.txt"},
      {"list:" + (dir / "word.txt"), "word.txt, line 2: 'abc'"},
      {"list:" + (dir / "negative.txt"), "negative.txt, line 1: radius -0.5"},
      {"list:" + (dir / "my radii.txt"), "holds a blank or a comma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radii);
    const Result r = batch(dir / "never", "cca", c.radii);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--radii"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "never"));
  }
}

// Every reader takes a file of monomers of their own radii: report judges
// it as spheres of their own radii (the manifest's distribution for the
// KS test, or --radii), render, plot, tem and view draw it (the page holds
// each radius), analyze runs what takes radii, export writes each radius
// in every layout, and the solvers' inputs carry them.
TEST(PolydisperseReaders, EveryReaderTakesTheRadii) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(batch(out, "cca", "lognormal:1.5", "2").status, 0);
  const std::string file = out + "/cca_n300_kf4.5_df1.8_lognormal1.5_2.xyz";
  const aggregate::Built<aggregate::PointD> b =
      library_build(law_of(300, aggregate::Mode::cluster_cluster, 2), "lognormal:1.5");

  const Result report = aggtool({"report", "--json", file});
  ASSERT_EQ(report.status, 0) << report.err;
  const json q = json::parse(report.out);
  EXPECT_EQ(q["verdict"], "ok");
  EXPECT_EQ(q["radii_distribution"], "lognormal:1.5");
  EXPECT_EQ(q["radii"]["n"], 300);
  EXPECT_TRUE(q["min_distance"].is_null());
  EXPECT_LT(q["radii"]["ks"].get<double>(), q["radii"]["ks_bound"].get<double>());
  const Result against = aggtool({"report", "--json", "--radii", "lognormal:3", file});
  EXPECT_GT(json::parse(against.out)["radii"]["ks"].get<double>(), q["radii"]["ks_bound"].get<double>());
  EXPECT_NE(aggtool({"report", file}).out.find("smallest gap"), std::string::npos);

  for (const std::string command : {"render", "plot", "tem"}) {
    const Result r = aggtool({command, file, "-o", dir / (command + ".png")});
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_GT(fs::file_size(dir / (command + ".png")), 1000u) << command;
  }
  ASSERT_EQ(aggtool({"view", file, "-o", dir / "v.html"}).status, 0);
  const std::string page = read_file(dir / "v.html");
  const std::size_t at = page.find("\"radii\": [");
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::string> on_page =
      split(page.substr(at + 10, page.find(']', at) - at - 10), ',');
  ASSERT_EQ(on_page.size(), 300u);
  for (std::size_t i = 0; i < 300; ++i) ASSERT_EQ(std::stod(on_page[i]), b.radii[i]) << i;

  const Result hydro = aggtool({"analyze", "--json", "--what", "hydro,projection", "--walks", "2000", file});
  EXPECT_EQ(hydro.status, 0) << hydro.err;
  EXPECT_TRUE(json::parse(hydro.out).contains("hydrodynamics"));
  const Result sq = aggtool({"analyze", "--what", "sq", file});
  EXPECT_EQ(sq.status, 1);
  EXPECT_NE(sq.err.find("take equal monomers"), std::string::npos) << sq.err;

  ASSERT_EQ(aggtool({"export", file, "--to", "csv", "-o", dir / "e.csv"}).status, 0);
  const std::vector<std::string> rows = lines(read_file(dir / "e.csv"));
  ASSERT_EQ(rows.size(), 301u);
  for (std::size_t i = 0; i < 300; ++i)
    ASSERT_EQ(std::stod(split(rows[i + 1], ',')[3]), b.radii[i]) << i;
  ASSERT_EQ(aggtool({"export", file, "--to", "xyz", "--radius", "10", "-o", dir / "e.xyz"}).status, 0);
  const std::vector<std::string> xyz = lines(read_file(dir / "e.xyz"));
  EXPECT_NEAR(std::stod(split(xyz[2], ' ')[4]), 10 * b.radii[0], 1e-12);
  const Result solver = aggtool({"export", file, "--to", "mstm4", "--monomer-radius", "15nm", "--wavelength",
                                 "532nm", "--index", "1.6,0.6", "-o", dir / "m.inp"});
  EXPECT_EQ(solver.status, 0) << solver.err;
  // MSTM's sphere lines end with each sphere's radius (in monomer radii here).
  std::set<std::string> solver_radii;
  for (const std::string& l : lines(read_file(dir / "m.inp")))
    if (const std::vector<std::string> f = split(l, ' '); f.size() == 4) solver_radii.insert(f[3]);
  EXPECT_GT(solver_radii.size(), 200u);
}

// Files of monomers of their own radii are judged as every reader judges
// a file: the batch with the tolerances derived from the rounding of the
// doubles they were built in (and the shape's rules, from 500 monomers
// on), report, the pictures and report --manifest through the folder's
// manifest, so that report --json of a file gives its row's record; a
// copy that no manifest lists is judged with the tolerances of doubles
// too, --tol gives one tolerance; the pictures name the file by its base
// name with what the manifest knows, the radii's range and sigma_g.
TEST(PolydisperseReaders, JudgedAndNamedAsTheirBatchJudgedThem) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(batch(out, "pca", "lognormal:1.3", "1-2", "600").status, 0);
  const Manifest m = load(out);
  EXPECT_NE(m.comments[1].find(" tol=derived"), std::string::npos) << m.comments[1];
  ASSERT_EQ(m.rows.size(), 2u);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto& row = m.rows[k];
    const std::string file = out + "/" + row.at("file");
    SCOPED_TRACE(file);
    const double connect = std::stod(row.at("tol"));
    EXPECT_GT(connect, 0);
    EXPECT_LT(connect, 6e-6);  // doubles: the allowance and the six decimals, not float rounding
    EXPECT_LE(std::stod(row.at("tol_coordination")), connect);
    EXPECT_GE(std::stod(row.at("tol_loose")), connect);
    EXPECT_LE(std::stod(row.at("max_contact_error")), connect);
    EXPECT_NE(row.at("a13"), "");
    const json& line = m.json_rows[k];
    const Result listed = aggtool({"report", "--json", file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json q = json::parse(listed.out);
    EXPECT_EQ(q["tolerances_from"], "derived");
    EXPECT_EQ(q["precision"], "refined");
    for (const char* key : {"verdict", "findings", "tolerances", "morphology", "rg", "pieces", "fractal"})
      EXPECT_EQ(q[key], line["quality"][key]) << key;
    EXPECT_EQ(q["radii"]["ks"], line["radii_record"]["ks"]);
    // A copy outside the folder: no manifest, the same tolerances of doubles.
    fs::copy_file(file, dir / "lone.xyz", fs::copy_options::overwrite_existing);
    const json lone = json::parse(aggtool({"report", "--json", dir / "lone.xyz"}).out);
    EXPECT_TRUE(lone["precision"].is_null());
    EXPECT_EQ(lone["tolerances"], line["quality"]["tolerances"]);
    const json given = json::parse(aggtool({"report", "--json", "--tol", "0.001", file}).out);
    EXPECT_EQ(given["tolerances_from"], "given");
    EXPECT_EQ(given["tolerances"]["connect"], 1e-3);
  }
  const std::string file = out + "/" + m.rows[0].at("file");
  ASSERT_EQ(aggtool({"view", file, "-o", dir / "v.html"}).status, 0);
  const std::string page = read_file(dir / "v.html");
  const std::vector<std::string> said = {
      "(mass-weighted; solid spheres ", "   radii ", " (sigma_g ",
      m.rows[0].at("file") + " \u00b7 pca \u00b7 kf 4.5 \u00b7 Df 1.8 \u00b7 seed 1 \u00b7 refined"};
  for (const std::string& words : said)
    EXPECT_NE(page.find(words), std::string::npos) << words;
  EXPECT_EQ(page.find(out + "/"), std::string::npos);
  // The summary reads the files with their radii (the law along growth is
  // of equal spheres' files only).
  const Result summary = aggtool({"report", "--manifest", out, "--analyze", "--orientations", "5"});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("R_h/Rg"), std::string::npos) << summary.out;
  EXPECT_EQ(summary.out.find("law along the growth"), std::string::npos) << summary.out;
}

}  // namespace
