// Whole builds with the indexed searches and with the plain complete
// searches, in this process, on the same settings: the coordinate records
// and every report of the build (messages, progress, counts) must be the
// same. Each case is its own test, so that they can run side by side.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "aggregation/search_mode.h"
#include "api/build.h"
#include "text/text_formats.h"

namespace {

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
void PrintTo(const Case& c, std::ostream* os) { *os << "settings '" << values_line(c) << "'"; }

// The reports of a build as lines: the console's two messages as it lays
// them out, and each progress report.
class Reports final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    merge_failure_line(line_);
    lines.push_back(std::string(line_.view()) + " " + std::to_string(np1) + "+" +
                    std::to_string(npc));
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    misfit_line1(line_, np3);
    std::string text(line_.view());
    misfit_line2(line_, rn, rgn);
    lines.push_back(text + std::string(line_.view()));
  }
  void progress(const aggregate::Progress& p) override {
    lines.push_back("progress " + std::to_string(p.largest) + " " + std::to_string(p.pass) + " " +
                    std::to_string(p.merges));
  }
  std::vector<std::string> lines;

 private:
  TextLine line_;
};

struct Built {
  std::string coordinates;
  std::vector<std::string> reports;
  aggregate::Outcome outcome;
};

template <class Search>
Built build(const Case& c) {
  const aggregate::Settings s{c.npart, c.nsamp, std::stof(c.kf), std::stof(c.df),
                              aggregate::mode_of(c.mode), c.seed};
  const auto ws = aggregate::Workspace::create();
  EXPECT_TRUE(ws);
  std::vector<aggregate::Point> out(static_cast<std::size_t>(c.npart));
  Reports reports;
  Built b;
  const aggregate::Error e = build_with<Search>(*ws, s, out, &b.outcome, &reports);
  EXPECT_FALSE(e) << e.message;
  b.coordinates = aggregate::coordinate_text(out);
  b.reports = std::move(reports.lines);
  return b;
}

class IndexedVsPlain : public testing::TestWithParam<Case> {};

TEST_P(IndexedVsPlain, SameRecordsAndReports) {
  const Case c = GetParam();
  const Built plain = build<PlainSearch>(c);
  const Built indexed = build<IndexedSearch>(c);
  EXPECT_EQ(plain.outcome.n, c.npart);
  EXPECT_EQ(indexed.outcome.n, plain.outcome.n);
  EXPECT_EQ(indexed.outcome.merges_not_combined, plain.outcome.merges_not_combined);
  EXPECT_EQ(indexed.outcome.misfits, plain.outcome.misfits);
  EXPECT_EQ(indexed.outcome.passes, plain.outcome.passes);
  // The reports first, then the coordinates: a difference in the messages
  // of the sticking procedures usually explains one in the coordinates.
  if (indexed.reports != plain.reports) {
    const auto& a = indexed.reports;
    const auto& b = plain.reports;
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    ADD_FAILURE() << "reports differ from report " << k + 1 << ": indexed '"
                  << (k < a.size() ? a[k] : "<end>") << "', plain '"
                  << (k < b.size() ? b[k] : "<end>") << "'";
  }
  if (indexed.coordinates != plain.coordinates) {
    std::size_t k = 0;
    while (k < indexed.coordinates.size() && k < plain.coordinates.size() &&
           indexed.coordinates[k] == plain.coordinates[k]) {
      ++k;
    }
    ADD_FAILURE() << "coordinate records differ from record " << k / 62 + 1 << " of " << c.npart;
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
