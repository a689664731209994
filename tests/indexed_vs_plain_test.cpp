// Whole runs of the indexed build and of the build with the plain complete
// searches, on the same input: the coordinate file, the console and the
// error stream must be the same bytes, and both runs must end the same way.
// Each case is its own test, so that they can run side by side.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace test_support;

struct Case {
  std::int32_t mode;   // iccmod: 0 cluster-cluster, 1 particle-cluster
  std::int32_t npart;  // monomers of the aggregate
  std::int32_t nsamp;  // monomers of the sample
  const char* kf;      // prefactor and fractal dimension as written in the input
  const char* df;
  std::int32_t seed;
};

std::string values_line(const Case& c) {
  std::ostringstream s;
  s << c.npart << " " << c.nsamp << " " << c.kf << " " << c.df << " " << c.mode << " " << c.seed;
  return s.str();
}

// Shown by the test framework when a case fails.
void PrintTo(const Case& c, std::ostream* os) { *os << "input values '" << values_line(c) << "'"; }

struct Outcome {
  RunResult run;
  std::string coordinates;
};

Outcome run_in_fresh_directory(const Case& c, const std::string& program) {
  ScratchDir dir;
  write_input(dir.path, "indexed against plain", values_line(c), "out.dat");
  RunOptions o;
  o.executable = program;
  o.timeout_seconds = 300.0;
  Outcome out;
  out.run = run_aggregate(dir.path, o);
  out.coordinates = read_file(dir / "out.dat");
  return out;
}

class IndexedVsPlain : public testing::TestWithParam<Case> {};

TEST_P(IndexedVsPlain, SameBytesOnEveryStream) {
  const Case c = GetParam();
  const Outcome plain = run_in_fresh_directory(c, AGGREGATE_PLAIN_EXE);
  const Outcome indexed = run_in_fresh_directory(c, AGGREGATE_EXE);
  ASSERT_FALSE(plain.run.timed_out);
  ASSERT_FALSE(indexed.run.timed_out);
  // Both ran to the end and wrote every monomer.
  EXPECT_EQ(plain.run.status, 0);
  EXPECT_EQ(plain.run.signal, 0);
  EXPECT_EQ(plain.coordinates.size(), static_cast<std::size_t>(c.npart) * 62u);
  EXPECT_EQ(indexed.run.status, plain.run.status);
  EXPECT_EQ(indexed.run.signal, plain.run.signal);
  EXPECT_EQ(indexed.run.err, plain.run.err);
  // The console first, then the coordinates: a difference in the messages
  // of the sticking procedures usually explains one in the coordinates.
  if (indexed.run.out != plain.run.out) {
    const auto a = lines_of(indexed.run.out), b = lines_of(plain.run.out);
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    ADD_FAILURE() << "console differs from line " << k + 1 << ": indexed '"
                  << (k < a.size() ? a[k] : "<end>") << "', plain '"
                  << (k < b.size() ? b[k] : "<end>") << "'";
  }
  if (indexed.coordinates != plain.coordinates) {
    std::size_t k = 0;
    while (k < indexed.coordinates.size() && k < plain.coordinates.size() &&
           indexed.coordinates[k] == plain.coordinates[k]) {
      ++k;
    }
    ADD_FAILURE() << "coordinate files differ from record " << k / 62 + 1 << " of " << c.npart
                  << " (sizes " << indexed.coordinates.size() << " and "
                  << plain.coordinates.size() << ")";
  }
}

// Sizes are chosen so that the plain build finishes all of them in about a
// quarter of a minute on one core; the prefactors and dimensions span
// soot-like aggregates (kf 4.5, Df 1.8), many small merges that exhaust
// their trials (kf 1.3), compact clusters that do not fit and make the
// monomer sticking search outwards (kf 20, Df 2.5), and open ones (kf 1,
// Df 1.5). The sample may be larger than the aggregate, so that passes
// start afresh, and the seeds include a negative one.
const Case cases[] = {
    {1, 300, 300, "4.5", "1.8", 1},
    {1, 1500, 1500, "4.5", "1.8", 5},
    {1, 1000, 1000, "4.5", "1.8", -37},
    {1, 700, 700, "1.3", "1.8", 3},
    {1, 300, 300, "20", "2.5", 9},
    {1, 300, 300, "1", "1.5", 11},
    {0, 3000, 3000, "4.5", "1.8", 21},
    {0, 5000, 5000, "4.5", "1.8", 12345},
    {0, 2000, 2000, "1.3", "1.8", 43},
    {0, 60, 60, "20", "2.5", 13},
    {0, 1000, 1000, "1", "1.5", 17},
    {0, 300, 500, "4.5", "1.8", 19},
    {1, 500, 800, "4.5", "1.8", 41},
    {0, 30, 100, "1.3", "1.8", 7},
};

std::string case_name(const testing::TestParamInfo<Case>& p) {
  const Case& c = p.param;
  auto digits = [](const char* v) {
    std::string s;
    for (const char* q = v; *q; ++q) {
      if (*q != '.') s += *q;
    }
    return s;
  };
  return std::string(c.mode == 0 ? "cc" : "pc") + "_n" + std::to_string(c.npart) + "_of" +
         std::to_string(c.nsamp) + "_kf" + digits(c.kf) + "_df" + digits(c.df) + "_seed" +
         (c.seed < 0 ? "m" : "") + std::to_string(c.seed < 0 ? -c.seed : c.seed);
}

INSTANTIATE_TEST_SUITE_P(ModesSizesLawsSeeds, IndexedVsPlain, testing::ValuesIn(cases), case_name);

}  // namespace
