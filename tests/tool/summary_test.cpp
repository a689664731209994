// The quality record as the tool shows it: the text of a record that says
// what its verdict means and labels its uncertainty, the summary of a
// batch with the fits of its ensemble (the law across sizes, the Df of its
// aggregates, the law along particle-cluster growth, the ensemble
// analyses), and --until-ok, which passes only what the record calls ok.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_support.h"

using namespace aggregate::detail;

namespace {

using nlohmann::json;
using namespace tool_test;

json summary_of(const std::string& dir, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"report", "--manifest", dir, "--json"};
  args.insert(args.end(), more.begin(), more.end());
  const Result r = aggtool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return json::parse(r.out);
}

TEST(RecordText, SaysWhatTheVerdictMeansAndLabelsTheUncertainty) {
  // A particle-cluster aggregate of 2000 monomers: sound contacts, a shape
  // unlike cluster-cluster aggregates of its Df.
  Scratch dir;
  ASSERT_EQ(aggtool({"batch", "--npart", "2000", "--kf", "4.5", "--df", "1.8", "--mode", "pca",
                     "--seeds", "3", "--out", dir / "p"})
                .status,
            0);
  const std::string file = dir / "p/pca_n2000_kf4.5_df1.8_3.dat";
  const Result text = aggtool({"report", file});
  ASSERT_EQ(text.status, 0) << text.err;
  const json j = json::parse(aggtool({"report", "--json", file}).out);
  const std::string verdict = j["verdict"];
  EXPECT_TRUE(verdict == "elongated" || verdict == "not_self_similar") << verdict;
  EXPECT_NE(text.out.find("  meaning                 " + j["verdict_meaning"].get<std::string>() + "\n"),
            std::string::npos)
      << text.out;
  for (const char* line : {"  tolerances              connect ", "(derived from the rounding of reference (float32) coordinates)",
                           "  join tolerance          ", "  eigenvalue ratios       A13 ", "(elongated beyond A13 ",
                           "  local slope plateau     ", "(cluster-cluster aggregates of the law's Df: ",
                           "  fractal dimension       Df ", " (the fit's standard error ",
                           "  prefactor               kf ", " (derived from that Df: N / (Rg/2)^Df)",
                           "  solid-sphere Rg         "})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
  EXPECT_EQ(text.out.find("+-"), std::string::npos) << text.out;
  EXPECT_EQ(j["findings"].size() > 1, text.out.find("  findings ") != std::string::npos) << text.out;
  // What the shape was judged against is in the record too.
  EXPECT_GT(j["morphology"]["a13_bound"].get<double>(), 10);
  EXPECT_TRUE(j["morphology"]["typical_drift"].is_number());
  EXPECT_EQ(j["fractal"]["residuals"].size(), j["fractal"]["fit_points"].get<std::size_t>());
  EXPECT_EQ(j["fractal"]["slope_r"].size(), j["fractal"]["r"].size() - 2);
}

TEST(Summary, FitsTheLawAcrossSizesAndSummarisesTheDfOfTheAggregates) {
  // Cluster-cluster aggregates place every merge at the law's Rg: the law
  // across their sizes is the set one.
  Scratch dir;
  const std::string out = dir / "s";
  ASSERT_EQ(aggtool({"batch", "--npart", "100,200,400", "--kf", "4.5", "--df", "1.8", "--seeds",
                     "1-8", "--out", out})
                .status,
            0);
  const json s = summary_of(out);
  ASSERT_EQ(s["sizes"], 3);
  const json& law = s["law_fit"]["all"];
  ASSERT_TRUE(law["valid"].get<bool>());
  EXPECT_EQ(law["points"], 24);
  EXPECT_NEAR(law["df"].get<double>(), 1.8, 5e-3);
  EXPECT_NEAR(law["kf"].get<double>(), 4.5, 0.05);
  EXPECT_LT(law["df_low"].get<double>(), law["df"].get<double>());
  EXPECT_GT(law["df_high"].get<double>(), law["df"].get<double>());
  EXPECT_EQ(s["law_fit"]["passing"], law) << "every aggregate passes";
  EXPECT_TRUE(s["growth_law"].is_null()) << "no particle-cluster files";
  // The Df of the aggregates and the tolerances, from the manifest's cells.
  const Manifest m = load(out);
  double sum = 0, lo = INFINITY, hi = -INFINITY;
  for (const auto& row : m.rows) {
    sum += std::stod(row.at("df_fit"));
    lo = std::min(lo, std::stod(row.at("tol"))), hi = std::max(hi, std::stod(row.at("tol")));
  }
  const json& df = s["df_summary"]["all"];
  EXPECT_EQ(df["count"], 24);
  EXPECT_NEAR(df["mean"].get<double>(), sum / 24, 1e-12);
  EXPECT_LT(df["mean_low"].get<double>(), df["mean"].get<double>());
  EXPECT_GT(df["mean_high"].get<double>(), df["mean"].get<double>());
  EXPECT_EQ(s["tolerances"], (json{{"from", "derived"}, {"connect_min", lo}, {"connect_max", hi}}));
  const Result text = aggtool({"report", "--manifest", out});
  EXPECT_NE(text.out.find("  law across 3 sizes       Df 1.79"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  tolerances               connect "), std::string::npos) << text.out;
}

TEST(Summary, ParticleClusterFilesFollowTheLawAlongTheirGrowthAndDoNotPass) {
  Scratch dir;
  const std::string out = dir / "p";
  ASSERT_EQ(aggtool({"batch", "--npart", "1000", "--kf", "4.5", "--df", "1.8", "--mode", "pca",
                     "--seeds", "1-4", "--out", out})
                .status,
            0);
  const json s = summary_of(out);
  const json& g = s["growth_law"];
  ASSERT_TRUE(g.is_object()) << s.dump();
  EXPECT_EQ(g["files"], 4);
  EXPECT_EQ(g["fitted"], 4);
  EXPECT_NEAR(g["df"]["min"].get<double>(), 1.8, 1e-3);
  EXPECT_NEAR(g["df"]["max"].get<double>(), 1.8, 1e-3);
  EXPECT_NEAR(g["kf"]["mean"].get<double>(), 4.5, 0.01);
  // Their own pair count reads a Df well below the law's: they do not pass,
  // and --until-ok does not take them.
  EXPECT_EQ(s["passing"], 0) << s["verdicts"].dump();
  EXPECT_LT(s["df_summary"]["all"]["mean"].get<double>(), 1.75);
  const Result until = aggtool({"batch", "--npart", "1000", "--kf", "4.5", "--df", "1.8", "--mode",
                                "pca", "--seeds", "1-4", "--until-ok", "1", "--out", dir / "u"});
  EXPECT_EQ(until.status, 3) << until.err;
  EXPECT_NE(until.err.find("with 0 of the 1 passing aggregates asked for"), std::string::npos) << until.err;
}

TEST(Summary, AnalysesOfTheFolderAreThoseOfAnalyzeOnItsFiles) {
  // --analyze gives for the folder's files the ensemble object of aggtool
  // analyze on the same files with the same settings, whatever the threads.
  Scratch dir;
  const std::string out = dir / "a";
  ASSERT_EQ(aggtool({"batch", "--npart", "40,80,160", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3",
                     "--out", out})
                .status,
            0);
  const json one = summary_of(out, {"--analyze", "--orientations", "30", "--threads", "1"});
  const json three = summary_of(out, {"--analyze", "--orientations", "30", "--threads", "3"});
  ASSERT_TRUE(one.contains("analyses")) << one.dump();
  EXPECT_EQ(one["analyses"], three["analyses"]);
  std::vector<std::string> args = {"analyze", "--what", "projection,hydro", "--orientations", "30",
                                   "--capacitance-error", "1e-2", "--json"};
  for (const auto& row : load(out).rows) args.push_back(out + "/" + row.at("file"));
  const Result a = aggtool(args);
  ASSERT_EQ(a.status, 0) << a.err;
  const json ensemble = json::parse(lines(a.out).back())["ensemble"];
  EXPECT_EQ(one["analyses"]["all"], ensemble);
  EXPECT_TRUE(one["analyses"]["all"]["area_law"]["valid"].get<bool>());
  EXPECT_EQ(one["analyses"]["all"]["aggregates"], 9);
  // Without --analyze the files are not analysed.
  EXPECT_FALSE(summary_of(out).contains("analyses"));
  EXPECT_EQ(aggtool({"report", "--manifest", out, "--orientations", "30"}).status, 1);
}

TEST(Summary, ASweepOfOneToleranceGoesOnWithIt) {
  // A sweep whose record gives every row a tolerance (as earlier versions
  // wrote it, or --tol) resumes without --tol, its rows judged as before.
  Scratch dir;
  write_file(dir / "grid.csv", "npart,kf,df,mode,seeds\n60,4.5,1.8,cca,1-3\n60,4.5,2.2,cca,1-2\n");
  const std::string top = dir / "sweep";
  ASSERT_EQ(aggtool({"batch", "--sweep", dir / "grid.csv", "--out", top, "--tol", "0.001"}).status, 0);
  const std::string record = read_file(top + "/sweep.csv");
  EXPECT_NE(record.find("60,60,4.5,1.8,cca,1-3,0.001\n"), std::string::npos) << record;
  const Result resumed = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", top});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("(0 built, 5 already there)"), std::string::npos) << resumed.err;
  EXPECT_NE(resumed.err.find("tolerance 0.001, given"), std::string::npos) << resumed.err;
  EXPECT_EQ(read_file(top + "/sweep.csv"), record);
}

}  // namespace
