// Workspaces in different threads build at once and share nothing: a table
// of settings built on 8 threads at the same time gives, for every entry,
// the same coordinate records and the same reports as the same builds done
// one after the other. Only the public API is used. This test also runs in
// a build with ThreadSanitizer (tests/run_all.sh), which catches any state
// that two builds would share.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"

using namespace aggregate::detail;

namespace {

// The reports of one build, in their order, as text.
class Log final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    text += "merge " + std::to_string(np1) + " " + std::to_string(npc) + "\n";
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    text += "misfit " + std::to_string(np3) + " " + std::to_string(rn) + " " +
            std::to_string(rgn) + "\n";
  }
  void progress(const aggregate::Progress& p) override {
    ++reports;
    last = p;
  }
  std::string text;
  std::int64_t reports = 0;
  aggregate::Progress last;
};

struct Result {
  std::string records;
  std::string reports;
};

// A reference build into floats and its records; a refined one into
// doubles and the bits of every coordinate.
Result build_one(aggregate::Workspace& ws, const aggregate::Settings& s) {
  const auto n = static_cast<std::size_t>(std::max(0, s.npart));
  Log log;
  aggregate::Outcome outcome;
  aggregate::Error e;
  Result r;
  auto bits = [&r](double v) { r.records += std::to_string(std::bit_cast<std::uint64_t>(v)) + " "; };
  if (s.radii.shape != aggregate::RadiiShape::equal) {
    std::vector<aggregate::PointD> out(n);
    std::vector<double> radii(n);
    e = aggregate::build(ws, s, out, radii, &outcome, &log);
    for (const aggregate::PointD& p : out) {
      for (const double v : {p.x, p.y, p.z}) bits(v);
    }
    for (const double a : radii) bits(a);
  } else if (s.precision == aggregate::Precision::refined) {
    std::vector<aggregate::PointD> out(n);
    e = aggregate::build(ws, s, out, &outcome, &log);
    for (const aggregate::PointD& p : out) {
      for (const double v : {p.x, p.y, p.z}) bits(v);
    }
  } else {
    std::vector<aggregate::Point> out(n);
    e = aggregate::build(ws, s, out, &outcome, &log);
    r.records = aggregate::coordinate_text(out);
  }
  if (e) r.records = "error: " + e.message;
  r.reports = log.text + "reports " + std::to_string(log.reports) + " pass " +
              std::to_string(log.last.pass) + " merges " + std::to_string(log.last.merges) +
              " outcome " + std::to_string(outcome.n) + " " +
              std::to_string(outcome.merges_not_combined) + " " + std::to_string(outcome.misfits) +
              " " + std::to_string(outcome.passes) + "\n";
  return r;
}

// Every mode, laws that meet the law and ones that report (kf 1.3: merges
// not combined; kf 20, Df 2.5: monomers that do not fit), samples larger
// than the aggregate (dropped passes), a refused law, sizes that take the
// cell grids into use, in both precisions; kept small enough for
// ThreadSanitizer.
std::vector<aggregate::Settings> table() {
  using aggregate::Mode;
  std::vector<aggregate::Settings> t;
  const std::int32_t seeds[] = {1, -2, 3};
  for (const std::int32_t seed : seeds) {
    t.push_back({400, 400, 4.5f, 1.8f, Mode::cluster_cluster, seed});
    t.push_back({600, 600, 4.5f, 1.8f, Mode::particle_cluster, seed});
    t.push_back({120, 120, 1.3f, 1.8f, Mode::cluster_cluster, seed});
    t.push_back({150, 150, 1.3f, 1.8f, Mode::particle_cluster, seed});
    t.push_back({80, 80, 20.0f, 2.5f, Mode::particle_cluster, seed});
    t.push_back({40, 90, 4.5f, 1.8f, Mode::cluster_cluster, seed});
    t.push_back({300, 500, 2.0f, 1.5f, Mode::particle_cluster, seed});
    t.push_back({500, 500, 1.0f, 1.0f, Mode::chain, seed});
  }
  // The same in the refined precision, in doubles.
  const std::size_t reference = t.size();
  for (std::size_t k = 0; k < reference; ++k) {
    aggregate::Settings s = t[k];
    s.precision = aggregate::Precision::refined;
    t.push_back(s);
  }
  t.push_back({100, 100, 0.0f, 1.8f, Mode::cluster_cluster, 4});
  return t;
}

TEST(Concurrency, EightThreadsBuildWhatOneBuildsInTurn) {
  const std::vector<aggregate::Settings> settings = table();
  std::vector<Result> in_turn;
  {
    const auto ws = aggregate::Workspace::create();
    ASSERT_TRUE(ws);
    for (const aggregate::Settings& s : settings) in_turn.push_back(build_one(*ws, s));
  }

  // Each thread takes the next entry of the table, twice round, into its
  // own workspace, so that workspaces are reused and the threads overlap.
  constexpr int threads = 8;
  std::vector<Result> at_once(2 * settings.size());
  std::atomic<std::size_t> next{0};
  std::vector<char> made(threads, 0);
  std::vector<std::thread> pool;
  for (int k = 0; k < threads; ++k) {
    pool.emplace_back([&, k] {
      const auto ws = aggregate::Workspace::create();
      if (!ws) return;
      made[static_cast<std::size_t>(k)] = 1;
      for (std::size_t i = next++; i < at_once.size(); i = next++) {
        at_once[i] = build_one(*ws, settings[i % settings.size()]);
      }
    });
  }
  for (std::thread& t : pool) t.join();

  for (int k = 0; k < threads; ++k) EXPECT_EQ(made[static_cast<std::size_t>(k)], 1) << k;
  for (std::size_t i = 0; i < at_once.size(); ++i) {
    const std::size_t j = i % settings.size();
    const aggregate::Settings& s = settings[j];
    SCOPED_TRACE(testing::Message() << "entry " << j << ": npart " << s.npart << " nsamp "
                                    << s.nsamp << " kf " << s.kf << " df " << s.df << " mode "
                                    << static_cast<int>(s.mode) << " seed " << s.seed);
    EXPECT_EQ(at_once[i].records, in_turn[j].records);
    EXPECT_EQ(at_once[i].reports, in_turn[j].reports);
  }
  // The table reaches both messages and a refusal, so the reports compared
  // above are not all empty.
  std::size_t merges = 0, misfits = 0, errors = 0;
  for (const Result& r : in_turn) {
    merges += r.reports.find("merge ") != std::string::npos;
    misfits += r.reports.find("misfit ") != std::string::npos;
    errors += r.records.rfind("error: ", 0) == 0;
  }
  EXPECT_GT(merges, 0u);
  EXPECT_GT(misfits, 0u);
  EXPECT_EQ(errors, 1u);
}

// The threads of one build test the trials of its merges side by side: the
// records and reports of the cluster-cluster entries of the table (the
// other modes take no threads), and of builds whose merges take many trials
// (kf 1.3), a large second cluster or many turns (Df 2.5), of monomers of
// their own radii too, are the same on one, two and all the machine's cores
// (at least three).
TEST(Concurrency, ThreadsOfABuildChangeNoRecordNorReport) {
  using aggregate::Mode;
  std::vector<aggregate::Settings> settings;
  for (const aggregate::Settings& s : table()) {
    if (s.mode == Mode::cluster_cluster) settings.push_back(s);
  }
  for (const aggregate::Precision p : {aggregate::Precision::reference,
                                       aggregate::Precision::refined}) {
    settings.push_back({1000, 1000, 1.3f, 1.8f, Mode::cluster_cluster, 5, p});
    settings.push_back({1500, 1500, 4.5f, 1.8f, Mode::cluster_cluster, -6, p});
    // Compact: most trials of the large merges reach the turn.
    settings.push_back({3000, 3000, 4.5f, 2.5f, Mode::cluster_cluster, 7, p});
  }
  // Monomers of their own radii: the team's trials with the radii's pairs.
  const aggregate::ParsedRadii lognormal = aggregate::radii_of("lognormal:1.3");
  ASSERT_FALSE(lognormal.error);
  for (const float df : {1.8f, 2.5f}) {
    aggregate::Settings s{1500, 1500, 1.3f, df, Mode::cluster_cluster, 11, aggregate::Precision::refined};
    s.radii = lognormal.radii;
    settings.push_back(s);
  }
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  const int all = std::max(3, static_cast<int>(std::thread::hardware_concurrency()));
  std::size_t merges = 0;
  for (aggregate::Settings s : settings) {
    SCOPED_TRACE(testing::Message() << "npart " << s.npart << " nsamp " << s.nsamp << " kf "
                                    << s.kf << " df " << s.df << " mode "
                                    << static_cast<int>(s.mode) << " seed " << s.seed
                                    << " precision " << static_cast<int>(s.precision));
    const Result one = build_one(*ws, s);
    merges += one.reports.find("merge ") != std::string::npos;
    for (const int threads : {2, all}) {
      s.threads = threads;
      const Result many = build_one(*ws, s);
      EXPECT_EQ(many.records, one.records) << threads << " threads";
      EXPECT_EQ(many.reports, one.reports) << threads << " threads";
    }
  }
  EXPECT_GT(merges, 0u);
}

}  // namespace
