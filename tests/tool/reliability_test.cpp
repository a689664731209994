// aggtool on input that is wrong, hostile or beyond its bounds: every
// number of an option in decimal digits only, misspelt names answered with
// the nearest ones, readers that take only files and stop at their stated
// bounds, manifest cells that are not numbers named with their file, line
// and column, the HDF5 file never written over the batch's own files nor
// left half-written, planted links and look-alike files left alone, a
// damaged part mended by its shard, and a thread the system refuses ending
// the run with its message. Each case says what a run must print and end
// with; none may hang or crash (the harness's time bound would fail it).

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "manifest_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

struct Expect {
  std::vector<std::string> args;
  int status;
  std::string message;  // in standard error
};

void expect_runs(const std::vector<Expect>& cases) {
  for (const Expect& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const Result r = aggtool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A small batch of `seeds` in dir/name.
void small_batch(const std::string& out, const std::string& seeds = "1-3") {
  const Result r = aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds",
                            seeds, "--out", out});
  ASSERT_EQ(r.status, 0) << r.err;
}

TEST(Options, NumbersAreDecimalDigitsAndEmptyNamesAreRefused) {
  Scratch dir;
  const std::string out = dir / "b";
  const std::vector<std::string> law = {"--kf", "4.5", "--df", "1.8", "--seeds", "1"};
  auto batch = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = {"batch", "--npart", "30"};
    a.insert(a.end(), law.begin(), law.end());
    a.insert(a.end(), extra.begin(), extra.end());
    if (std::find(a.begin(), a.end(), "--out") == a.end()) a.insert(a.end(), {"--out", out});
    return a;
  };
  const std::string file = dir / "one.dat";
  write_file(file, console_run("20 20 4.5 1.8 0 1").file);
  expect_runs({
      {{"batch", "--npart", "0x10", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--out", out},
       1, "--npart 0x10: '0x10' is not a size in decimal digits"},
      {{"batch", "--npart", "1e2", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--out", out},
       1, "--npart 1e2: '1e2' is not a size"},
      {{"batch", "--npart", "30", "--kf", "0x1p2", "--df", "1.8", "--seeds", "1", "--out", out},
       1, "--kf 0x1p2: not a plain decimal number"},
      {{"batch", "--npart", "30", "--kf", "inf", "--df", "1.8", "--seeds", "1", "--out", out}, 1,
       "--kf inf"},
      {{"batch", "--npart", "30", "--kf", "4.5", "--df", "1.8e", "--seeds", "1", "--out", out}, 1,
       "--df 1.8e"},
      {batch({"--jobs", "0x4"}), 1, "--jobs 0x4"},
      {batch({"--threads", "+"}), 1, "--threads +"},
      {batch({"--until-ok", "010x"}), 1, "--until-ok 010x"},
      {batch({"--tol", "nan"}), 1, "--tol nan"},
      {batch({"--kf-convention", "radii"}), 1, "--kf-convention radii"},
      {{"batch", "--npart", "30", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--out", ""}, 1,
       "--out \"\": the name of a file or folder is needed"},
      {batch({"--hdf5", ""}), 1, "--hdf5 \"\""},
      {{"report", "--tol", "nan", file}, 1, "--tol nan"},
      {{"report", "--kf", "0x1p2", "--df", "1.8", file}, 1, "--kf 0x1p2"},
      {{"render", file, "--size", "0x200", "-o", dir / "a.png"}, 1, "--size 0x200"},
      {{"render", file, "-o", ""}, 1, "--output \"\""},
      {{"view", file, "--tol", "1e", "-o", dir / "a.html"}, 1, "--tol 1e"},
      {{"plot", file, "-o", ""}, 1, "--output \"\""},
      {{"export", file, "--to", "xyz", "--radius", "0x10", "-o", dir / "a.xyz"}, 1,
       "--radius 0x10"},
      {{"export", file, "--to", "xyz", "--radius", "1e300", "-o", dir / "a.xyz"}, 1,
       "--radius 1e300: 1e-12 to 1e+12"},
      {{"export", file, "--to", "xyz", "-o", ""}, 1, "--output \"\""},
      {{"join", dir / "b", "--hdf5", ""}, 1, "--hdf5 \"\""},
  });
  EXPECT_FALSE(fs::exists(out)) << "nothing is built";
  // A leading zero is a decimal digit: 010 is ten monomers, and a sweep row
  // reads its cells as the options do.
  ASSERT_EQ(aggtool({"batch", "--npart", "010", "--kf", "4.5", "--df", "1.8", "--seeds", "1",
                     "--out", dir / "ten"})
                .status,
            0);
  EXPECT_TRUE(fs::exists(dir / "ten/cca_n10_kf4.5_df1.8_1.dat"));
  write_file(dir / "rows.csv", "npart,kf,df,mode,seeds\n010,4.5,1.8,cca,1\n");
  ASSERT_EQ(aggtool({"batch", "--sweep", dir / "rows.csv", "--out", dir / "sweep"}).status, 0);
  EXPECT_TRUE(fs::exists(dir / "sweep/cca_n10_kf4.5_df1.8/cca_n10_kf4.5_df1.8_1.dat"));
  for (const char* row : {"0x10,4.5,1.8,cca,1", "30,0x1p2,1.8,cca,1", "30,4.5,inf,cca,1"}) {
    write_file(dir / "bad.csv", std::string("npart,kf,df,mode,seeds\n") + row + "\n");
    const Result r = aggtool({"batch", "--sweep", dir / "bad.csv", "--out", dir / "bad"});
    EXPECT_EQ(r.status, 1) << row;
    EXPECT_NE(r.err.find("bad.csv:2:"), std::string::npos) << r.err;
  }
}

TEST(Options, MisspeltNamesGetTheNearestOnes) {
  Scratch dir;
  expect_runs({
      {{"batch", "--npar", "300", "--kf", "4.5", "--df", "1.8", "--seeds", "1", "--out",
        dir / "b"},
       1, "aggtool batch: --npar is not an option of aggtool batch; did you mean --npart?"},
      {{"batch", "--npart", "30", "--kf", "4.5", "--df", "1.8", "--seed", "1", "--out", dir / "b"},
       1, "--seed is not an option of aggtool batch; did you mean --seeds"},
      {{"batch", "--npart", "30", "--kf-convension", "radius"}, 1, "did you mean --kf-convention?"},
      {{"bacth", "--npart", "30"}, 1, "aggtool: bacth is not a subcommand"},
      {{"bacth"}, 1, "did you mean batch?"},
      {{"reprot", "x.dat"}, 1, "did you mean report?"},
      {{"report", "--jsn", "x.dat"}, 1, "--jsn is not an option of aggtool report; did you mean --json?"},
      {{"export", "x.dat", "--to", "xyz", "--radus", "15", "-o", "y"}, 1, "did you mean --radius?"},
      {{"batch", "--frobnicate"}, 1, "(aggtool batch --help lists them)"},
  });
}

TEST(Readers, TakeOnlyFilesWithinTheirBounds) {
  Scratch dir;
  const std::string good = console_run("30 30 4.5 1.8 0 1").file;
  struct Input {
    std::string name, message;
  };
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder");
  write_file(dir / "huge.xyz", "1\n\nX 1e154 0 0\n");
  write_file(dir / "far.dat", good.substr(0, 4) + "  1.00000e+300" + good.substr(18));
  write_file(dir / "long.xyz", "1\n" + std::string(5000, 'c') + "\nX 0 0 0\n");
  write_file(dir / "many.xyz", "2000000\n\nX 0 0 0\n");
  std::string crowd = "3000\n\n";
  for (int k = 0; k < 3000; ++k) crowd += "X 0 0 0\n";
  write_file(dir / "crowd.xyz", crowd);
  write_file(dir / "clash.xyz",
             "1\nProperties=species:S:1:pos:R:3:radius:R:1 monomer_radius=15\nX 0 0 0 12\n");
  const std::vector<Input> inputs = {
      {"/dev/zero", "/dev/zero: is not a regular file"},
      {dir / "fifo", "fifo: is not a regular file"},
      {dir / "folder", "folder: is a directory"},
      {dir / "huge.xyz", "huge.xyz:3: a coordinate of 1e+154 monomer radii, beyond the bound"},
      {dir / "far.dat", "far.dat:1: a coordinate of 1e+300 monomer radii"},
      {dir / "long.xyz", "long.xyz:2: a line of 5000 bytes"},
      {dir / "many.xyz", "many.xyz:1: a count of 2000000 monomers"},
      {dir / "clash.xyz", "clash.xyz:2: monomer_radius=15 but every monomer's radius is 12"},
      {dir / "crowd.xyz", "crowd.xyz: 3000 monomers lie within 3 monomer radii of each other"},
  };
  for (const Input& in : inputs)
    for (const std::string command : {"report", "render", "view", "plot", "export"}) {
      SCOPED_TRACE(command + (" " + in.name));
      std::vector<std::string> args = {command, in.name};
      if (command == "export") args.insert(args.end(), {"--to", "csv"});
      if (command != "report")
        args.insert(args.end(), {"-o", dir / (command == "view" ? "out.html" : "out.svg")});
      const Result r = aggtool(args);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find(in.message), std::string::npos) << r.err;
    }
}

TEST(Manifest, CellsThatAreNotNumbersAreNamed) {
  Scratch dir;
  const std::string out = dir / "b";
  small_batch(out);
  const std::string csv = read_file(out + "/manifest.csv");
  // The rg_over_law cell of seed 2 (the second row, line 6) made into words.
  const std::vector<std::string> l = lines(csv);
  std::vector<std::string> header = split(l[0], ',');
  const auto column = std::find(header.begin(), header.end(), "rg_over_law") - header.begin();
  std::vector<std::string> cells = split(l[5], ',');
  ASSERT_EQ(cells[0], "2");
  cells[static_cast<std::size_t>(column)] = "1.2.3";
  std::string row;
  for (const auto& c : cells) row += (row.empty() ? "" : ",") + c;
  std::string edited;
  for (std::size_t k = 0; k < l.size(); ++k) edited += (k == 5 ? row : l[k]) + "\n";
  write_file(out + "/manifest.csv", edited);
  const std::string where = out + "/manifest.csv:6: column rg_over_law: '1.2.3' is not a number";
  const Result sum = aggtool({"report", "--manifest", out});
  EXPECT_EQ(sum.status, 1);
  EXPECT_NE(sum.err.find(where), std::string::npos) << sum.err;
  EXPECT_NE(sum.out.find("aggregates               3, passing 3\n"), std::string::npos) << sum.out;
  // The seed column itself.
  write_file(out + "/manifest.csv", csv.substr(0, csv.find("\n2,") + 1) + "2x" +
                                        csv.substr(csv.find("\n2,") + 2));
  const Result tol = aggtool({"report", "--manifest", out});
  EXPECT_NE(tol.out.find("present                  2 of 3 of the lists"), std::string::npos) << tol.out;
  EXPECT_NE(tol.out.find("1 aggregate, seed 2\n"), std::string::npos) << tol.out;
  // The resume builds that row again rather than read 2x as 2.
  const Result again = aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds",
                                "1-3", "--out", out});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("(1 built, 2 already there)"), std::string::npos) << again.err;
}

// HDF5's libraries are loaded only by the commands that write HDF5, from
// the module beside aggtool (or in the installed folder of modules): an
// aggtool copied away from its module still builds, and refuses --hdf5
// before building anything, naming the module it looked for.
TEST(Hdf5, AggtoolWithoutItsModuleRefusesHdf5AndBuildsTheRest) {
  const fs::path module = fs::path(AGGTOOL_EXE).parent_path() / "aggtool_hdf5.so";
  if (!fs::exists(module)) GTEST_SKIP() << "aggtool built without HDF5";
  Scratch dir;
  fs::create_directories(dir / "alone");
  const std::string lone = dir / "alone/aggtool";
  fs::copy_file(AGGTOOL_EXE, lone);
  Launch l;
  l.args = {"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds", "1-2",
            "--out", dir / "b", "--hdf5", dir / "b.h5"};
  const Result refused = run(lone, l);
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_NE(refused.err.find("--hdf5 is not available: HDF5 output needs aggtool_hdf5.so"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "b.h5"));
  l.args.resize(l.args.size() - 2);
  const Result built = run(lone, l);
  ASSERT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(files_in(dir / "b").count("cca_n60_kf4.5_df1.8_2.dat"), 1u);
  // The module beside it: the same command writes the HDF5 file.
  fs::copy_file(module, dir / "alone/aggtool_hdf5.so");
  l.args.push_back("--hdf5");
  l.args.push_back(dir / "b.h5");
  const Result written = run(lone, l);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_TRUE(fs::exists(dir / "b.h5"));
}

TEST(Hdf5, NeverOverTheBatchsFilesAndNoCrashOnAFullDisk) {
  Scratch dir;
  const std::string out = dir / "b";
  small_batch(out);
  const std::string manifest = read_file(out + "/manifest.csv");
  const std::vector<std::string> batch = {"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8",
                                          "--seeds", "1-3", "--out", out, "--hdf5"};
  auto with = [&](const std::string& h5, std::vector<std::string> a) {
    a.push_back(h5);
    return a;
  };
  const Result probe = aggtool(with(dir / "probe.h5", batch));
  if (probe.status == 1 && probe.err.find("built without HDF5") != std::string::npos)
    GTEST_SKIP() << "aggtool built without HDF5";
  ASSERT_EQ(probe.status, 0) << probe.err;
  fs::create_directories(dir / "shards");
  for (const char* k : {"1/2", "2/2"})
    ASSERT_EQ(aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds", "1-3",
                       "--out", dir / "shards", "--shard", k})
                  .status,
              0);
  fs::create_symlink(out + "/manifest.csv", dir / "link.h5");
  expect_runs({
      {with(out + "/manifest.csv", batch), 1, "a file that the batch writes in"},
      {with(out + "/manifest.jsonl", batch), 1, "a file that the batch writes in"},
      {with(out + "/cca_n60_kf4.5_df1.8_2.dat", batch), 1, "a file that the batch writes in"},
      {with(out + "/.aggtool.lock", batch), 1, "a file that the batch writes in"},
      {with(dir / "link.h5", batch), 1, "a file that the batch writes in"},
      {with(out, batch), 1, "a folder, not a file name"},
      {with(dir / "nowhere/b.h5", batch), 1, "its folder"},
      {with(dir / "nowhere/b.h5", {"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8",
                                   "--seeds", "1-3", "--out", dir / "new", "--check", "--hdf5"}),
       1, "is not there"},
      {{"join", dir / "shards", "--hdf5", dir / "shards/manifest.part-1.csv"}, 1,
       "a file that the batch writes in"},
  });
  EXPECT_EQ(read_file(out + "/manifest.csv"), manifest);
  EXPECT_FALSE(fs::exists(dir / "new"));
  // A disk that fills while the file is written (a file size limit stands
  // in for it): status 2 with the reason, the old file as it was, no crash
  // at exit.
  const std::string before = read_file(dir / "probe.h5");
  Launch full;
  full.args = with(dir / "probe.h5", batch);
  // Above the manifest's lines (8 kB), below the HDF5 file (25 kB).
  full.file_size_limit = 16000;
  const Result r = aggtool(full);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.signal, 0);
  EXPECT_NE(r.err.find("probe.h5: cannot write: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "probe.h5"), before);
}

TEST(Folders, LinksAndLookAlikesAreLeftAloneAndDamagedPartsMended) {
  Scratch dir;
  const std::string out = dir / "b";
  small_batch(out, "1-2");
  // A link planted under the name of a file the batch is to write.
  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", out + "/cca_n60_kf4.5_df1.8_3.dat");
  const std::vector<std::string> grow = {"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8",
                                         "--seeds", "1-3", "--out", out};
  Result r = aggtool(grow);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cca_n60_kf4.5_df1.8_3.dat is a symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir / "victim"), "keep");
  fs::remove(out + "/cca_n60_kf4.5_df1.8_3.dat");
  // Hidden files that look like temporaries of other files stay.
  for (const char* f : {"/.results.dat.backup", "/.notes.csv.abcdef", "/.cca_n61_kf4.5_df1.8_1.dat.q7x0ab"})
    write_file(out + f, "mine");
  r = aggtool(grow);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"/.results.dat.backup", "/.notes.csv.abcdef", "/.cca_n61_kf4.5_df1.8_1.dat.q7x0ab"})
    EXPECT_EQ(read_file(out + f), "mine") << f;
  // A manifest that cannot be read: the message says which files to remove.
  write_file(out + "/manifest.csv", "not a manifest\n");
  r = aggtool(grow);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("remove " + out + "/manifest.csv and " + out + "/manifest.jsonl"),
            std::string::npos)
      << r.err;
  // A shard's part damaged: the join names the shard to run again, whose
  // run writes the part anew; then the join completes the folder.
  const std::string sh = dir / "s";
  for (const char* k : {"1/2", "2/2"})
    ASSERT_EQ(aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds", "1-6",
                       "--out", sh, "--shard", k})
                  .status,
              0);
  write_file(sh + "/manifest.part-2.csv", "seed,file\ngarbage\n");
  r = aggtool({"join", sh});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("run shard 2 again with the same options"), std::string::npos) << r.err;
  r = aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds", "1-6", "--out",
               sh, "--shard", "1/2"});
  EXPECT_EQ(r.status, 0) << "another shard is not held up by it: " << r.err;
  r = aggtool({"batch", "--npart", "60", "--kf", "4.5", "--df", "1.8", "--seeds", "1-6", "--out",
               sh, "--shard", "2/2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("shard 2 writes it anew"), std::string::npos) << r.err;
  r = aggtool({"join", sh});
  EXPECT_EQ(r.status, 0) << r.err;
  small_batch(dir / "whole", "1-6");
  EXPECT_EQ(whole_manifest_without_time(sh), whole_manifest_without_time(dir / "whole"));
}

TEST(Batch, UntilOkWithoutSeedsEndsWithItsBoundedList) {
  // A tolerance of 0 passes no aggregate (no contact is exactly 2 in six
  // decimals): the seeds 1 to 1000 N are drawn, then the list ends.
  Scratch dir;
  const Result r = aggtool({"batch", "--npart", "12", "--kf", "4.5", "--df", "1.8", "--tol", "0",
                            "--until-ok", "1", "--out", dir / "b"});
  EXPECT_EQ(r.status, 3) << r.err;
  const Manifest m = load(dir / "b");
  EXPECT_EQ(m.rows.size(), 1000u);
  EXPECT_NE(m.comments.at(1).find(" seeds=1-1000 until_ok=1 "), std::string::npos);
  EXPECT_NE(r.err.find("0 of the 1 passing asked for"), std::string::npos) << r.err;
}

TEST(Batch, AThreadTheSystemRefusesEndsTheRunWithItsReason) {
  // The first worker starts, the second is refused (as when the user's
  // processes reach their limit): the run says so and ends with status 2
  // after the aggregate in progress, and the same command completes it.
  Scratch dir;
  const std::string out = dir / "b";
  Launch s;
  s.args = {"LD_PRELOAD=" AGGREGATE_THREAD_SHIM, "AGGREGATE_THREADS_ALLOWED=1",
            "ASAN_OPTIONS=verify_asan_link_order=0", AGGTOOL_EXE, "batch", "--npart", "200",
            "--kf", "4.5", "--df", "1.8", "--seeds", "1-8", "--jobs", "3", "--out", out};
  const Result r = run("/usr/bin/env", s);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("cannot start worker 2 of 3: Resource temporarily unavailable"),
            std::string::npos)
      << r.err;
  const Result again = aggtool({"batch", "--npart", "200", "--kf", "4.5", "--df", "1.8",
                                "--seeds", "1-8", "--jobs", "3", "--out", out});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(load(out).rows.size(), 8u);
}

}  // namespace
