// Shards, joins and sweeps of aggtool batch: the shards of a batch build
// every seed once between them, in the documented assignment, side by side
// in one folder; the join gives the bytes of one unsharded batch or says
// what is missing or there twice; a sweep builds each row as its own
// batch, and its shards span the rows.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ensemble/shard.h"
#include "ensemble/sweep.h"
#include "manifest_checks.h"
#include "tool_support.h"

using namespace aggregate::detail;

namespace {

namespace fs = std::filesystem;
using namespace tool_test;

// The command line comes out as the subcommand, the settings, the folder, then the extras.
// Settings are kept apart from the folder so that a test can aim the same settings at an unsharded
// folder and a sharded one and compare the two.
std::vector<std::string> batch_args(const std::vector<std::string>& settings, const std::string& out,
                                    std::vector<std::string> more = {}) {
  std::vector<std::string> a = {"batch"};
  a.insert(a.end(), settings.begin(), settings.end());
  a.push_back("--out");
  a.push_back(out);
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Runs shards 1..m of a batch at once, each on two jobs.
std::vector<Result> run_shards(const std::vector<std::string>& settings, const std::string& out,
                               int m) {
  // One future per shard, held in shard order, so that results[k - 1] belongs to shard k whichever
  // shard ends first.
  std::vector<std::future<Result>> runs;
  // k is captured by value because the loop changes it while the threads run. The rest is captured
  // by reference, which holds because every future is waited for before this function returns.
  for (int k = 1; k <= m; ++k)
    runs.push_back(std::async(std::launch::async, [&, k] {
      return aggtool(batch_args(settings, out,
                                {"--shard", std::to_string(k) + "/" + std::to_string(m), "--jobs", "2"}));
    }));
  std::vector<Result> results;
  for (auto& r : runs) results.push_back(r.get());
  return results;
}

// Tests look for the telling part of a message, so wording around it may change without breaking
// them.
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(ShardPlan, AssignsEveryItemToOneShard) {
  // first() and count() against the definition, item offset + p to shard
  // (offset + p) mod m + 1, for folders anywhere in a sweep.
  for (std::int64_t m : {1, 2, 3, 5, 8}) {
    // Offsets below, at and well above the shard counts: 123 with 8 shards starts the folder at
    // remainder 3, so shard 4 owns its first item.
    for (std::int64_t offset : {0, 1, 4, 7, 123}) {
      for (std::int64_t size : {1, 2, 3, 7, 13}) {
        std::vector<int> owners(static_cast<std::size_t>(size), 0);
        for (std::int64_t k = 1; k <= m; ++k) {
          const ensemble::ShardPlan s{k, m, offset};
          // first stays -1 until the shard meets an item of its own. n counts its items by walking
          // all of them, which is the slow answer that count() has to match.
          std::int64_t n = 0, first = -1;
          for (std::int64_t p = 0; p < size; ++p) {
            // With offset 4, m = 3 and k = 2, the positions kept are 0, 3 and 6, since 4, 7 and 10
            // all leave remainder 1. For size 7 that makes first 0 and n 3.
            if ((offset + p) % m != k - 1) continue;
            if (first < 0) first = p;
            ++n;
            ++owners[static_cast<std::size_t>(p)];
            EXPECT_TRUE(s.owns(p));
          }
          SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(m) + " offset " + std::to_string(offset) +
                       " size " + std::to_string(size));
          EXPECT_EQ(s.count(size), n);
          // A shard without items must still give a first() at or past the end, so that a walk
          // starting there does nothing. With offset 0, m = 8, size 3 and k = 5, the first item
          // would be position 4, which is past the end.
          if (n > 0) EXPECT_EQ(s.first(), first);
          else EXPECT_GE(s.first(), size);
        }
        // A 0 here would be an item no shard builds, a 2 one that two shards build.
        for (int o : owners) EXPECT_EQ(o, 1);
      }
    }
  }
}

TEST(ShardPlan, ParsesOnlyKOfM) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t k, m;
  };
  // Both numbers must be plain digits with nothing around them, K from 1 to M and M at most
  // 1000000. The pair of limits is tested on both sides, 1000000 and 1000001, and the twenty-digit
  // count does not fit in 64 bits, so it must be refused and not wrap. Refused cases carry 0, 0,
  // which no check reads.
  const Case cases[] = {
      {"1/1", true, 1, 1},        {"3/4", true, 3, 4},         {"4/4", true, 4, 4},
      {"1/1000000", true, 1, 1000000}, {"0/4", false, 0, 0},   {"5/4", false, 0, 0},
      {"1/0", false, 0, 0},       {"4", false, 0, 0},          {"/4", false, 0, 0},
      {"1/", false, 0, 0},        {"-1/4", false, 0, 0},       {"+1/4", false, 0, 0},
      {"1.5/4", false, 0, 0},     {" 1/4", false, 0, 0},       {"1/4 ", false, 0, 0},
      {"1/4/2", false, 0, 0},     {"a/b", false, 0, 0},        {"1/1000001", false, 0, 0},
      {"1/99999999999999999999", false, 0, 0}, {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem;
    const auto s = ensemble::parse_shard(c.text, problem);
    EXPECT_EQ(s.has_value(), c.ok) << problem;
    if (s) {
      EXPECT_EQ(s->k, c.k);
      EXPECT_EQ(s->m, c.m);
      // Its line in a part reads back.
      auto line = *s;
      // K/M on the command line says nothing of an offset, but the line in a part does. A value
      // other than 0 shows that it is really written and read back.
      line.offset = 17;
      const auto back = ensemble::parse_shard_line(ensemble::shard_line(line));
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ(back->k, c.k);
      EXPECT_EQ(back->offset, 17);
    } else {
      // The message must quote the option as it was typed, so that a user of a job script can see
      // which value was wrong.
      EXPECT_TRUE(has(problem, std::string("--shard ") + c.text)) << problem;
    }
  }
  // Runs of neighbours fold into ranges, even a run of two such as 7-8, while a lone 5 stays as it
  // is.
  EXPECT_EQ(ensemble::shard_list({1, 2, 3, 5, 7, 8}), "1-3,5,7-8");
}

TEST(Shard, JoinedShardsAreOneBatchsBytes) {
  // 16 seeds in an order of their own; shard counts from one to more
  // shards than seeds.
  Scratch dir;
  const std::vector<std::string> settings = {"--npart", "120", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "20,3-12,40-44"};
  // The seed list written out: 1 + 10 + 5 = 16 seeds in the order given, not sorted. Shards go by
  // the place in this list and not by the seed's value, so seed 20 is item 0 and belongs to shard
  // 1.
  const std::vector<int> seeds = {20, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 40, 41, 42, 43, 44};
  ASSERT_EQ(aggtool(batch_args(settings, dir / "whole")).status, 0);
  // The reference is read once, before any sharded run. The manifest is compared without its time,
  // which differs from run to run.
  const std::string whole_manifest = whole_manifest_without_time(dir / "whole");
  const std::string whole_files = all_bytes(dir / "whole");
  // 7 does not divide 16, so shards differ in size; 16 gives each shard one seed; 23 leaves shards
  // 17 to 23 with nothing to do, and they must still end with status 0.
  for (const int m : {1, 2, 3, 7, 16, 23}) {
    SCOPED_TRACE("M = " + std::to_string(m));
    const std::string out = dir / ("m" + std::to_string(m));
    for (const Result& r : run_shards(settings, out, m)) ASSERT_EQ(r.status, 0) << r.err;
    // Shard K holds the seeds whose place in the list modulo M is K-1; a
    // shard without seeds writes no part.
    for (int k = 1; k <= m; ++k) {
      std::vector<std::string> expected;
      // With M = 7, shard 2 gets places 1, 8 and 15, which are seeds 3, 10 and 44. The part must
      // list them in that order too.
      for (std::size_t p = 0; p < seeds.size(); ++p)
        if (static_cast<int>(p % m) == k - 1) expected.push_back(std::to_string(seeds[p]));
      const std::string base = "manifest.part-" + std::to_string(k);
      ASSERT_EQ(fs::exists(out + "/" + base + ".csv"), !expected.empty()) << k;
      if (expected.empty()) continue;
      const Manifest part = load(out, base);
      EXPECT_EQ(seeds_of(part), expected) << k;
      // The third comment line of a part records which shard wrote it. The offset is 0 because a
      // batch that is not in a sweep starts its own numbering.
      EXPECT_EQ(part.comments.at(2), "# shard: " + std::to_string(k) + "/" + std::to_string(m) + " offset=0");
    }
    // Even when all shards have ended, none of them writes the joined manifest; its presence is
    // the sign that a join succeeded.
    EXPECT_FALSE(fs::exists(out + "/manifest.csv"));
    const Result j = aggtool({"join", out});
    ASSERT_EQ(j.status, 0) << j.err;
    // With 23 shards only 16 parts exist, hence the minimum. The text stops at "part" so that it
    // matches one part as well as several.
    EXPECT_TRUE(has(j.err, "16 aggregates from " + std::to_string(std::min(m, 16)) + " part")) << j.err;
    EXPECT_EQ(whole_manifest_without_time(out), whole_manifest);
    EXPECT_EQ(all_bytes(out), whole_files);
    // Joining again gives the same.
    ASSERT_EQ(aggtool({"join", out}).status, 0);
    EXPECT_EQ(whole_manifest_without_time(out), whole_manifest);
  }
}

TEST(Shard, ShardsRunSideBySideButEachOnce) {
  // Shard 1 stops right after its second row, so that everything below
  // meets it alive and holding its lock, however loaded the machine.
  Scratch dir;
  // Enough seeds that shard 1, with 12 of them, still has work left when it is stopped at its
  // second row.
  const std::vector<std::string> settings = {"--npart", "1500", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "1-24"};
  const std::string out = dir / "b";
  Result other_shard, same_shard, join, unsharded;
  bool tried = false;
  // The launch pauses the tool at a chosen write and calls while_paused before letting it go on.
  // The results are declared outside the callback so that they can be checked after the first run
  // has ended.
  Launch first;
  first.args = batch_args(settings, out, {"--shard", "1/2", "--jobs", "1"});
  first.stop_at_write = "manifest.part-1.jsonl:2";
  first.while_paused = [&] {
    tried = true;
    // These three attempts must all be turned away while shard 1 is paused. They come before shard
    // 2 runs to its end, the only one of the four that may do any work.
    same_shard = aggtool(batch_args(settings, out, {"--shard", "1/2"}));
    join = aggtool({"join", out});
    unsharded = aggtool(batch_args(settings, out));
    other_shard = aggtool(batch_args(settings, out, {"--shard", "2/2", "--jobs", "2"}));
  };
  const Result r = aggtool(first);
  ASSERT_EQ(r.status, 0) << r.err;
  // If the pause had not happened, the results below would be untouched defaults, so this is
  // asserted before they are read.
  ASSERT_TRUE(r.stopped_at_write && tried);
  EXPECT_EQ(other_shard.status, 0) << other_shard.err;
  EXPECT_EQ(same_shard.status, 1);
  EXPECT_TRUE(has(same_shard.err, "shard 1 of " + out + " is in use by another run of that shard"))
      << same_shard.err;
  EXPECT_EQ(join.status, 1);
  EXPECT_TRUE(has(join.err, "is in use by a batch: join once every shard has ended")) << join.err;
  // A batch without --shard meets both a folder in use and a folder of
  // shards: either refusal is right, whichever it looks at first.
  EXPECT_EQ(unsharded.status, 1);
  EXPECT_TRUE(has(unsharded.err, out + " is in use by another batch") ||
              has(unsharded.err, out + " holds a batch built in shards"))
      << unsharded.err;
  // Both shards have now ended and their locks are gone. The same join that was refused before
  // must succeed, which also shows that the refused runs did no harm to the folder.
  const Result j = aggtool({"join", out});
  ASSERT_EQ(j.status, 0) << j.err;
  EXPECT_EQ(load(out).rows.size(), 24u);
}

TEST(Shard, KilledShardIsReportedByTheJoinAndItsRerunCompletesIt) {
  Scratch dir;
  const std::vector<std::string> settings = {"--npart", "1500", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "1-30"};
  const std::string out = dir / "b";
  ASSERT_EQ(aggtool(batch_args(settings, dir / "whole", {"--jobs", "4"})).status, 0);
  // Shards 1 and 3 are complete before the kill, so whatever the join finds missing can only come
  // from shard 2.
  for (const char* k : {"1/3", "3/3"})
    ASSERT_EQ(aggtool(batch_args(settings, out, {"--shard", k, "--jobs", "2"})).status, 0);
  // Killed right after its fourth row, whatever the load.
  Launch killed;
  killed.args = batch_args(settings, out, {"--shard", "2/3", "--jobs", "2"});
  killed.stop_at_write = "manifest.part-2.jsonl:4";
  // SIGKILL cannot be caught, so the tool gets no chance to tidy up. What it has written by then
  // is all the rerun can build on.
  killed.signal_at_stop = SIGKILL;
  const Result k = aggtool(killed);
  ASSERT_TRUE(k.stopped_at_write);
  ASSERT_EQ(k.signal, SIGKILL);
  // Rows are read back from the part itself: the four written before the kill must be there,
  // readable and whole.
  const std::size_t kept = load(out, "manifest.part-2").rows.size();
  ASSERT_EQ(kept, 4u);

  // Seeds 2, 5, 8, ... are shard 2's; those it did not finish are missing.
  const Result j = aggtool({"join", out});
  // Status 3 stands for a join that found aggregates missing or there twice, apart from the 1 of a
  // refused command.
  EXPECT_EQ(j.status, 3) << j.err;
  // 30 seeds over 3 shards are 10 each, so with 4 kept 6 are missing.
  EXPECT_TRUE(has(j.err, std::to_string(10 - kept) + " of 30 aggregates are missing")) << j.err;
  // Seed 29 is at place 28, and 28 mod 3 = 1 makes it the last seed of shard 2. Only the end of
  // the list is checked, because two jobs may finish the earlier seeds in varying order.
  EXPECT_TRUE(has(j.err, "29), of shard 2 of 3")) << j.err;
  EXPECT_TRUE(has(j.err, "run shard 2 of 3 again")) << j.err;
  EXPECT_FALSE(fs::exists(out + "/manifest.csv"));

  const Result rerun = aggtool(batch_args(settings, out, {"--shard", "2/3", "--jobs", "2"}));
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  // The rerun takes up the 4 rows it finds and builds just the other 6. A rerun that started
  // afresh would say 10 built and fail here.
  EXPECT_TRUE(has(rerun.err, "(" + std::to_string(10 - kept) + " built, " + std::to_string(kept) +
                                 " already there)"))
      << rerun.err;
  ASSERT_EQ(aggtool({"join", out}).status, 0);
  EXPECT_EQ(whole_manifest_without_time(out), whole_manifest_without_time(dir / "whole"));
  EXPECT_EQ(all_bytes(out), all_bytes(dir / "whole"));
  // Nothing of the killed run is left: the files are those of the joined
  // manifest and its parts.
  std::set<std::string> expected = {"manifest.csv", "manifest.jsonl"};
  for (int p = 1; p <= 3; ++p)
    for (const char* ext : {".csv", ".jsonl"}) expected.insert("manifest.part-" + std::to_string(p) + ext);
  for (const auto& row : load(out).rows) expected.insert(row.at("file"));
  // The sets are compared whole, so a leftover temporary or lock file fails the test just as a
  // lost aggregate would.
  EXPECT_EQ(files_in(out), expected);
}

TEST(Join, ReportsRowsFoundTwiceAndFilesCutShort) {
  Scratch dir;
  const std::vector<std::string> settings = {"--npart", "100", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "1-12"};
  const std::string out = dir / "b";
  ASSERT_EQ(aggtool(batch_args(settings, dir / "whole")).status, 0);
  for (const Result& r : run_shards(settings, out, 3)) ASSERT_EQ(r.status, 0) << r.err;
  // A part that is not there: all its seeds are missing.
  for (const char* ext : {".csv", ".jsonl"})
    fs::rename(out + "/manifest.part-3" + ext, dir / (std::string("part-3") + ext));
  // With the part moved away, the join has to work out from the other parts that there is a third
  // shard and which seeds are its own: places 2, 5, 8 and 11, which are seeds 3, 6, 9 and 12.
  const Result no_part = aggtool({"join", out});
  EXPECT_EQ(no_part.status, 3) << no_part.err;
  EXPECT_TRUE(has(no_part.err, "4 of 12 aggregates are missing (seeds 3, 6, 9, 12), of shard 3 of 3"))
      << no_part.err;
  EXPECT_FALSE(fs::exists(out + "/manifest.csv"));
  for (const char* ext : {".csv", ".jsonl"})
    fs::rename(dir / (std::string("part-3") + ext), out + "/manifest.part-3" + ext);
  // A row of shard 2 (seed 5) also in shard 1's part, in both files.
  const std::string csv1 = read_file(out + "/manifest.part-1.csv");
  const Manifest part2 = load(out, "manifest.part-2");
  // Shard 2 holds seeds 2, 5, 8 and 11, so its second row is seed 5. Asserting it keeps the
  // messages expected below tied to the row that is copied.
  ASSERT_EQ(part2.rows[1].at("seed"), "5");
  write_file(out + "/manifest.part-1.csv", csv1 + part2.csv_rows[1] + "\n");
  write_file(out + "/manifest.part-1.jsonl", read_file(out + "/manifest.part-1.jsonl") +
                                                 lines(read_file(out + "/manifest.part-2.jsonl"))[1] + "\n");
  // And shard 3's file of seed 9 cut short, as a crash of a node leaves it.
  fs::resize_file(out + "/cca_n100_kf4.5_df1.8_9.dat", 62 * 40);
  const Result j = aggtool({"join", out});
  EXPECT_EQ(j.status, 3) << j.err;
  // One join reports both troubles, so that a user need not repair one to learn of the other.
  EXPECT_TRUE(has(j.err, "seed 5 is in manifest.part-1.csv and in manifest.part-2.csv")) << j.err;
  EXPECT_TRUE(has(j.err, "1 of 12 aggregates are missing (seed 9), of shard 3 of 3")) << j.err;
  // Shard 2 is not asked for: seed 5 is at place 4, and 4 mod 3 = 1 makes it shard 2's, so the
  // stray row is the one in part 1. Shard 3 is named for the seed 9 it lacks.
  EXPECT_TRUE(has(j.err, "run shards 1,3 of 3 again")) << j.err;
  EXPECT_FALSE(fs::exists(out + "/manifest.csv"));
  // The reruns the join asks for mend both.
  for (const char* k : {"1/3", "3/3"}) {
    const Result r = aggtool(batch_args(settings, out, {"--shard", k}));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The rerun of shard 1 had nothing to build but still wrote its part anew, without the row that
  // is not its own.
  EXPECT_EQ(seeds_of(load(out, "manifest.part-1")), (std::vector<std::string>{"1", "4", "7", "10"}));
  ASSERT_EQ(aggtool({"join", out}).status, 0);
  EXPECT_EQ(whole_manifest_without_time(out), whole_manifest_without_time(dir / "whole"));
  EXPECT_EQ(all_bytes(out), all_bytes(dir / "whole"));
}

TEST(Shard, RefusesBadShardOptionsAndFoldersOfAnotherKind) {
  Scratch dir;
  const std::vector<std::string> settings = {"--npart", "100", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "1-8"};
  const std::string sharded = dir / "sharded", plain = dir / "plain";
  for (const Result& r : run_shards(settings, sharded, 4)) ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(aggtool(batch_args(settings, plain)).status, 0);
  // A picture of both folders, taken before the refused commands and compared after them. One part
  // is read by name, as are the plain folder's manifest and the files of both.
  auto state = [&] { return all_bytes(sharded) + all_bytes(plain) + whole_manifest_without_time(plain) +
                            read_file(sharded + "/manifest.part-1.csv"); };
  const std::string before = state();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The same batch but for one particle, 101 and not 100, which is enough to make it another
  // batch.
  const std::vector<std::string> other = {"--npart", "101", "--kf", "4.5", "--df", "1.8", "--seeds", "1-8"};
  // The cases run from bad options, through folders of another kind, to joins with nothing to
  // join. The folder of the two batches itself has no parts directly in it, so joining it is
  // refused as well. The last case gives --hdf5 without a file name.
  const std::vector<Case> cases = {
      {batch_args(settings, dir / "new", {"--shard", "0/4"}), "--shard 0/4: give K/M"},
      {batch_args(settings, dir / "new", {"--shard", "5/4"}), "--shard 5/4: shard 5 is beyond the 4 shards"},
      {batch_args(settings, dir / "new", {"--shard", "2"}), "--shard 2: give K/M"},
      {batch_args(settings, dir / "new", {"--shard", "1/4", "--until-ok", "3"}), "--until-ok with --shard"},
      {batch_args(settings, dir / "new", {"--shard", "1/4", "--hdf5", dir / "x.h5"}), "--hdf5 with --shard"},
      // A folder of shards of other options, or of another count.
      {batch_args(other, sharded, {"--shard", "1/4"}), "holds a batch made with other options"},
      {batch_args(settings, sharded, {"--shard", "1/3"}), "built in 4 shards (manifest.part-1.csv), not 3"},
      {batch_args(settings, sharded, {"--shard", "3/5"}), "built in 4 shards"},
      // Shards and a batch without them do not mix.
      {batch_args(settings, sharded), "holds a batch built in shards"},
      {batch_args(settings, plain, {"--shard", "1/4"}), "holds a batch built without --shard"},
      {batch_args(other, plain, {"--shard", "1/4"}), "holds a batch made with other options"},
      {{"join", plain}, "holds a batch built without --shard: there is nothing to join"},
      {{"join", dir / "missing"}, "is not a folder"},
      {{"join", dir.path.string()}, "no manifest parts"},
      {{"join", sharded, "--hdf5"}, "--hdf5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = aggtool(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(has(r.err, c.message)) << r.err;
  }
  // The first cases name a folder that does not exist. A refusal must come before the folder is
  // made.
  EXPECT_FALSE(fs::exists(dir / "new"));
  EXPECT_EQ(state(), before);
  // --check says the same without touching anything, and accepts what a
  // run would.
  const Result checked = aggtool(batch_args(settings, sharded, {"--shard", "1/3", "--check"}));
  EXPECT_EQ(checked.status, 1);
  EXPECT_TRUE(has(checked.err, "not 3")) << checked.err;
  // Shard 2 of 4 fits the folder, so the check passes although all its aggregates are already
  // there.
  EXPECT_EQ(aggtool(batch_args(settings, sharded, {"--shard", "2/4", "--check"})).status, 0);
  EXPECT_EQ(aggtool(batch_args(settings, dir / "fresh", {"--shard", "2/4", "--check"})).status, 0);
  EXPECT_FALSE(fs::exists(dir / "fresh"));
  EXPECT_EQ(state(), before);
}

TEST(Join, WritesTheHdf5FileOfTheJoinedBatch) {
  const char* python = "/usr/bin/python3";
  // The file is compared by a script, so a machine without this interpreter skips the test and
  // does not fail it.
  if (::access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
  Scratch dir;
  // The seeds are out of order on purpose: the manifest must keep 4, 2, 9, 6, while the groups are
  // listed as 2, 4, 6, 9.
  const std::vector<std::string> settings = {"--npart", "90", "--kf", "4.5", "--df", "1.8",
                                             "--seeds", "4,2,9,6"};
  const Result whole = aggtool(batch_args(settings, dir / "whole", {"--hdf5", dir / "whole.h5"}));
  // Only the refusal that says the tool lacks HDF5 skips the test. Any other failure falls through
  // to the assertion below.
  if (whole.status == 1 && has(whole.err, "built without HDF5")) GTEST_SKIP() << "no HDF5";
  ASSERT_EQ(whole.status, 0) << whole.err;
  for (const Result& r : run_shards(settings, dir / "b", 2)) ASSERT_EQ(r.status, 0) << r.err;
  const Result j = aggtool({"join", dir / "b", "--hdf5", dir / "b.h5"});
  ASSERT_EQ(j.status, 0) << j.err;
  // The script compares contents and not the bytes of the two files: options, names, the arrays
  // exactly, the rg attribute and the order of seeds. The first assertion that fails ends it with
  // a nonzero status.
  write_file(dir / "same.py", R"(
import sys, h5py, numpy as np
a, b = h5py.File(sys.argv[1], 'r'), h5py.File(sys.argv[2], 'r')
assert a.attrs['options'] == b.attrs['options']
assert list(a['aggregates'].keys()) == list(b['aggregates'].keys()) == ['2', '4', '6', '9']
for s in a['aggregates']:
    assert np.array_equal(a['aggregates'][s][...], b['aggregates'][s][...])
    assert a['aggregates'][s].attrs['rg'] == b['aggregates'][s].attrs['rg']
assert [int(s) for s in b['manifest']['seed']] == [4, 2, 9, 6]
print('ok')
)");
  Launch s;
  s.args = {dir / "same.py", dir / "whole.h5", dir / "b.h5"};
  const Result py = run(python, s);
  EXPECT_EQ(py.status, 0) << py.out << py.err;
  // The word is printed last, so it shows that every assertion in the script was reached.
  EXPECT_EQ(py.out, "ok\n");
}

// ---- Sweeps

const char* const grid = R"(# two laws of cluster-cluster aggregates, a particle-cluster one
# with a larger sample and its own tolerance, and a chain
npart, kf, df, mode, seeds, nsamp, tol
150, 4.5, 1.8, cca, 1-7,,
150, 4.5, 2.2, 0, "1-3,10",,
100, 1.3, 2.5, pca, 2-6, 120, 0.002
40,,,chain,9,,
)";

// What one row of the grid should become: its folder's name, the options of a lone batch that
// makes the same files, and its number of seeds, which moves the offset of the rows after it.
struct GridRow {
  std::string folder;
  std::vector<std::string> settings;
  std::size_t seeds;
};
// In the order of the grid, which the offsets below depend on. Mode 0 in the second row is cca.
// The sample shows in the folder's name only where it differs from npart, as in s120, and the
// chain has neither kf nor Df in its name.
const std::vector<GridRow> grid_rows = {
    {"cca_n150_kf4.5_df1.8", {"--npart", "150", "--kf", "4.5", "--df", "1.8", "--seeds", "1-7"}, 7},
    {"cca_n150_kf4.5_df2.2", {"--npart", "150", "--kf", "4.5", "--df", "2.2", "--seeds", "1-3,10"}, 4},
    {"pca_n100_s120_kf1.3_df2.5",
     {"--npart", "100", "--nsamp", "120", "--kf", "1.3", "--df", "2.5", "--mode", "pca", "--seeds",
      "2-6", "--tol", "0.002"},
     5},
    {"chain_n40", {"--npart", "40", "--mode", "chain", "--seeds", "9"}, 1},
};

TEST(Sweep, EachRowIsItsOwnBatchAndShardsSpanTheRows) {
  Scratch dir;
  write_file(dir / "grid.csv", grid);
  const Result whole = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", dir / "sweep", "--jobs", "3"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(has(whole.err, "17 aggregates in 4 folders of")) << whole.err;
  // Each row's folder is what a batch with the row's options makes.
  for (const GridRow& row : grid_rows) {
    SCOPED_TRACE(row.folder);
    const std::string alone = dir / ("alone-" + row.folder);
    ASSERT_EQ(aggtool(batch_args(row.settings, alone)).status, 0);
    EXPECT_EQ(whole_manifest_without_time(dir / ("sweep/" + row.folder)), whole_manifest_without_time(alone));
    EXPECT_EQ(all_bytes(dir / ("sweep/" + row.folder)), all_bytes(alone));
  }
  // The record is the grid in a settled form: comments dropped, nsamp filled in from npart, mode 0
  // written as cca, the chain's empty kf and df as 0. The seeds with a comma are quoted so that
  // they stay one cell.
  EXPECT_EQ(read_file(dir / "sweep/sweep.csv"),
            "# aggtool sweep, format 1\nnpart,nsamp,kf,df,mode,seeds,tol\n"
            "150,150,4.5,1.8,cca,1-7,\n150,150,4.5,2.2,cca,\"1-3,10\",\n"
            "100,120,1.3,2.5,pca,2-6,0.002\n40,40,0,0,chain,9,\n");
  // The record reads back as the same sweep: the same run resumes from it.
  const Result again = aggtool({"batch", "--sweep", dir / "sweep/sweep.csv", "--out", dir / "sweep"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(has(again.err, "(0 built, 17 already there)")) << again.err;

  // Shards number the work across the rows: 7 + 4 + 5 + 1 = 17 items,
  // item i to shard i mod M + 1, whatever row it is in.
  for (const int m : {3, 5}) {
    SCOPED_TRACE("M = " + std::to_string(m));
    const std::string out = dir / ("sharded" + std::to_string(m));
    std::vector<std::future<Result>> runs;
    for (int k = 1; k <= m; ++k)
      runs.push_back(std::async(std::launch::async, [&, k] {
        return aggtool({"batch", "--sweep", dir / "grid.csv", "--out", out, "--shard",
                        std::to_string(k) + "/" + std::to_string(m), "--jobs", "2"});
      }));
    for (auto& r : runs) {
      const Result res = r.get();
      ASSERT_EQ(res.status, 0) << res.err;
    }
    std::map<int, int> per_shard;
    std::size_t offset = 0;
    for (const GridRow& row : grid_rows) {
      const std::string folder = out + "/" + row.folder;
      for (int k = 1; k <= m; ++k) {
        const std::string base = "manifest.part-" + std::to_string(k);
        std::size_t expected = 0;
        // Each comparison adds 0 or 1. The second row starts at offset 7, so with M = 3 its four
        // items are 7 to 10: shard 2 gets items 7 and 10, shard 3 item 8 and shard 1 item 9.
        for (std::size_t p = 0; p < row.seeds; ++p) expected += (offset + p) % m == static_cast<std::size_t>(k - 1);
        ASSERT_EQ(fs::exists(folder + "/" + base + ".csv"), expected > 0) << row.folder << " " << k;
        // A shard may have no item in a small folder. The chain is item 16 alone, which goes to
        // shard 2 for both M = 3 and M = 5, so the other shards leave no part there.
        if (expected == 0) continue;
        const Manifest part = load(folder, base);
        EXPECT_EQ(part.rows.size(), expected) << row.folder << " " << k;
        EXPECT_EQ(part.comments.at(2), "# shard: " + std::to_string(k) + "/" + std::to_string(m) +
                                            " offset=" + std::to_string(offset));
        per_shard[k] += static_cast<int>(part.rows.size());
      }
      // The next row goes on counting where this one stops: the offsets are 0, 7, 11 and 16.
      offset += row.seeds;
    }
    // Balanced to one aggregate.
    int lo = 1 << 30, hi = 0;
    // 17 items make 6, 6 and 5 over three shards, and 4, 4, 3, 3 and 3 over five. Numbering each
    // row from 0 would give the low shards the extra item of every row.
    for (const auto& [k, n] : per_shard) lo = std::min(lo, n), hi = std::max(hi, n);
    EXPECT_LE(hi - lo, 1);
    const Result j = aggtool({"join", out});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_TRUE(has(j.err, "17 aggregates in 4 of the 4 folders")) << j.err;
    for (const GridRow& row : grid_rows) {
      EXPECT_EQ(whole_manifest_without_time(out + "/" + row.folder),
                whole_manifest_without_time(dir / ("sweep/" + row.folder)))
          << row.folder;
      EXPECT_EQ(all_bytes(out + "/" + row.folder), all_bytes(dir / ("sweep/" + row.folder)));
    }
  }

  // A missing row's shard is named by the sweep's join; another sweep in
  // the same folder is refused.
  const std::string out = dir / "sharded3";
  fs::remove(out + "/cca_n150_kf4.5_df2.2/cca_n150_kf4.5_df2.2_10.dat");  // item 10: shard 2 of 3
  const Result j = aggtool({"join", out});
  EXPECT_EQ(j.status, 3) << j.err;
  EXPECT_TRUE(has(j.err, "1 of 4 aggregates are missing (seed 10), of shard 2 of 3")) << j.err;
  // One folder that is not complete does not hold back the others: 17 - 4 = 13 aggregates are
  // joined in the remaining three.
  EXPECT_TRUE(has(j.err, "13 aggregates in 3 of the 4 folders")) << j.err;
  EXPECT_TRUE(has(j.err, "run shard 2 of 3 again with the same sweep")) << j.err;
  // It differs from the grid in its rows and in the seeds of the first, 1-8 in place of 1-7,
  // though that row would have the same folder name.
  write_file(dir / "other.csv", "npart,kf,df,mode,seeds\n150,4.5,1.8,cca,1-8\n");
  const Result other = aggtool({"batch", "--sweep", dir / "other.csv", "--out", out, "--shard", "2/3"});
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(has(other.err, "holds another sweep")) << other.err;
  const Result rerun = aggtool({"batch", "--sweep", dir / "grid.csv", "--out", out, "--shard", "2/3"});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  // Shard 2 of 3 owns items 1, 4, 7, 10, 13 and 16. Only item 10 lost its file, so its row in the
  // part is not enough to count it as built.
  EXPECT_TRUE(has(rerun.err, "(1 built, 5 already there)")) << rerun.err;
  ASSERT_EQ(aggtool({"join", out}).status, 0);
}

TEST(Sweep, RefusesFilesThatAreNotAGrid) {
  struct Case {
    std::string text;
    // The line the error must name, counted from 1 with the header and comments included, or 0
    // where the trouble is with the file as a whole.
    std::int64_t line;
    std::string message;
  };
  const std::string head = "npart,kf,df,mode,seeds\n";
  const std::vector<Case> cases = {
      {"", 0, "no header line"},
      {"# only a comment\n\n", 0, "no header line"},
      {head, 0, "no row below the header"},
      {"npart,kf,df,mode\n", 1, "no column 'seeds'"},
      {"npart,kf,df,mode,seeds,colour\n", 1, "unknown column 'colour'"},
      {"npart,kf,df,mode,seeds,kf\n", 1, "column 'kf' is named twice"},
      {head + "100,4.5,1.8,cca\n", 2, "4 cells where the header names 5 columns"},
      {head + "100,4.5,1.8,cca,1-3,7\n", 2, "6 cells"},
      {head + "100,4.5,1.8,cca,\"1-3\n", 2, "a quoted cell is not closed"},
      {head + "100,4.5,1.8,cca,\"1-3\"x\n", 2, "text after a quoted cell"},
      {head + "100,4.5,1.8,cca,1\"-3\n", 2, "a quote inside a cell"},
      {head + "100,4.5,1.8,dlx,1-3\n", 2, "mode 'dlx'"},
      {head + "ten,4.5,1.8,cca,1-3\n", 2, "npart 'ten' is not a whole number"},
      {head + "100,4.5x,1.8,cca,1-3\n", 2, "kf '4.5x' is not a number"},
      {head + "100,,1.8,cca,1-3\n", 2, "only the chain goes without kf and Df"},
      {head + "80001,4.5,1.8,cca,1-3\n", 2, "--npart 80001"},
      {head + "100,4.5,3.5,cca,1-3\n", 2, "--df 3.5"},
      {head + "100,0,1.8,cca,1-3\n", 2, "--kf 0"},
      {head + "100,4.5,1.8,cca,3-1\n", 2, "runs backwards"},
      {head + "100,4.5,1.8,cca,\"1-3,2\"\n", 2, "seed 2 is given twice"},
      {"npart,kf,df,mode,seeds,nsamp\n100,4.5,1.8,cca,1,50\n", 2, "--nsamp 50"},
      {"npart,kf,df,mode,seeds,tol\n100,4.5,1.8,cca,1,2\n", 2, "tol '2': a contact tolerance of 0 to 1"},
      {head + "100,4.5,1.8,cca,1-3\n# a comment\n100,4.5,1.8,0,7\n", 4,
       "the same settings as line 2 (folder cca_n100_kf4.5_df1.8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<ensemble::SweepRow> rows;
    ensemble::FileError err;
    EXPECT_FALSE(ensemble::parse_sweep(c.text, "grid.csv", rows, err));
    EXPECT_EQ(err.line, c.line) << err.message;
    EXPECT_TRUE(has(err.message, c.message)) << err.message;
    // A refused file hands back no rows at all, not even the good ones above the bad line.
    EXPECT_TRUE(rows.empty());
  }
  // A byte order mark, CR LF line ends, spaces and quotes are read as a
  // spreadsheet writes them.
  std::vector<ensemble::SweepRow> rows;
  ensemble::FileError err;
  // The text starts with the three bytes of a UTF-8 byte order mark. Left in place they would
  // become part of the first column's name, and npart would not be recognised.
  ASSERT_TRUE(ensemble::parse_sweep("\xEF\xBB\xBFnpart,kf,df,mode,seeds\r\n 300 , 4.5 ,1.8, pca , \"1-4,9\" \r\n",
                                "grid.csv", rows, err))
      << err.message;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].settings.npart, 300);
  // Without an nsamp column the sample is as large as the aggregate.
  EXPECT_EQ(rows[0].settings.nsamp, 300);
  // 4.5 is exact in binary, so comparing with == is sound here.
  EXPECT_EQ(rows[0].settings.kf, 4.5f);
  EXPECT_EQ(rows[0].settings.mode, aggregate::Mode::particle_cluster);
  EXPECT_EQ(rows[0].seeds.text(), "1-4,9");
  EXPECT_EQ(rows[0].folder(), "pca_n300_kf4.5_df1.8");

  // The command names the file and line, and refuses settings beside --sweep.
  Scratch dir;
  write_file(dir / "bad.csv", head + "100,4.5,1.8,cca,1-3\n100,4.5,9,cca,1\n");
  const Result r = aggtool({"batch", "--sweep", dir / "bad.csv", "--out", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.err, dir / "bad.csv" + ":3: --df 9")) << r.err;
  write_file(dir / "good.csv", head + "100,4.5,1.8,cca,1-3\n");
  // Settings come from the grid alone. A value beside it would leave open which of the two counts,
  // so it is refused by name.
  for (const char* option : {"--npart", "--seeds", "--kf"}) {
    const Result s = aggtool({"batch", "--sweep", dir / "good.csv", option, "5", "--out", dir / "out"});
    EXPECT_EQ(s.status, 1);
    EXPECT_TRUE(has(s.err, std::string(option) + " with --sweep")) << s.err;
  }
  // Neither the bad grid nor the good one with an extra option got as far as making the output
  // folder.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
