// The growth models through aggtool: batches that hold the library's
// aggregates, named by the parameters that decide them; the options a model
// does not read refused by name; a run past its bound ending with its own
// status; resumes, shards, joins, sweeps and --until-ok as for the tunable
// modes; and every command that reads coordinate files reading theirs.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aggregate/aggregate.h"
#include "ensemble/sweep.h"
#include "manifest_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_test;

// Plain, case-sensitive substring search. Messages are matched by a fragment this way, so wording
// around the fragment may change freely. An empty fragment is found in any text and would check
// nothing.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A batch of one model: its options, the file name before the seed, the
// options line's parameters and the manifest's cells of them.
struct ModelCase {
  // The same parameters are written down several times here: as command-line options, in the file
  // name, in the manifest's two forms and as library settings. A change to one value has to be
  // made in all of them.
  aggregate::Mode mode;
  std::vector<std::string> args;
  std::string name;
  // Starts with a space unless it is empty, because the test appends it directly to the mode name:
  // "mode=dla" + " step=0.5" + " seeds=3,1".
  std::string options;
  // A growth column with no entry here is expected to be an empty cell, so a parameter the model
  // does not read is simply left out.
  std::map<std::string, std::string> cells;
  // Applies to the library's parameters what args gives to the tool. It is a plain function
  // pointer, so the lambdas in the table cannot capture anything. What a lambda leaves alone keeps
  // the library's default, as the tool is expected to do too.
  void (*settings)(aggregate::GrowthParameters&);
};

// Built once, on the first call, and handed out by reference. The n120 in the names is tied to the
// --npart 120 of model_batch and to the npart = 120 set in the test.
const std::vector<ModelCase>& model_cases() {
  static const std::vector<ModelCase> cases = {
      {aggregate::Mode::bpca, {}, "bpca_n120", "", {}, [](aggregate::GrowthParameters&) {}},
      {aggregate::Mode::bcca, {}, "bcca_n120", "", {}, [](aggregate::GrowthParameters&) {}},
      {aggregate::Mode::dla, {"--step", "0.5"}, "dla_n120_step0.5", " step=0.5", {{"step", "0.5"}},
       [](aggregate::GrowthParameters& g) { g.step = 0.5; }},
      {aggregate::Mode::dlca,
       {"--volume-fraction", "0.01"},
       "dlca_n120_phi0.01_step1",
       " step=1 volume_fraction=0.01 clusters=1 max_moves=0",
       {{"step", "1"}, {"volume_fraction", "0.01"}, {"clusters", "1"}, {"max_moves", "0"}},
       [](aggregate::GrowthParameters& g) { g.volume_fraction = 0.01; }},
      {aggregate::Mode::rlca,
       {"--box-side", "60", "--sticking", "0.5", "--clusters", "2"},
       "rlca_n120_box60_p0.5_step1_clusters2",
       " step=1 box_side=60 sticking=0.5 clusters=2 max_moves=0",
       {{"step", "1"}, {"box_side", "60"}, {"sticking", "0.5"}, {"clusters", "2"},
        {"max_moves", "0"}},
       [](aggregate::GrowthParameters& g) {
         // With a box side given, the expected options line and cells have no volume_fraction: the
         // side sets the fraction, and the two options together are refused.
         g.box_side = 60;
         g.sticking = 0.5;
         g.clusters = 2;
       }},
  };
  return cases;
}

// The case's own options go last, after the common ones. The seed list is passed as text, so its
// order reaches the tool unchanged.
std::vector<std::string> model_batch(const ModelCase& c, const std::string& seeds,
                                     const std::string& out) {
  std::vector<std::string> a = {"batch", "--mode", std::string(aggregate::mode_name(c.mode)),
                                "--npart", "120", "--seeds", seeds, "--jobs", "2", "--out", out};
  a.insert(a.end(), c.args.begin(), c.args.end());
  return a;
}

TEST(GrowthModels, BatchesHoldTheLibrarysAggregatesNamedByTheirParameters) {
  // The full list of growth columns, not just those of the case at hand, so that the loop also
  // finds a value written under a parameter the model ignores. For bpca, for instance, the six
  // cells must be empty.
  const char* growth_columns[] = {"step", "volume_fraction", "box_side", "sticking", "clusters",
                                  "max_moves"};
  for (const ModelCase& c : model_cases()) {
    const std::string mode(aggregate::mode_name(c.mode));
    SCOPED_TRACE(mode);
    Scratch dir;
    // The seeds are given out of order on purpose to the check below: the options line must repeat
    // "seeds=3,1" as typed, not sorted.
    const Result r = aggtool(model_batch(c, "3,1", dir / "b"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Manifest m = load(dir / "b");
    EXPECT_EQ(m.comments.at(1), "# options: npart=120 mode=" + mode + c.options +
                                    " seeds=3,1 until_ok=0 tol=derived");
    ASSERT_EQ(m.rows.size(), 2u);
    for (std::size_t k = 0; k < m.rows.size(); ++k) {
      const auto& row = m.rows[k];
      aggregate::Settings s;
      s.mode = c.mode;
      s.npart = 120;
      // The seed comes from the row itself, so the comparison holds in whatever order the rows
      // stand.
      s.seed = std::stoi(row.at("seed"));
      c.settings(s.growth);
      // Builds the same aggregate in this process, without the tool. The file must then equal the
      // text of these points byte for byte, and the moves and misses must agree as well, so a
      // difference in any setting passed on by the tool is likely to show here.
      const aggregate::Built<aggregate::PointD> b = aggregate::build_double(s);
      ASSERT_FALSE(b.error) << b.error.message;
      EXPECT_EQ(row.at("file"), c.name + "_" + row.at("seed") + ".dat");
      EXPECT_EQ(read_file(dir / "b/" + row.at("file")), aggregate::coordinate_text(b.points));
      EXPECT_EQ(row.at("moves"), std::to_string(b.outcome.moves));
      EXPECT_EQ(row.at("misses"), std::to_string(b.outcome.misses));
      // The JSON record holds the count as a number, while the CSV cell above is compared as text.
      EXPECT_EQ(m.json_rows[k]["moves"], b.outcome.moves);
      for (const char* column : growth_columns) {
        const auto want = c.cells.find(column);
        EXPECT_EQ(row.at(column), want == c.cells.end() ? "" : want->second) << column;
      }
      // No law: none to compare Rg with, and no sample.
      for (const char* column : {"nsamp", "kf", "df", "kf_convention", "kf_given", "rg_law"}) {
        EXPECT_EQ(row.at(column), "") << column;
        // A missing key and a null are both accepted. The contains test has to come first: m is
        // const, and nlohmann's [] on a const object must not be given a key that is absent.
        EXPECT_TRUE(!m.json_rows[k].contains(column) || m.json_rows[k][column].is_null()) << column;
      }
      EXPECT_EQ(row.at("precision"), "refined");
      // The tolerances of doubles (record_options.h): their files' decimals.
      EXPECT_LT(std::stod(row.at("tol")), 6e-6);
      // A cluster-cluster run stopped at two clusters holds both: two pieces.
      EXPECT_EQ(row.at("verdict"), c.mode == aggregate::Mode::rlca ? "disconnected" : "ok");
      EXPECT_NE(row.at("df_fit"), "");
    }
  }
}

TEST(GrowthModels, OptionsAModelDoesNotReadOrOutOfRangeAreRefusedByName) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The limits depend on the 100 monomers set below: --clusters 101 is one too many. For
  // --box-side 6, the box holds 6 x 6 x 6 = 216, while 100 spheres of radius 1 take about 419, a
  // fraction near 1.94 against the limit of 0.38.
  const std::vector<Case> cases = {
      {{"--mode", "dla", "--step", "3"}, "--step 3: the step length must lie in (0, 2]"},
      {{"--mode", "dlca", "--volume-fraction", "0.4"}, "--volume-fraction 0.4: must lie in (0, 0.38)"},
      {{"--mode", "dlca", "--volume-fraction", "0"}, "--volume-fraction 0: must lie in"},
      {{"--mode", "dlca", "--box-side", "6"}, "--box-side 6: the box is too small for 100 monomers"},
      {{"--mode", "rlca", "--sticking", "0"}, "--sticking 0: a probability per contact"},
      {{"--mode", "rlca", "--sticking", "1.5"}, "--sticking 1.5: a probability per contact"},
      {{"--mode", "dlca", "--clusters", "101"}, "--clusters 101: the run ends at 1 to npart (100)"},
      {{"--mode", "dlca", "--max-moves", "-1"}, "--max-moves -1: must be 0"},
      {{"--mode", "dlca", "--sticking", "0.5"}, "--sticking: the dlca model does not read it (rlca reads it)"},
      {{"--mode", "bpca", "--step", "1"}, "--step: the bpca model does not read it (dla, dlca and rlca"},
      {{"--mode", "dla", "--clusters", "2"}, "--clusters: the dla model does not read it"},
      {{"--mode", "bcca", "--max-moves", "9"}, "--max-moves: the bcca model does not read it"},
      {{"--mode", "cca", "--kf", "4.5", "--df", "1.8", "--volume-fraction", "0.01"},
       "--volume-fraction: the cca mode does not read it (of the growth models"},
      {{"--mode", "dlca", "--box-side", "80", "--volume-fraction", "0.01"},
       "--box-side with --volume-fraction: the box's side sets the volume fraction"},
      {{"--mode", "dla", "--kf", "4.5"}, "--kf: the dla model takes no law"},
      {{"--mode", "dlca", "--df", "1.78"}, "--df: the dlca model takes no law"},
      {{"--mode", "bpca", "--nsamp", "200"}, "--nsamp: the bpca model pairs no sample clusters"},
      {{"--mode", "rlca", "--kf-convention", "radius"}, "--kf-convention: the rlca model takes no kf"},
      {{"--mode", "dlca", "--precision", "reference"},
       "--precision reference: the dlca model builds in double precision only"},
      {{"--mode", "dla", "--step", "x"}, "--step x: not a plain decimal number"},
      {{"--mode", "dlca", "--max-moves", "1e6"}, "--max-moves 1e6: not a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Scratch dir;
    // A complete, valid command but for the mode, so that the refusal can be put down to the
    // options of the case.
    std::vector<std::string> args = {"batch", "--npart", "100", "--seeds", "1", "--out", dir / "b"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = aggtool(args);
    // Status 1 marks a command refused before any building, as opposed to status 4 for a run that
    // started and did not finish.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
    EXPECT_FALSE(fs::exists(dir / "b")) << "nothing is written";
  }
  // The refined precision is theirs: accepted.
  Scratch dir;
  const Result r = aggtool({"batch", "--mode", "bcca", "--npart", "64", "--seeds", "1",
                            "--precision", "refined", "--out", dir / "b"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(GrowthModels, ARunPastItsBoundEndsWithStatusFourAndTheSameCommandGoesOn) {
  Scratch dir;
  const std::string out = dir / "b";
  // A Launch rather than a bare argument list, because it carries a timeout: a run that ignored
  // its bound would otherwise hold up the whole test program.
  Launch bounded;
  // The message expected below names seed 1 and 300 clusters left of 300 monomers: within 50 moves
  // no two clusters have joined. The phi0.001 and step1 in its file name are defaults, not given
  // here.
  bounded.args = {"batch", "--mode", "dlca", "--npart", "300", "--seeds", "1-3", "--jobs", "1",
                  "--max-moves", "50", "--out", out};
  bounded.timeout_seconds = 120;
  const Result r = aggtool(bounded);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_TRUE(has(r.err, "aggtool batch: seed 1 (dlca_n300_phi0.001_step1_1.dat) did not "
                         "finish: dlca: 300 clusters left after max_moves = 50 moves"))
      << r.err;
  EXPECT_TRUE(has(r.err, "a larger --max-moves")) << r.err;
  // The manifest must still be there and readable, with no rows, since the next command carries on
  // in this same folder.
  EXPECT_TRUE(load(out).rows.empty());
  // The bound decides no aggregate: the default one goes on in the folder.
  const Result on = aggtool({"batch", "--mode", "dlca", "--npart", "300", "--seeds", "1-3",
                             "--out", out});
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(load(out).rows.size(), 3u);
  // A box that random placement cannot fill ends the same way.
  Launch full;
  // 0.37 lies just below the limit of 0.38, so the option check lets it through and the failure
  // comes from the run itself: status 4, not 1.
  full.args = {"batch", "--mode", "dlca", "--npart", "3000", "--volume-fraction", "0.37",
               "--seeds", "1", "--out", dir / "full"};
  full.timeout_seconds = 120;
  const Result f = aggtool(full);
  ASSERT_FALSE(f.timed_out);
  EXPECT_EQ(f.status, 4) << f.err;
  // The expected text stops at "only " so as not to pin down the number that follows, which
  // depends on how far the placement got.
  EXPECT_TRUE(has(f.err, "did not finish: volume_fraction = 0.37: only ")) << f.err;
}

TEST(GrowthModels, ResumeShardsJoinAndUntilOkAsForTheTunableModes) {
  Scratch dir;
  const std::vector<std::string> dla = {"batch", "--mode", "dla", "--npart", "150", "--jobs", "3"};
  // Takes the base list by value and returns the extended copy, so dla and rlca can be reused for
  // the later commands.
  auto with = [](std::vector<std::string> a, std::vector<std::string> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  // A folder grows from 4 seeds to 8, and a file lost is built again.
  ASSERT_EQ(aggtool(with(dla, {"--seeds", "1-4", "--out", dir / "g"})).status, 0);
  // Leaves seeds 1, 3 and 4 on disk while the manifest still has a row for seed 2. The longer list
  // must then build 2, 5, 6, 7 and 8, hence "5 built, 3 already there".
  fs::remove(dir / "g/dla_n150_step1_2.dat");
  const Result grown = aggtool(with(dla, {"--seeds", "1-8", "--out", dir / "g"}));
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_TRUE(has(grown.err, "(5 built, 3 already there)")) << grown.err;
  ASSERT_EQ(aggtool(with(dla, {"--seeds", "1-8", "--out", dir / "w"})).status, 0);
  // The patched folder must match one built in a single run, in its files and in its manifest.
  // Times are left out of the manifest comparison because they differ from run to run.
  EXPECT_EQ(all_bytes(dir / "g"), all_bytes(dir / "w"));
  EXPECT_EQ(whole_manifest_without_time(dir / "g"), whole_manifest_without_time(dir / "w"));
  // Another step is another ensemble.
  const Result other = aggtool(with(dla, {"--seeds", "1-8", "--step", "0.5", "--out", dir / "g"}));
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(has(other.err, "holds a batch made with other options")) << other.err;
  // Two shards joined are the whole batch.
  const std::vector<std::string> rlca = {"batch", "--mode", "rlca", "--npart", "100",
                                         "--sticking", "0.2", "--seeds", "1-5"};
  // Both shards write into the same folder and must be finished before the join, which turns their
  // parts into one manifest.
  for (const char* shard : {"1/2", "2/2"})
    ASSERT_EQ(aggtool(with(rlca, {"--shard", shard, "--out", dir / "s"})).status, 0);
  ASSERT_EQ(aggtool({"join", dir / "s"}).status, 0);
  ASSERT_EQ(aggtool(with(rlca, {"--out", dir / "r"})).status, 0);
  EXPECT_EQ(all_bytes(dir / "s"), all_bytes(dir / "r"));
  EXPECT_EQ(whole_manifest_without_time(dir / "s"), whole_manifest_without_time(dir / "r"));
  // --until-ok counts their verdicts.
  const Result until = aggtool({"batch", "--mode", "bpca", "--npart", "200", "--until-ok", "3",
                                "--out", dir / "u"});
  ASSERT_EQ(until.status, 0) << until.err;
  // No seed list was given, so the tool picks the seeds itself, counting from 1. Stopping at 3
  // means that the first three aggregates passed.
  EXPECT_EQ(seeds_of(load(dir / "u")), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(GrowthModels, SweepRowsBuildWhatTheirOptionsWould) {
  Scratch dir;
  // An empty cell means the option is not given. The seed list "1,2" is quoted because its comma
  // would otherwise split the cell.
  write_file(dir / "grid.csv",
             "npart,kf,df,mode,seeds,volume_fraction,step\n"
             "80,4.5,1.8,cca,1-2,,\n"
             "80,,,dlca,1-2,0.01,\n"
             "80,,,dla,\"1,2\",,0.5\n"
             "60,,,bpca,1-2,,\n");
  const Result r = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", dir / "sw"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The folder's copy of the grid has a fixed set of columns with defaults filled in: nsamp
  // becomes 80 for cca, and dlca gains step 1, clusters 1 and max_moves 0. Columns that a row's
  // model does not read stay empty.
  EXPECT_EQ(read_file(dir / "sw/sweep.csv"),
            "# aggtool sweep, format 1\n"
            "npart,nsamp,kf,df,mode,seeds,tol,step,volume_fraction,box_side,sticking,clusters,"
            "max_moves\n"
            "80,80,4.5,1.8,cca,1-2,,,,,,,\n"
            "80,,,,dlca,1-2,,1,0.01,,,1,0\n"
            "80,,,,dla,\"1,2\",,0.5,,,,,\n"
            "60,,,,bpca,1-2,,,,,,,\n");
  const Result single = aggtool({"batch", "--mode", "dlca", "--npart", "80", "--volume-fraction",
                                 "0.01", "--seeds", "1-2", "--out", dir / "one"});
  ASSERT_EQ(single.status, 0) << single.err;
  // A row's folder is named like its files without the seed, and must hold exactly what the single
  // command makes.
  EXPECT_EQ(all_bytes(dir / "sw/dlca_n80_phi0.01_step1"), all_bytes(dir / "one"));
  EXPECT_EQ(whole_manifest_without_time(dir / "sw/dlca_n80_phi0.01_step1"),
            whole_manifest_without_time(dir / "one"));
  const Result again = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", dir / "sw"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Four rows of two seeds each give the 8 aggregates, whether the seeds were written as 1-2 or
  // "1,2".
  EXPECT_TRUE(has(again.err, "(0 built, 8 already there)")) << again.err;
  // Rows refused by name, at their line.
  struct Bad {
    std::string text, message;
  };
  const Bad bad[] = {
      {"npart,mode,seeds,step\n50,bcca,1,1\n", "step '1': the bcca model does not read it"},
      {"npart,kf,df,mode,seeds,sticking\n50,4.5,1.8,cca,1,0.5\n", "sticking '0.5': the cca mode does not read it"},
      {"npart,kf,df,mode,seeds\n50,4.5,,dla,1\n", "kf '4.5': the dla model takes no law"},
      {"npart,mode,seeds,step\n50,dla,1,3\n", "--step 3: the step length must lie in (0, 2]"},
      {"npart,mode,seeds,box_side,volume_fraction\n50,dlca,1,40,0.01\n",
       "box_side with volume_fraction"},
      {"npart,mode,seeds,clusters\n50,dlca,1,1.5\n", "clusters '1.5' is not a whole number"},
      {"npart,mode,seeds\n50,cca,1\n", "no column 'kf' in the header"},
  };
  // These go straight to the parser, without starting the tool, which gives access to the line
  // number kept in the error.
  for (const Bad& b : bad) {
    std::vector<ensemble::SweepRow> rows;
    ensemble::FileError err;
    EXPECT_FALSE(ensemble::parse_sweep(b.text, "grid.csv", rows, err)) << b.text;
    EXPECT_TRUE(has(err.message, b.message)) << err.message;
    EXPECT_EQ(err.line, b.message.starts_with("no column") ? 1 : 2) << err.message;
  }
}

TEST(GrowthModels, EveryCommandReadsTheirFiles) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(aggtool({"batch", "--mode", "dlca", "--npart", "200", "--seeds", "1-2", "--out", out})
                .status,
            0);
  const std::string file = out + "/dlca_n200_phi0.001_step1_2.dat";
  const Result rep = aggtool({"report", "--json", file});
  ASSERT_EQ(rep.status, 0) << rep.err;
  const json q = json::parse(rep.out);
  EXPECT_TRUE(q["law"].is_null());
  EXPECT_EQ(q["precision"], "refined");
  EXPECT_EQ(q["verdict"], "ok");
  // Joining 200 monomers into one piece takes at least 199 contacts. One piece with exactly 199
  // therefore means that no contact closes a loop.
  EXPECT_EQ(q["pieces"], 1);
  EXPECT_EQ(q["contact_pairs"], 199);  // a tree
  EXPECT_EQ(q["tolerances_from"], "derived");  // of the doubles its manifest names
  EXPECT_LT(q["tol"].get<double>(), 6e-6);
  const Result summary = aggtool({"report", "--manifest", out});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_TRUE(has(summary.out, "aggregates               2, passing 2")) << summary.out;
  struct Command {
    std::vector<std::string> args;
    std::string output;
  };
  // The order matters beyond this loop: the e.xyz exported here is read back at the end of the
  // test. An empty output marks a command that is run without -o.
  const std::vector<Command> commands = {
      {{"render", file, "-o", dir / "r.png"}, dir / "r.png"},
      {{"plot", out + "/dlca_n200_phi0.001_step1_1.dat", file, "-o", dir / "p.pdf"}, dir / "p.pdf"},
      {{"view", file, "-o", dir / "v.html"}, dir / "v.html"},
      {{"export", file, "--to", "xyz", "-o", dir / "e.xyz"}, dir / "e.xyz"},
      {{"export", "--from", out, "--to", "csv", "-o", dir / "csv"},
       dir / "csv/dlca_n200_phi0.001_step1_2.csv"},
      {{"analyze", file, "--what", "sq,projection", "--json"}, ""},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.args.front());
    const Result r = aggtool(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::error_code ec;
    if (!c.output.empty()) {
      EXPECT_GT(fs::file_size(c.output, ec), 0u) << c.output;
    }
  }
  const json a = json::parse(aggtool({"analyze", file, "--what", "sq", "--json"}).out);
  EXPECT_EQ(a["n"], 200) << a.dump().substr(0, 300);
  // A solver's input names the model's parameters, and no law.
  const Result mstm = aggtool({"export", file, "--to", "mstm4", "--monomer-radius", "15nm",
                               "--wavelength", "532nm", "--index", "1.6,0.6", "-o", dir / "m"});
  ASSERT_EQ(mstm.status, 0) << mstm.err;
  // The newline at the end is part of the check: nothing, such as a kf or df, may follow max_moves
  // on the settings line.
  EXPECT_TRUE(has(read_file(dir / "m.inp"), "! settings: npart=200 mode=dlca precision=refined "
                                            "seed=2 step=1 volume_fraction=0.001 clusters=1 "
                                            "max_moves=0\n"))
      << read_file(dir / "m.inp").substr(0, 300);
  // The export read back holds the same aggregate.
  const json back = json::parse(aggtool({"report", "--json", dir / "e.xyz"}).out);
  // Compared exactly, not within a tolerance, so the xyz file must keep enough digits to give the
  // same Rg.
  EXPECT_EQ(back["rg"], q["rg"]);
}

TEST(GrowthModels, Hdf5HoldsTheirDoublesAndParameters) {
  const char* python = "/usr/bin/python3";
  if (::access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
  Scratch dir;
  const Result r = aggtool({"batch", "--mode", "rlca", "--npart", "90", "--sticking", "0.3",
                            "--seeds", "2,5", "--out", dir / "b", "--hdf5", dir / "b.h5"});
  // This has to come before the status check, so that a tool built without HDF5 skips the test
  // while any other failure still fails it.
  if (r.status == 1 && has(r.err, "built without HDF5"))
    GTEST_SKIP() << "aggtool built without HDF5";
  ASSERT_EQ(r.status, 0) << r.err;
  // The script cuts each coordinate line into three fields of 14 characters after the first 4 and
  // wants the stored doubles to equal them exactly. Values that do not apply, such as kf or
  // box_side here, are stored as NaN, which equals nothing, not even itself, hence isnan. The last
  // assertion fixes the order of the eight growth columns.
  write_file(dir / "check.py", R"(
import sys, json, math, h5py, numpy as np
h5, folder = sys.argv[1], sys.argv[2]
rows = [json.loads(l) for l in open(folder + '/manifest.jsonl')]
with h5py.File(h5, 'r') as f:
    assert f.attrs['options'] == ('npart=90 mode=rlca step=1 volume_fraction=0.001 sticking=0.3 '
                                  'clusters=1 max_moves=0 seeds=2,5 until_ok=0 tol=derived'), f.attrs['options']
    for row in rows:
        d = f['aggregates'][str(row['seed'])]
        assert d.shape == (90, 3) and d.dtype == np.float64, (d.shape, d.dtype)
        text = open(folder + '/' + row['file']).read().splitlines()
        want = np.array([[float(l[4:18]), float(l[18:32]), float(l[32:46])] for l in text])
        assert np.array_equal(d[...], want)
        assert d.attrs['sticking'] == 0.3 and d.attrs['volume_fraction'] == 0.001
        assert d.attrs['moves'] == row['moves'] and d.attrs['clusters'] == 1
        assert math.isnan(d.attrs['kf']) and math.isnan(d.attrs['box_side'])
    names = list(f['manifest'].dtype.names)
    at = names.index('step')
    assert names[at:at + 8] == ['step', 'volume_fraction', 'box_side',
        'sticking', 'clusters', 'max_moves', 'moves', 'misses']
print('ok')
)");
  Launch s;
  // The order is that of the script's sys.argv: first the HDF5 file, then the batch folder. The
  // interpreter is passed separately to run.
  s.args = {dir / "check.py", dir / "b.h5", dir / "b"};
  const Result py = run(python, s);
  EXPECT_EQ(py.status, 0) << py.out << py.err;
  // Printed by the script's last line, so it shows that the assertions were passed and the end was
  // reached.
  EXPECT_EQ(py.out, "ok\n");
}

}  // namespace
