// Fractal laws that no coordinate record can hold: the refusal of a law
// before anything is built, and the check of the finished aggregate before
// any record is written, over a table of laws from ordinary to extreme.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "api/workspace_state.h"
#include "aggregation/fractal_law.h"
#include "aggregation/law_limits.h"
#include "aggregation/ppclus.h"
#include "aggregation/search_mode.h"
#include "aggregation/workspace.h"
#include "test_support.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

float rkf1_of(float kf, float df) { return length_scale(scaled_prefactor(kf, df), df); }

struct LawCase {
  std::int32_t iccmod;
  std::int32_t npart;
  float kf;
  float df;
  LawFault fault;
};

TEST(LawLimits, OnlyClusterClusterLawsThatNoAggregateEscapesAreRefused) {
  const LawCase cases[] = {
      // Laws that touching spheres follow.
      {0, 80000, 4.5f, 1.8f, LawFault::none},
      {0, 80000, 1.3f, 1.8f, LawFault::none},
      {0, 10000, 20.0f, 2.5f, LawFault::none},
      {0, 1000, 8.0f, 1.0f, LawFault::none},
      // Radii that overflow or are not numbers (0 times infinity) at every size.
      {0, 20, 4.5f, 1e30f, LawFault::not_finite},
      {0, 80000, 4.5f, 1e30f, LawFault::not_finite},
      {0, 20, 4.5f, 1e-5f, LawFault::not_finite},
      // Radii that are numbers but far beyond the records from the smallest
      // merge on.
      {0, 1000, 1e-30f, 1.0f, LawFault::too_wide},
      {0, 20, 1e-30f, 1.8f, LawFault::too_wide},
      // A steep law wide only for the last merges: the largest clusters of
      // 20 are placed too far apart, those of 1000 not all of them.
      {0, 20, 1.0f, 0.05f, LawFault::too_wide},
      {0, 1000, 20.0f, 0.3f, LawFault::none},
      // Below 20 monomers an aggregate without general merges is too likely.
      {0, 19, 4.5f, 1e30f, LawFault::none},
      {0, 3, 1e-30f, 1.0f, LawFault::none},
      // Particle-cluster aggregation and the chain never leave the records.
      {1, 80000, 4.5f, 1e30f, LawFault::none},
      {7, 1000, 1e-30f, 1.0f, LawFault::none},
      {-1, 80000, 1e-30f, 1e-5f, LawFault::none},
      // The size is limited to the capacity first.
      {0, 2000000000, 4.5f, 1e30f, LawFault::not_finite},
  };
  for (const LawCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.iccmod) + ", " + std::to_string(c.npart) +
                 " monomers, kf " + std::to_string(c.kf) + ", Df " + std::to_string(c.df));
    EXPECT_EQ(law_fault(c.iccmod, c.npart, rkf1_of(c.kf, c.df), c.df), c.fault);
  }
}

// The aggregate that the pairing builds, as the run would hand it over.
std::vector<Point3> built(std::int32_t npart, std::int32_t nsamp, float kf, float df,
                          std::int32_t seed) {
  static const std::unique_ptr<aggregate::Workspace> workspace = aggregate::Workspace::create();
  std::vector<Point3> xp(npd);
  const float rkf1 = rkf1_of(kf, df);
  aggregate::Events quiet;  // the merges' failure lines are not wanted
  ppclus<IndexedSearch>(WorkspaceAccess::state(*workspace), quiet, npart, nsamp, rkf1, df, 0, xp, seed);
  xp.resize(static_cast<std::size_t>(npart));
  return xp;
}

bool writable(const std::vector<Point3>& points) {
  for (const Point3& p : points) {
    if (!fixed_field_holds(p.x, 14, 6) || !fixed_field_holds(p.y, 14, 6) ||
        !fixed_field_holds(p.z, 14, 6)) {
      return false;
    }
  }
  return true;
}

TEST(LawLimits, RefusedLawsGiveNoWritableAggregateForAnySeedTried) {
  struct Built {
    std::int32_t npart, nsamp;
    float kf, df;
  };
  const Built laws[] = {{20, 20, 4.5f, 1e30f}, {20, 40, 4.5f, 1e-5f}, {24, 24, 1e-30f, 1.8f},
                        {20, 20, 1.0f, 0.05f}, {40, 40, 1e-10f, 1.0f}};
  for (const Built& law : laws) {
    ASSERT_NE(law_fault(0, law.npart, rkf1_of(law.kf, law.df), law.df), LawFault::none);
    for (std::int32_t seed : {1, 2, 3, 7, 12345, -99, 2147483647}) {
      SCOPED_TRACE(std::to_string(law.npart) + " of " + std::to_string(law.nsamp) + ", kf " +
                   std::to_string(law.kf) + ", Df " + std::to_string(law.df) + ", seed " +
                   std::to_string(seed));
      EXPECT_FALSE(writable(built(law.npart, law.nsamp, law.kf, law.df, seed)));
    }
  }
}

// Whole runs over the same kind of table: what is written, refused, or
// stopped after the build, with an older output in place.
TEST(LawLimits, WholeRunsWriteRefuseOrStop) {
  enum class Outcome { written, refused, stopped };
  struct Case {
    std::string values;
    Outcome outcome;
    std::string message;  // of a refusal or a stop
  };
  const std::string nan_law = "Law of items 3 and 4 in list input gives coordinates that are not numbers";
  const std::string wide_law =
      "Law of items 3 and 4 in list input gives coordinates too large for their field";
  const std::string wide = "Coordinate too large for its field in record ";
  const std::string nan = "Coordinate that is not a number in record ";
  // The record numbers are those of the first record that the program wrote
  // with asterisks or NaN before it checked its aggregates.
  const Case cases[] = {
      {"1000 1000 4.5 1.8 0 12345", Outcome::written, ""},
      {"300 300 20 2.5 1 12345", Outcome::written, ""},
      {"1000 1000 1e-30 1 1 7", Outcome::written, ""},
      {"200 200 4.5 1e30 3 7", Outcome::written, ""},
      {"5 5 1e-10 1.8 0 12345", Outcome::written, ""},
      {"3 3 1e-30 1 0 12345", Outcome::stopped, wide + "1"},
      {"10 10 4.5 1e30 0 7", Outcome::stopped, nan + "1"},
      {"100 100 1 0.3 0 12345", Outcome::stopped, wide + "1"},
      {"1000 1000 20 0.3 0 12345", Outcome::stopped, wide + "965"},
      // Clusters at infinity: a monomer must still be placed beside them,
      // and the run ends.
      {"19 19 1 0.05 0 2", Outcome::stopped, wide + "1"},
      {"20 20 1 0.05 0 2", Outcome::refused, wide_law},
      {"1000 1000 1e-30 1 0 7", Outcome::refused, wide_law},
      {"80000 80000 4.5 1e30 0 1", Outcome::refused, nan_law},
      {"30 60 4.5 1e-5 0 3", Outcome::refused, nan_law},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    ScratchDir dir;
    write_input(dir.path, "law", c.values, "out.dat");
    write_file(dir / "out.dat", "old\n");
    RunOptions o;
    o.timeout_seconds = 60;
    const RunResult r = run_aggregate(dir.path, o);
    ASSERT_FALSE(r.timed_out);
    const std::vector<std::string> console = lines_of(r.out);
    switch (c.outcome) {
      case Outcome::written: {
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_FALSE(console.empty());
        EXPECT_EQ(console.back(), "  OK OK OK --------------");
        const std::string records = read_file(dir / "out.dat");
        EXPECT_EQ(records.find_first_of("*NI"), std::string::npos);
        EXPECT_EQ(read_coordinates(dir / "out.dat").size(),
                  static_cast<std::size_t>(std::stoi(c.values)));
        break;
      }
      case Outcome::refused: {
        expect_failure(r, "run_driver.cpp", 2, "input_.dat", c.message);
        EXPECT_EQ(console.size(), 3u);
        EXPECT_EQ(read_file(dir / "out.dat"), "old\n");
        // Before the first pause: without standard input it is still the
        // refusal, not the end of the input.
        RunOptions no_input;
        no_input.stdin_bytes = "";
        expect_failure(run_aggregate(dir.path, no_input), "run_driver.cpp", 2, "input_.dat",
                       c.message);
        break;
      }
      case Outcome::stopped:
        expect_failure(r, "run_driver.cpp", 1, "out.dat", c.message);
        ASSERT_FALSE(console.empty());
        EXPECT_NE(console.back(), "  OK OK OK --------------");
        EXPECT_EQ(read_file(dir / "out.dat"), "old\n");
        break;
    }
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"input_.dat", "out.dat"}));
  }
}

}  // namespace
