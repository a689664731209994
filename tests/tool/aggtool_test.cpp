// Whole runs of aggtool batch and aggtool report: the files of a batch are
// the console program's bytes, the manifest holds what a report of each
// file says, and a batch that is killed, stopped, refused or short of disk
// leaves a folder that the same command completes; and the help of every
// subcommand.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "aggregate/aggregate.h"
#include "analysis/tolerance.h"
#include "ensemble/coordinate_file.h"
#include "manifest_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tool_test;

// The folder agrees with its manifest: the same rows in both manifest
// files, a coordinate file for every row and no other file, no temporary.
void expect_consistent(const std::string& dir) {
  const Manifest m = load(dir);
  // An assertion, since the loop below uses one index for both row lists. It leaves only this
  // helper, so the calling test goes on after a mismatch, which still counts as a failure.
  ASSERT_EQ(m.rows.size(), m.json_rows.size());
  std::set<std::string> expected = {"manifest.csv", "manifest.jsonl"};
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    // Rows are paired by position, so both manifest files must list the seeds in the same order,
    // not merely hold the same set. The CSV cell is text and the JSON value a number, hence the
    // conversion.
    EXPECT_EQ(m.rows[k].at("seed"), std::to_string(m.json_rows[k]["seed"].get<int>()));
    expected.insert(m.rows[k].at("file"));
  }
  // Equality of the two sets works in both directions: a row whose file is missing and a file
  // without a row both fail here.
  EXPECT_EQ(files_in(dir), expected);
}

// Counts occurrences by searching again from one character after each match. Overlapping matches
// would therefore count separately ("aa" in "aaa" gives 2), which cannot happen with the two
// messages counted in this test file.
std::int64_t count_of(const std::string& text, const std::string& what) {
  std::int64_t n = 0;
  for (std::size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
  return n;
}

// Runs one batch of three seeds for each case, then the console program once for each seed with
// the same settings, and compares the coordinate files byte for byte. The console's messages also
// serve as the reference for two manifest columns.
TEST(Batch, FilesAreTheConsoleProgramsBytes) {
  struct Case {
    std::vector<std::string> args;  // settings
    std::string values;             // the same, as input_.dat writes them (seed appended)
    std::string name;               // file name before _<seed>.dat
  };
  // The names show the rules for a file: the mode comes first, _s appears only where nsamp differs
  // from npart, and a chain carries no kf or df. The chain case gives no law on the command line,
  // but the console's input line still needs values in those places.
  const Case cases[] = {
      {{"--npart", "300", "--kf", "4.5", "--df", "1.8"}, "300 300 4.5 1.8 0", "cca_n300_kf4.5_df1.8"},
      {{"--npart", "400", "--kf", "4.5", "--df", "1.8", "--mode", "pca"}, "400 400 4.5 1.8 1", "pca_n400_kf4.5_df1.8"},
      {{"--npart", "60", "--mode", "-1"}, "60 60 4.5 1.8 -1", "chain_n60"},
      {{"--npart", "100", "--nsamp", "150", "--kf", "1.3", "--df", "1.8", "--mode", "0"},
       "100 150 1.3 1.8 0", "cca_n100_s150_kf1.3_df1.8"},
      {{"--npart", "200", "--kf", "20", "--df", "2.5", "--mode", "1"}, "200 200 20 2.5 1", "pca_n200_kf20_df2.5"},
      {{"--npart", "150", "--kf", "8", "--df", "2.5"}, "150 150 8 2.5 0", "cca_n150_kf8_df2.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because all of them write to "b" and a batch refuses a folder
    // made with other options.
    Scratch dir;
    auto args = c.args;
    // The subcommand goes in front of its options. The case is constant, so this works on a copy.
    args.insert(args.begin(), "batch");
    for (const char* a : {"--seeds", "3,1,17", "--out"}) args.push_back(a);
    args.push_back(dir / "b");
    const Result r = aggtool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Manifest m = load(dir / "b");
    // Rows follow the order in which the seeds were given, not their numerical order.
    EXPECT_EQ(seeds_of(m), (std::vector<std::string>{"3", "1", "17"}));
    for (const auto& row : m.rows) {
      const std::string seed = row.at("seed");
      EXPECT_EQ(row.at("file"), c.name + "_" + seed + ".dat");
      // The seed completes the input line: the first case with seed 3 becomes "300 300 4.5 1.8 0
      // 3".
      const ConsoleRun console = console_run(c.values + " " + seed);
      EXPECT_EQ(read_file(dir / ("b/" + row.at("file"))), console.file) << "seed " << seed;
      EXPECT_EQ(row.at("merges_not_combined"),
                std::to_string(count_of(console.console, " clusters were not combined")));
      // The manifest must count the misfits the console program announced, one for each message in
      // its output.
      EXPECT_EQ(row.at("misfits"), std::to_string(count_of(console.console, "does not fit.")));
    }
    expect_consistent(dir / "b");
  }
}

// Checks one set of numbers along three paths: the JSON of a report on each file, the quality
// object in manifest.jsonl and the cells of manifest.csv. The ensemble summary is then checked
// against the CSV rows.
TEST(Batch, ManifestHoldsWhatAReportOfEachFileSays) {
  Scratch dir;
  const std::string out = dir / "b";
  const Result r = aggtool({"batch", "--npart", "250", "--kf", "4.5", "--df", "1.8", "--seeds",
                            "1-4", "--out", out, "--tol", "0.002"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Manifest m = load(out);
  // The three comment lines are indexed below, so their number has to be certain first.
  ASSERT_EQ(m.comments.size(), 3u);
  EXPECT_EQ(m.comments[0], "# aggtool batch manifest, format 2");
  EXPECT_EQ(m.comments[1],
            "# options: npart=250 nsamp=250 kf=4.5 df=1.8 mode=cca seeds=1-4 until_ok=0 tol=0.002");
  // Plain names in the header, every one with its unit in the comment line.
  ASSERT_EQ(m.comments[2].rfind("# units: seed [-], file [-], npart [monomers]", 0), 0u);
  for (const std::string& h : m.header) {
    EXPECT_EQ(h.find_first_of(" []"), std::string::npos) << h;
    // The blank in front and the bracket behind make this a match of the whole name. Without them
    // the unit of rg_solid would pass for that of rg.
    EXPECT_NE(m.comments[2].find(" " + h + " ["), std::string::npos) << h;
  }
  ASSERT_EQ(m.rows.size(), 4u);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const std::string file = out + "/" + m.rows[k].at("file");
    // The report takes the law and the tolerance from the manifest.
    const Result rep = aggtool({"report", "--json", file});
    ASSERT_EQ(rep.status, 0) << rep.err;
    json j = json::parse(rep.out);
    EXPECT_EQ(j["law"]["kf"], 4.5);
    EXPECT_EQ(j["law"]["from"], "manifest");
    EXPECT_EQ(j["precision"], "reference");
    EXPECT_EQ(j["tolerances_from"], "manifest");
    // These four entries are in the report but not in the manifest's quality object. They are
    // checked first and then removed, so that everything left can be compared as a whole, and a
    // key present on one side only also fails.
    j.erase("file");
    j.erase("law");
    j.erase("precision");
    j.erase("tolerances_from");
    EXPECT_EQ(j, m.json_rows[k]["quality"]);
    // CSV cells are the same numbers.
    const auto& row = m.rows[k];
    // Exact equality is meant: the CSV has to carry enough digits for the text to read back as the
    // same double the JSON holds.
    EXPECT_EQ(std::stod(row.at("rg")), j["rg"].get<double>());
    EXPECT_EQ(std::stod(row.at("df_fit")), j["fractal"]["df"].get<double>());
    // One --tol on the command line sets all three tolerances, so each column shows the given
    // 0.002.
    for (const char* t : {"tol", "tol_coordination", "tol_loose"}) EXPECT_EQ(std::stod(row.at(t)), 0.002) << t;
    EXPECT_EQ(j["tolerances"], (json{{"connect", 0.002}, {"coordination", 0.002}, {"loose", 0.002}}));
    for (const char* key : {"kappa2", "a13", "a12", "a23", "rg_solid", "plateau_drift"})
      EXPECT_EQ(std::stod(row.at(key)), j["morphology"][key].get<double>()) << key;
    EXPECT_EQ(std::stod(row.at("join_tolerance")), j["join_tolerance"].get<double>());
    // dump() gives the JSON text of the number, so an integer is compared with its cell as text,
    // without a conversion.
    EXPECT_EQ(row.at("loose_pieces"), j["loose_pieces"].dump());
    EXPECT_EQ(row.at("plateau_points"), j["morphology"]["plateau_points"].dump());
    EXPECT_EQ(row.at("verdict"), j["verdict"]);
    EXPECT_EQ(row.at("findings"), "");
    EXPECT_EQ(j["findings"], json::array());
    EXPECT_FALSE(j["verdict_meaning"].get<std::string>().empty());
  }
  // The ensemble summary counts them.
  const Result sum = aggtool({"report", "--manifest", out, "--json"});
  ASSERT_EQ(sum.status, 0) << sum.err;
  const json s = json::parse(sum.out);
  EXPECT_EQ(s["aggregates"], 4);
  EXPECT_EQ(s["passing"], 4);
  double mean = 0;
  // Each term is divided by 4 before it is added, which may round differently from a sum divided
  // once. That is why the comparison below allows 1e-15 instead of asking for equality.
  for (const auto& row : m.rows) mean += std::stod(row.at("rg_over_law")) / 4;
  EXPECT_NEAR(s["rg_over_law"]["all"]["mean"].get<double>(), mean, 1e-15);
}

TEST(Batch, RefinedPrecisionNamedInFilesManifestAndReport) {
  // Files of the library's refined builds, named, listed and reported as
  // such, and judged with the tolerances of their doubles: every contact
  // within their connect tolerance of 5.5e-6 (the reference builds of the
  // same settings are not). Particle-cluster aggregates of kf 1.3 at Df 1.8
  // are needles: elongated, whatever their precision.
  Scratch dir;
  const std::string out = dir / "r";
  const Result r = aggtool({"batch", "--npart", "3000", "--kf", "1.3", "--df", "1.8", "--mode",
                            "pca", "--seeds", "5,2", "--precision", "refined", "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const Manifest m = load(out);
  ASSERT_EQ(m.comments.size(), 3u);
  // The options line ends with the precision here, while the reference batch of the previous test
  // has no such entry. A change to this line matters beyond the text, since a batch compares its
  // options with those of the folder it finds.
  EXPECT_EQ(m.comments[1], "# options: npart=3000 nsamp=3000 kf=1.3 df=1.8 mode=pca seeds=5,2 "
                           "until_ok=0 tol=derived precision=refined");
  ASSERT_EQ(m.rows.size(), 2u);
  for (std::size_t k = 0; k < m.rows.size(); ++k) {
    const auto& row = m.rows[k];
    SCOPED_TRACE(row.at("file"));
    // The precision is part of the file name, in front of the seed, so files of the two precisions
    // with the same settings and seed have different names.
    EXPECT_EQ(row.at("file"), "pca_n3000_kf1.3_df1.8_refined_" + row.at("seed") + ".dat");
    EXPECT_EQ(row.at("precision"), "refined");
    EXPECT_EQ(m.json_rows[k]["precision"], "refined");
    EXPECT_EQ(row.at("verdict"), "elongated");
    EXPECT_EQ(row.at("pieces"), "1");
    EXPECT_EQ(row.at("overlapping_pairs"), "0");
    EXPECT_LT(std::stod(row.at("tol")), 6e-6);
    EXPECT_LE(std::stod(row.at("max_contact_error")), std::stod(row.at("tol")));
    // The same aggregate is built in this process through the library, and its text must equal the
    // file byte for byte. The seed comes from the row, so each row is checked against its own
    // build.
    aggregate::Settings s;
    s.npart = 3000;
    s.kf = 1.3f;
    s.df = 1.8f;
    s.mode = aggregate::Mode::particle_cluster;
    s.seed = std::stoi(row.at("seed"));
    s.precision = aggregate::Precision::refined;
    EXPECT_EQ(read_file(out + "/" + row.at("file")),
              aggregate::coordinate_text(aggregate::build_double(s).points));
    const Result rep = aggtool({"report", "--json", out + "/" + row.at("file")});
    ASSERT_EQ(rep.status, 0) << rep.err;
    EXPECT_EQ(json::parse(rep.out)["precision"], "refined");
    const Result text = aggtool({"report", out + "/" + row.at("file")});
    EXPECT_NE(text.out.find("precision               refined (from the manifest)"),
              std::string::npos)
        << text.out;
  }
  // A reference batch of the same settings, judged at that tolerance,
  // overlaps: the reference sticking lets a monomer come 2.5e-4 closer than
  // contact, which its own tolerances allow for.
  const Result ref = aggtool({"batch", "--npart", "3000", "--kf", "1.3", "--df", "1.8", "--mode",
                              "pca", "--seeds", "5", "--tol", "5.5e-6", "--out", dir / "f"});
  // The status is 0 although the verdict is overlap: without --until-ok a verdict does not make a
  // batch fail.
  ASSERT_EQ(ref.status, 0) << ref.err;
  EXPECT_EQ(load(dir / "f").rows.at(0).at("verdict"), "overlap");
  EXPECT_EQ(load(dir / "f").rows.at(0).at("precision"), "reference");
  // Only the two names.
  const Result bad = aggtool({"batch", "--npart", "30", "--kf", "1.3", "--df", "1.8", "--seeds",
                              "1", "--precision", "double", "--out", dir / "x"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--precision double"), std::string::npos) << bad.err;
}

// Builds the same twelve seeds five times, each in a folder named after its jobs and threads, such
// as 3x1, and compares every folder with 1x1. Where the machine has fewer free cores than a run
// asks for, the tool cuts the numbers, and the results must still agree.
TEST(Batch, ResultsDoNotDependOnJobsNorThreads) {
  Scratch dir;
  // Jobs and threads of each aggregate; the first is the reference.
  const std::pair<std::string, std::string> runs[] = {
      {"1", "1"}, {"3", "1"}, {"8", "1"}, {"1", "4"}, {"2", "3"}};
  for (const auto& [jobs, threads] : runs) {
    const Result r = aggtool({"batch", "--npart", "300", "--kf", "8", "--df", "2.5", "--seeds",
                              "1-12", "--jobs", jobs, "--threads", threads, "--out",
                              dir / (jobs + "x" + threads)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const fs::path one = dir / "1x1";
  for (const auto& [jobs, threads] : runs) {
    const fs::path d = dir / (jobs + "x" + threads);
    EXPECT_EQ(all_bytes(d), all_bytes(one)) << d;
    // The rows are compared apart from their time, since two runs need not take equally long.
    EXPECT_EQ(rows_without_time(load(d)), rows_without_time(load(one))) << d;
  }
}

// Jobs times threads beyond the cores free to the process (at most the
// CPUs it may run on) are cut, with a message that says to what; the
// aggregates are those of one job on one thread.
TEST(Batch, JobsTimesThreadsAreCutToTheFreeCores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  // The CPUs this process may run on, which can be fewer than the machine has. The started tool
  // inherits the same mask, so this is an upper bound for the cores it can find free.
  const int cpus = CPU_COUNT(&set);
  Scratch dir;
  const Result cut = aggtool({"batch", "--npart", "200", "--kf", "4.5", "--df", "1.8", "--seeds",
                              "1-2", "--jobs", "2", "--threads", std::to_string(cpus), "--out",
                              dir / "cut"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  // Two jobs of cpus threads each ask for twice what the mask allows, so the cut happens on every
  // machine: with 4 CPUs the message speaks of 8 threads. The text stops before the number of free
  // cores, which depends on the load.
  const std::string asked = "--jobs 2 with --threads " + std::to_string(cpus) + " asks for " +
                            std::to_string(2 * cpus) + " threads and ";
  EXPECT_NE(cut.err.find(asked), std::string::npos) << cut.err;
  // Takes the actual numbers out of the message. The match refers to the characters of cut.err, so
  // that string must stay alive and unchanged while the groups are read.
  const std::smatch m = [&] {
    std::smatch found;
    std::regex_search(cut.err, found, std::regex("(\\d+) cores? (is|are) free to this process: "
                                                 "building (\\d+) at once, (\\d+) threads? each"));
    return found;
  }();
  ASSERT_FALSE(m.empty()) << cut.err;
  // Group 2 is the choice between "is" and "are", so the numbers are in groups 1, 3 and 4.
  const int cores = std::stoi(m[1]), jobs = std::stoi(m[3]), threads = std::stoi(m[4]);
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, cpus);
  // The product counts, not either number alone: with 3 free cores, 2 jobs of 1 thread pass and 2
  // jobs of 2 threads do not.
  EXPECT_LE(jobs * threads, cores);
  EXPECT_GE(jobs, 1);
  EXPECT_GE(threads, 1);
  const Result one = aggtool({"batch", "--npart", "200", "--kf", "4.5", "--df", "1.8", "--seeds",
                              "1-2", "--jobs", "1", "--out", dir / "one"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err.find("asks for"), std::string::npos) << one.err;
  EXPECT_EQ(all_bytes(dir / "cut"), all_bytes(dir / "one"));
}

TEST(Batch, UntilOkKeepsEveryRejectedSeed) {
  // kf 8, Df 2.5, 200 monomers: seeds 10, 11, 13 and 15 leave overlapping
  // monomers; the third passing seed is 16.
  Scratch dir;
  // With six jobs, seeds after the sixteenth may be under way when the third passing one is found.
  // The rows must still end at seed 16, exactly as with one job.
  for (const char* jobs : {"1", "6"}) {
    const Result r = aggtool({"batch", "--npart", "200", "--kf", "8", "--df", "2.5", "--seeds",
                              "10-40", "--until-ok", "3", "--jobs", jobs, "--out", dir / jobs});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: kf 8 with Df 2.5 is a compact law"), std::string::npos) << r.err;
    const Manifest m = load(dir / jobs);
    std::vector<std::string> verdicts;
    for (const auto& row : m.rows) verdicts.push_back(row.at("seed") + " " + row.at("verdict"));
    EXPECT_EQ(verdicts, (std::vector<std::string>{"10 overlap", "11 overlap", "12 ok", "13 overlap",
                                                  "14 ok", "15 overlap", "16 ok"}));
    // Rejected aggregates keep their files as well as their rows, or the folder would not agree
    // with its manifest.
    expect_consistent(dir / jobs);
  }
  // Not enough seeds: status 3, and the rows of all seeds tried.
  const Result short_list = aggtool({"batch", "--npart", "200", "--kf", "8", "--df", "2.5",
                                     "--seeds", "10-13", "--until-ok", "3", "--out", dir / "short"});
  // Of the seeds 10 to 13 only 12 passes, so the list runs out with one of the three wanted. That
  // has a status of its own, apart from 1 for refused settings and 2 for failed writes.
  EXPECT_EQ(short_list.status, 3) << short_list.err;
  EXPECT_EQ(load(dir / "short").rows.size(), 4u);
}

// Interrupts a batch of 40 seeds in three ways, resumes it with the same command and compares the
// outcome with a batch that ran through. Afterwards the finished folder is damaged in three
// places, to see that just those aggregates are built again.
TEST(Batch, ResumesAfterKillAndStopsCleanlyOnSignals) {
  Scratch dir;
  const std::vector<std::string> args = {"batch", "--npart", "2000", "--kf", "4.5", "--df", "1.8",
                                         "--seeds", "1-40", "--jobs", "4", "--out", dir / "b"};
  // The uninterrupted batch, for comparison.
  auto whole_args = args;
  whole_args.back() = dir / "whole";
  ASSERT_EQ(aggtool(whole_args).status, 0);

  struct Stop {
    int signal;
    int status;  // of the stopped run (-1: killed)
  };
  // A signal the tool handles gives 128 plus its number as the status: 130 for SIGINT (2) and 143
  // for SIGTERM (15). SIGKILL cannot be handled, so that run has no exit status of its own.
  for (const Stop s : {Stop{SIGKILL, -1}, Stop{SIGINT, 130}, Stop{SIGTERM, 143}}) {
    SCOPED_TRACE(s.signal);
    // The previous round left a complete folder under this name. Without the removal the next
    // batch would find all 40 aggregates there and never reach its eighth write.
    fs::remove_all(dir / "b");
    // The signal comes right after the eighth row, whatever the load.
    Launch launch;
    launch.args = args;
    launch.stop_at_write = "manifest.jsonl:8";
    launch.signal_at_stop = s.signal;
    const Result stopped = aggtool(launch);
    // If the run ended without reaching the chosen write, no signal was sent at that point and the
    // checks below would say nothing about an interruption.
    ASSERT_TRUE(stopped.stopped_at_write);
    EXPECT_EQ(stopped.status, s.status) << stopped.err;
    // A killed run gets no check of consistency, since it had no chance to finish what it was
    // doing. It only has to leave a folder that can be resumed.
    if (s.signal == SIGKILL) {
      EXPECT_EQ(stopped.signal, SIGKILL);
    } else {
      // Stopped after the aggregates in progress: the folder is consistent.
      expect_consistent(dir / "b");
      EXPECT_NE(stopped.err.find("the same command resumes"), std::string::npos) << stopped.err;
    }
    const std::size_t before = load(dir / "b").rows.size();
    // Killed: the eight rows; stopped: those and the aggregates that were
    // in progress or waiting for their turn in the seed list.
    if (s.signal == SIGKILL) {
      // The stop is set on manifest.jsonl, while this counts the rows of the CSV. Both files must
      // therefore hold the eighth row by the time of the kill.
      EXPECT_EQ(before, 8u);
    }
    EXPECT_GE(before, 8u);
    // At least one aggregate must still be missing, or the resume below would have nothing to
    // build.
    EXPECT_LT(before, 40u);
    // What a run killed while it wrote leaves where the system makes no
    // files without a name: hidden temporaries of the batch's files. The
    // resume removes those and nothing else.
    const std::string leftover = dir / "b/.cca_n2000_kf4.5_df1.8_39.dat.q7x0ab";
    const std::string manifest_leftover = dir / "b/.manifest.csv.zz9zz9";
    // This name also starts with a dot and ends in six characters, but the part between is no file
    // of the batch. Clean-up that went by the dot or the ending alone would delete it.
    const std::string not_ours = dir / "b/.notes.backup";
    for (const std::string& f : {leftover, manifest_leftover, not_ours}) write_file(f, "x");
    const Result resumed = aggtool(args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.err.find(std::to_string(before) + " already there"), std::string::npos)
        << resumed.err;
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_FALSE(fs::exists(manifest_leftover));
    EXPECT_TRUE(fs::exists(not_ours));
    // Removed before the folder is compared with its manifest, which knows nothing of this file.
    fs::remove(not_ours);
    expect_consistent(dir / "b");
    EXPECT_EQ(all_bytes(dir / "b"), all_bytes(dir / "whole"));
    EXPECT_EQ(rows_without_time(load(dir / "b")), rows_without_time(load(dir / "whole")));
  }

  // A file that went missing, one cut short (as a crash of the machine
  // may leave it) and a row that went missing are built again, and only
  // those.
  fs::remove(dir / "b/cca_n2000_kf4.5_df1.8_7.dat");
  // A record takes 62 bytes with its line end, so the cut leaves 1000 whole records of 2000. Every
  // remaining line is well formed, and only the length shows that the file is incomplete.
  fs::resize_file(dir / "b/cca_n2000_kf4.5_df1.8_9.dat", 62 * 1000);
  {
    const std::string csv = read_file(dir / "b/manifest.csv");
    // The seed is the first cell of a row. The line break in front keeps the search from matching
    // a 12 inside another cell or at the end of a longer number.
    const std::size_t row = csv.find("\n12,");
    ASSERT_NE(row, std::string::npos);
    // The first piece keeps the line break before the row and the second begins after the row's
    // own, so exactly one line disappears and the neighbouring rows stay whole. Seed 12 now has
    // its file but no CSV row.
    write_file(dir / "b/manifest.csv", csv.substr(0, row + 1) + csv.substr(csv.find('\n', row + 1) + 1));
  }
  const Result again = aggtool(args);
  ASSERT_EQ(again.status, 0) << again.err;
  // Seeds 7, 9 and 12 are built again, one for each kind of damage, and the other 37 of 40 are
  // kept.
  EXPECT_NE(again.err.find("(3 built, 37 already there)"), std::string::npos) << again.err;
  EXPECT_EQ(rows_without_time(load(dir / "b")), rows_without_time(load(dir / "whole")));
}

// Every case must fail with status 1 and a message that names the setting, before the output
// folder is made. That order matters: a refused command must not leave an empty folder or a
// manifest behind.
TEST(Batch, RefusesBadSettingsBeforeBuildingAnything) {
  // The arguments leave out the subcommand and --out, which the loop adds. The message is a
  // fragment to be found anywhere in the error output.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case is wrong in one respect, so its message can only come from that setting. With 64
  // jobs of 64 threads both numbers lie within 1 to 1024, yet their product of 4096 is refused,
  // whereas the smaller excess in the test of free cores is merely cut. The case with --check
  // shows that the limits hold there too.
  const Case cases[] = {
      {{"--npart", "80001", "--kf", "4.5", "--df", "1.8", "--seeds", "1"}, "--npart 80001"},
      {{"--npart", "0", "--kf", "4.5", "--df", "1.8", "--seeds", "1"}, "--npart 0"},
      {{"--npart", "100", "--nsamp", "50", "--kf", "4.5", "--df", "1.8", "--seeds", "1"}, "--nsamp 50"},
      {{"--npart", "100", "--kf", "4.5", "--df", "3.5", "--seeds", "1"}, "--df 3.5"},
      {{"--npart", "100", "--kf", "4.5", "--df", "0.9", "--seeds", "1"}, "--df 0.9"},
      {{"--npart", "100", "--kf", "0", "--df", "1.8", "--seeds", "1"}, "--kf 0"},
      {{"--npart", "100", "--kf", "-2", "--df", "1.8", "--seeds", "1"}, "--kf -2"},
      {{"--npart", "100", "--kf", "nan", "--df", "1.8", "--seeds", "1"}, "--kf nan"},
      {{"--npart", "100", "--df", "1.8", "--seeds", "1"}, "--kf and --df are needed"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--mode", "dlx", "--seeds", "1"}, "--mode dlx"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "5-1"}, "runs backwards"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1-5,3"}, "seed 3 is given twice"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1,x"}, "'x' is not a seed"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8"}, "--seeds is needed"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--jobs", "0"}, "--jobs 0"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--threads", "0"},
       "--threads 0"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--jobs", "100000"},
       "--jobs 100000: 1 to 1024"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--threads", "100000"},
       "--threads 100000: 1 to 1024"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--jobs", "64",
        "--threads", "64"},
       "--jobs 64 with --threads 64 asks for 4096 threads"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--threads", "100000",
        "--check"},
       "--threads 100000"},
      {{"--npart", "abc", "--kf", "4.5", "--df", "1.8", "--seeds", "1"}, "--npart"},
      {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--tol", "2"}, "--tol 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Scratch dir;
    auto args = c.args;
    args.insert(args.begin(), "batch");
    args.push_back("--out");
    args.push_back(dir / "b");
    const Result r = aggtool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "b")) << "nothing is written";
  }
}

TEST(Batch, DerivedTolerancesFollowTheCoordinatesOfEachAggregate) {
  // A large particle-cluster aggregate of the reference precision: its
  // tolerances are those of its own largest coordinate (tolerance.h), its
  // contacts hold at them and its shape is judged; one tolerance given by
  // hand is every tolerance of the record.
  Scratch dir;
  const Result r = aggtool({"batch", "--npart", "12000", "--kf", "4.5", "--df", "1.8", "--mode",
                            "pca", "--seeds", "1", "--out", dir / "a"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Manifest m = load(dir / "a");
  EXPECT_NE(m.comments[1].find(" tol=derived"), std::string::npos) << m.comments[1];
  const auto& row = m.rows.at(0);
  std::vector<analysis::Vec3> centres;
  ensemble::FileError err;
  // The centres are read back from the written file, so the tolerances below come from the same
  // rounded coordinates a later reader sees.
  ASSERT_TRUE(ensemble::read_coordinates(dir / ("a/" + row.at("file")), centres, err));
  const analysis::ContactTolerances t = analysis::derived_tolerances(centres, analysis::Arithmetic::float32);
  // The expected values are computed here by the library's own function for float coordinates.
  // Exact equality also shows that the CSV cells lose no digits.
  EXPECT_EQ(std::stod(row.at("tol")), t.connect);
  EXPECT_EQ(std::stod(row.at("tol_coordination")), t.coordination);
  EXPECT_EQ(std::stod(row.at("tol_loose")), t.loose);
  // The three tolerances are strictly ordered: coordination, then connect, then loose. Derived
  // ones differ, unlike those given by hand, which are all the same number.
  EXPECT_LT(t.coordination, t.connect);
  EXPECT_LT(t.connect, t.loose);
  EXPECT_EQ(row.at("pieces"), "1");
  EXPECT_LE(std::stod(row.at("join_tolerance")), t.connect);
  EXPECT_EQ(row.at("verdict"), "elongated");
  // The line is checked in two pieces because the tolerance printed between them depends on the
  // coordinates.
  EXPECT_NE(r.err.find("1 elongated (reference precision; connect tolerance "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(", derived from rounding); 1 of 1 present"), std::string::npos) << r.err;
  const Result narrow = aggtool({"batch", "--npart", "12000", "--kf", "4.5", "--df", "1.8", "--mode",
                                 "pca", "--seeds", "1", "--tol", "0.001", "--out", dir / "b"});
  ASSERT_EQ(narrow.status, 0) << narrow.err;
  const Manifest n = load(dir / "b");
  EXPECT_NE(n.comments[1].find(" tol=0.001"), std::string::npos);
  // At 0.001 some contacts of this large aggregate no longer count, so it falls apart into pieces.
  // The verdict names one finding, while the findings cell lists both, separated by a semicolon.
  EXPECT_EQ(n.rows[0].at("verdict"), "disconnected");
  EXPECT_EQ(n.rows[0].at("tol_loose"), "0.001");
  EXPECT_EQ(n.rows[0].at("findings"), "disconnected;elongated");
  EXPECT_NE(narrow.err.find("(reference precision; tolerance 0.001, given)"), std::string::npos)
      << narrow.err;
}

TEST(Batch, OneBatchAtATimeInAFolder) {
  Scratch dir;
  const std::vector<std::string> args = {"batch", "--npart", "1500", "--kf", "4.5", "--df", "1.8",
                                         "--seeds", "1-40", "--jobs", "1", "--out", dir / "b"};
  // While the first batch runs, a second one in the same folder is refused
  // (the first stops after its first row meanwhile, so that it cannot end
  // before).
  Result second;
  Launch first;
  first.args = args;
  first.stop_at_write = "manifest.jsonl:1";
  // Runs the second batch to its end while the first is held after its first row. The first still
  // has 39 seeds to build, so it is certainly in the folder at that moment.
  first.while_paused = [&] { second = aggtool(args); };
  const Result r = aggtool(first);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(r.stopped_at_write);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("is in use by another batch"), std::string::npos) << second.err;
  expect_consistent(dir / "b");
  // The refused batch must not have disturbed the first, which goes on to all 40 rows.
  EXPECT_EQ(load(dir / "b").rows.size(), 40u);
}

// Makes a folder of three aggregates and then tries four commands on it that must be refused. All
// cases share the folder, so each also depends on the earlier ones having left it unchanged.
TEST(Batch, RefusesAFolderOfOtherContentsOrOneThatWouldLoseSeeds) {
  Scratch dir;
  const std::string out = dir / "b";
  ASSERT_EQ(aggtool({"batch", "--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3", "--out", out}).status, 0);
  const std::string before = read_file(out + "/manifest.csv");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Another npart, an added tolerance and another precision all change the options of the batch. A
  // shorter seed list is refused for a different reason, and its message names the aggregate that
  // would lose its place.
  for (const Case& c : std::vector<Case>{
           {{"--npart", "101", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3"}, "made with other options"},
           {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3", "--tol", "0.01"},
            "made with other options"},
           {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3", "--precision", "refined"},
            "made with other options"},
           {{"--npart", "100", "--kf", "4.5", "--df", "1.8", "--seeds", "1,2"},
            "holds the aggregate of seed 3 (N 100), which --npart 100 --seeds 1,2 leaves out"}}) {
    SCOPED_TRACE(c.message);
    auto args = c.args;
    args.insert(args.begin(), "batch");
    args.push_back("--out");
    args.push_back(out);
    const Result r = aggtool(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Compared byte for byte, so even a manifest rewritten with the same rows in another form
    // would fail.
    EXPECT_EQ(read_file(out + "/manifest.csv"), before);
  }
}

TEST(Batch, WriteFailuresSayWhyAndKeepWhatWasWritten) {
  Scratch dir;
  const std::vector<std::string> settings = {"batch", "--npart", "300", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "1-30", "--jobs", "2", "--out"};
  // A folder that cannot be written to (as an unprivileged user).
  fs::create_directories(dir.path / "locked");
  // Others may read and enter the folder but not create anything in it, while the owner can still
  // use it.
  fs::permissions(dir.path / "locked", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
  // The two targets fail at different steps: the first folder has to be created inside the locked
  // one, while the second exists already and fails when something is written into it.
  for (const std::string& target : {dir / "locked/b", dir / "locked"}) {
    Launch s;
    s.args = settings;
    s.args.push_back(target);
    s.unprivileged = true;
    const Result r = aggtool(s);
    // A failed write gives status 2, which tells it apart from the status 1 of refused settings.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  }
  // A disk that fills up midway (a file size limit stands in for it):
  // every file in the folder is complete and has its row.
  Launch s;
  s.args = settings;
  s.args.push_back(dir / "full");
  // The limit applies to each file by itself, so every coordinate file still fits (300 records of
  // 62 bytes). The manifest grows with each row, and it is what reaches the limit partway through
  // the 30 seeds.
  s.file_size_limit = 20000;  // a file of 300 monomers takes 18600 bytes
  const Result r = aggtool(s);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  expect_consistent(dir / "full");
  const Manifest m = load(dir / "full");
  // Some rows but not all: with none the comparison below would check nothing, and with 30 the
  // limit would never have been met.
  EXPECT_GT(m.rows.size(), 0u);
  EXPECT_LT(m.rows.size(), 30u);
  const Result whole = aggtool({"batch", "--npart", "300", "--kf", "4.5", "--df", "1.8", "--seeds",
                                "1-30", "--out", dir / "whole"});
  ASSERT_EQ(whole.status, 0);
  for (const auto& row : m.rows)
    EXPECT_EQ(read_file(dir / ("full/" + row.at("file"))), read_file(dir / ("whole/" + row.at("file"))));
  // With room again, the same command completes the batch.
  const Result resumed = aggtool([&] { auto a = settings; a.push_back(dir / "full"); return a; }());
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(rows_without_time(load(dir / "full")), rows_without_time(load(dir / "whole")));
}

// Runs the same batch twice, with the error output captured plainly and then on a terminal. A log
// should get one closing line and no carriage returns, while a terminal also sees the progress.
TEST(Batch, ProgressOnATerminalOnly) {
  Scratch dir;
  const std::vector<std::string> args = {"batch", "--npart", "500", "--kf", "4.5", "--df", "1.8",
                                         "--seeds", "1-60", "--jobs", "1", "--out"};
  Launch plain;
  plain.args = args;
  plain.args.push_back(dir / "a");
  const Result quiet = aggtool(plain);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(lines(quiet.err).size(), 1u) << quiet.err;
  EXPECT_EQ(quiet.err.rfind("aggtool batch: 60 aggregates in ", 0), 0u) << quiet.err;
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos);
  Launch tty = plain;
  // The last argument is the output folder. The second run needs a new one, or it would find all
  // 60 aggregates present and have no progress to show.
  tty.args.back() = dir / "b";
  tty.stderr_on_terminal = true;
  const Result shown = aggtool(tty);
  ASSERT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("/60"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("/s"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("aggtool batch: 60 aggregates in "), std::string::npos);
}

TEST(Batch, Hdf5FileReadByH5py) {
  const char* python = "/usr/bin/python3";
  // Without an executable Python at this path the file cannot be read back independently, so the
  // test is skipped instead of failed.
  if (::access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
  // Coordinates as floats, and as doubles for the refined precision.
  for (const std::string precision : {"reference", "refined"}) {
    SCOPED_TRACE(precision);
    Scratch dir;
    const Result r = aggtool({"batch", "--npart", "120", "--kf", "4.5", "--df", "1.8", "--seeds", "4,2,9",
                              "--precision", precision, "--out", dir / "b", "--hdf5", dir / "b.h5"});
    // Only this one refusal leads to a skip. Any other failure of the batch goes on to the
    // assertion below.
    if (r.status == 1 && r.err.find("built without HDF5") != std::string::npos)
      GTEST_SKIP() << "aggtool built without HDF5";
    ASSERT_EQ(r.status, 0) << r.err;
    // The script compares the HDF5 file with both the manifest and the text files. Characters 4 to
    // 46 of a record are three fields of 14, read as the same type as the dataset, so the arrays
    // must be equal without a tolerance. The groups are looked up by seed, while the manifest
    // table must keep the order given, 4, 2, 9.
    write_file(dir / "check.py", R"(
import sys, json, h5py, numpy as np
h5, folder = sys.argv[1], sys.argv[2]
real = np.float64 if sys.argv[3] == 'refined' else np.float32
rows = [json.loads(l) for l in open(folder + '/manifest.jsonl')]
with h5py.File(h5, 'r') as f:
    assert f.attrs['options'].startswith('npart=120 nsamp=120 kf=4.5'), f.attrs['options']
    assert sorted(f['aggregates'].keys()) == ['2', '4', '9'], list(f['aggregates'].keys())
    table = f['manifest'][...]
    assert [int(s) for s in table['seed']] == [4, 2, 9]
    for k, row in enumerate(rows):
        d = f['aggregates'][str(row['seed'])]
        assert d.shape == (120, 3) and d.dtype == real, (d.shape, d.dtype)
        text = open(folder + '/' + row['file']).read().splitlines()
        want = np.array([[float(l[4:18]), float(l[18:32]), float(l[32:46])] for l in text], dtype=real)
        assert np.array_equal(d[...], want)
        q = row['quality']
        assert d.attrs['rg'] == q['rg'] and d.attrs['pieces'] == q['pieces']
        assert d.attrs['verdict'] == q['verdict'] and d.attrs['file'] == row['file']
        assert table['rg'][k] == q['rg'] and table['file'][k].decode() == row['file']
print('ok')
)");
    Launch s;
    // After the script come the HDF5 file, the folder and the precision, in the order in which the
    // script reads its arguments.
    s.args = {dir / "check.py", dir / "b.h5", dir / "b", precision};
    const Result py = run(python, s);
    EXPECT_EQ(py.status, 0) << py.out << py.err;
    // The word is printed after the last check, so it shows that the script ran to its end.
    EXPECT_EQ(py.out, "ok\n");
  }
}

// Gives one report five files of which only the first is good. The faulty ones must each be named
// with their reason on the error output, the good one must still be reported in full, and the
// status must be 1.
TEST(Report, BadFilesNameFileAndLineAndGoodOnesAreStillReported) {
  Scratch dir;
  const ConsoleRun good = console_run("50 50 4.5 1.8 0 1");
  write_file(dir / "good.dat", good.file);
  write_file(dir / "cut.dat", good.file.substr(0, 62 * 10 + 30));
  std::string letters = good.file;
  // Offset 62 * 4 + 20 lies in the fifth record, at column 21, which is inside the y field of
  // columns 19 to 32. Three characters replace three, so the record keeps its length and only the
  // number is wrong.
  letters.replace(62 * 4 + 20, 3, "abc");
  write_file(dir / "letters.dat", letters);
  write_file(dir / "empty.dat", "");
  const Result r = aggtool({"report", dir / "good.dat", dir / "cut.dat", dir / "letters.dat",
                            dir / "empty.dat", dir / "missing.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(dir / "cut.dat" + ":11: record of 30 characters"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir / "letters.dat" + ":5: y (columns 19-32) is not a number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir / "empty.dat" + ": empty file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(dir / "missing.dat" + ": cannot open"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find(dir / "good.dat" + "\n  verdict                 ok\n  meaning "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  monomers                50\n"), std::string::npos) << r.out;
  // Options that are wrong.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"report", dir / "good.dat", "--kf", "4.5"},
           {"report", dir / "good.dat", "--kf", "4.5", "--df", "5"},
           {"report", dir / "good.dat", "--tol", "-1"},
           {"report"}}) {
    const Result b = aggtool(bad);
    EXPECT_EQ(b.status, 1) << bad.back();
    EXPECT_FALSE(b.err.empty());
  }
}

// Every subcommand says what it does and names its options; the list here is
// the documented command line, so a subcommand or option that goes missing,
// or a new subcommand that is not listed, fails.
TEST(Help, EverySubcommandDescribesItselfAndNamesItsOptions) {
  // The options are written the way the help prints them, with positional names such as "files"
  // and both spellings of an option joined by a comma.
  struct Case {
    std::string command;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"batch", {"--npart", "--nsamp", "--kf", "--df", "--kf-convention", "--mode", "--precision", "--seeds", "--jobs", "--out",
                 "--until-ok", "--tol", "--hdf5", "--shard", "--sweep", "--check"}},
      {"report", {"files", "--json", "--kf", "--df", "--tol", "--manifest", "--analyze", "--orientations",
                  "--capacitance-error", "--threads"}},
      {"render", {"file", "-o,--output", "--size", "--view", "--color,--colour", "--tol"}},
      {"plot", {"files", "-o,--output", "--size"}},
      {"view", {"file", "-o,--output", "--tol"}},
      {"export", {"file", "--from", "--to", "-o,--output", "--radius"}},
      {"join", {"dir", "--hdf5"}},
      {"analyze", {"files", "--what", "--json", "--csv", "-o,--output", "--monomer-radius", "--wavelength", "--index",
                   "--e-m", "--f-m", "--df", "--q-min", "--q-max", "--q-count", "--sq-method", "--orientations",
                   "--capacitance-error", "--walks", "--seed", "--threads"}},
      {"tem", {"file", "-o,--output", "--view", "--direction", "--random", "--seed", "--size", "--blur", "--noise",
               "--contrast", "--monomer-radius"}},
  };
  // The subcommands the top-level help lists, each with its description.
  const Result top = aggtool({"--help"});
  ASSERT_EQ(top.status, 0) << top.err;
  std::set<std::string> listed;
  const std::vector<std::string> top_lines = lines(top.out);
  const auto heading = std::find(top_lines.begin(), top_lines.end(), "Subcommands:");
  // The loop starts on the line after the heading, so it must not run when the heading was not
  // found.
  ASSERT_NE(heading, top_lines.end()) << top.out;
  // The list ends at the first line that is not indented by two blanks.
  for (auto l = heading + 1; l != top_lines.end() && l->starts_with("  "); ++l) {
    // The name starts at position 2 and ends at the next blank: in "  batch  text" that blank is
    // at 7, and the five characters between give "batch". A name with nothing after it has no such
    // blank and fails here.
    const std::size_t name_end = l->find(' ', 2);
    ASSERT_NE(name_end, std::string::npos) << *l << ": no description";
    const std::size_t text = l->find_first_not_of(' ', name_end);
    EXPECT_NE(text, std::string::npos) << *l << ": no description";
    listed.insert(l->substr(2, name_end - 2));
  }
  std::set<std::string> tabled;
  for (const Case& c : cases) tabled.insert(c.command);
  // Comparing sets catches both a listed subcommand that the table lacks and a table entry that
  // the help no longer lists.
  EXPECT_EQ(listed, tabled);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Result r = aggtool({c.command, "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> help = lines(r.out);
    // The first two lines are indexed below, so a shorter help has to stop the test here.
    ASSERT_GE(help.size(), 3u) << r.out;
    // A description first, then the usage of this subcommand.
    EXPECT_GT(help[0].size(), 30u) << help[0];
    EXPECT_FALSE(help[0].starts_with("Usage")) << help[0];
    EXPECT_NE(help[1].find(" " + c.command + " [OPTIONS]"), std::string::npos) << help[1];
    // Each option on a line of its own, followed by its type or its text.
    for (const std::string& option : c.options) {
      // An option counts only where it begins an indented line. A mention in the usage line, a
      // heading or the description of another option is not enough.
      const bool named = std::any_of(help.begin(), help.end(), [&](const std::string& l) {
        const std::size_t at = l.find_first_not_of(' ');
        if (at == std::string::npos || at == 0) return false;
        const std::string_view entry = std::string_view(l).substr(at);
        if (!entry.starts_with(option)) return false;
        const std::string_view rest = entry.substr(option.size());
        // The character after the name must end it. Otherwise "--kf" would be found in the line of
        // "--kf-convention", and its own line could go missing unnoticed.
        return rest.empty() || rest[0] == ' ' || rest[0] == ',';
      });
      EXPECT_TRUE(named) << option << " not in\n" << r.out;
    }
  }
}

}  // namespace
