// The smallest aggregates in every mode, with both builds of the program:
// each run completes within a time bound (the harness kills a run past it
// and the test fails), also with samples far larger than the aggregate
// where the first pass cannot miss, and with fractal laws at the edges of
// the float range.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate_checks.h"
#include "test_support.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;

struct Law {
  const char* kf;
  const char* df;
  bool usual;  // one that touching spheres can follow: contacts are checked
};

TEST(SmallRuns, SizesUpToThreeCompleteInEveryMode) {
  const Law laws[] = {{"4.5", "1.8", true},  {"1e-30", "1.8", false}, {"4.5", "1e-30", false},
                      {"4.5", "1e30", false}, {"3.4e38", "3.4e38", false},
                      {"1e-45", "1e-45", false}};
  const int sizes[] = {-2, 0, 1, 2, 3};
  const int modes[] = {-1, 0, 1, 9};
#ifdef AGGREGATE_PLAIN_EXE
  const std::vector<std::string> executables = {AGGREGATE_EXE, AGGREGATE_PLAIN_EXE};
#else
  const std::vector<std::string> executables = {AGGREGATE_EXE};
  std::cout << "aggregate_plain is not built (AGGREGATE_BUILD_PLAIN=OFF): "
               "only the indexed program is run\n";
#endif
  for (const std::string& exe : executables) {
    for (const Law& law : laws) {
      for (int mode : modes) {
        for (int n : sizes) {
          // The sample as given (0 is raised to n) and, where the first pass
          // is sure to succeed, far larger than the aggregate. With mode 0
          // and n = 3 a larger sample is the unbounded search of dropped
          // passes, left out here.
          std::vector<int> samples = {n, 0};
          if (mode != 0 || n <= 2) samples.push_back(80000);
          for (int nsamp : samples) {
            const std::string values = std::to_string(n) + " " + std::to_string(nsamp) + " " +
                                       law.kf + " " + law.df + " " + std::to_string(mode) + " 77";
            SCOPED_TRACE(exe + ": " + values);
            ScratchDir dir;
            write_input(dir.path, "small", values, "out.dat");
            RunOptions o;
            o.executable = exe;
            o.timeout_seconds = 30;
            const RunResult r = run_aggregate(dir.path, o);
            ASSERT_FALSE(r.timed_out);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_FALSE(lines_of(r.out).empty());
            EXPECT_EQ(lines_of(r.out).back(), "  OK OK OK --------------");
            const auto points = read_coordinates(dir / "out.dat");
            EXPECT_EQ(points.size(), static_cast<std::size_t>(std::max(n, 0)));
            if (law.usual && points.size() >= 2) {
              const auto shape = aggregate_checks::shape_of(points, 1e-4);
              EXPECT_TRUE(shape.contacts_connected);
              EXPECT_GE(shape.min_distance, 2.0 - 1e-4);
            }
          }
        }
      }
    }
  }
}

}  // namespace
