// Whole builds with the indexed searches and with the plain complete
// searches, in this process, on the same settings and in both precisions:
// the coordinate records and every report of the build (messages,
// progress, counts) must be the same. Each case is its own test, so that
// they can run side by side.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "aggregation/search_mode.h"
#include "api/build.h"
#include "test_support.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace aggregate::detail::test_support {

// Shown by the test framework when a case fails (found by argument-dependent
// lookup through the settings' namespace).
void PrintTo(const std::tuple<ConsoleValues, aggregate::Precision>& p, std::ostream* os) {
  PrintTo(std::get<0>(p), os);
  *os << " " << aggregate::precision_name(std::get<1>(p));
}

}  // namespace aggregate::detail::test_support

namespace {

using Case = test_support::ConsoleValues;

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

// The refined builds' coordinates are compared as the bits of their
// doubles, the reference builds' as their records.
std::string bits_of(const std::vector<aggregate::PointD>& p) {
  std::ostringstream s;
  s << std::hex;
  for (const aggregate::PointD& q : p) {
    s << std::bit_cast<std::uint64_t>(q.x) << " " << std::bit_cast<std::uint64_t>(q.y) << " "
      << std::bit_cast<std::uint64_t>(q.z) << "\n";
  }
  return s.str();
}

template <class Search>
Built build(const Case& c, aggregate::Precision precision) {
  aggregate::Settings s{c.npart, c.nsamp, std::stof(c.kf), std::stof(c.df),
                        aggregate::mode_of(c.mode), c.seed};
  s.precision = precision;
  const auto ws = aggregate::Workspace::create();
  EXPECT_TRUE(ws);
  Reports reports;
  Built b;
  if (precision == aggregate::Precision::reference) {
    std::vector<aggregate::Point> out(static_cast<std::size_t>(c.npart));
    const aggregate::Error e = build_with<Search, aggregate::Point>(
        *ws, s, std::span<aggregate::Point>(out), &b.outcome, &reports);
    EXPECT_FALSE(e) << e.message;
    b.coordinates = aggregate::coordinate_text(out);
  } else {
    std::vector<aggregate::PointD> out(static_cast<std::size_t>(c.npart));
    const aggregate::Error e = build_with<Search, aggregate::PointD>(
        *ws, s, std::span<aggregate::PointD>(out), &b.outcome, &reports);
    EXPECT_FALSE(e) << e.message;
    b.coordinates = bits_of(out);
  }
  b.reports = std::move(reports.lines);
  return b;
}

class IndexedVsPlain : public testing::TestWithParam<std::tuple<Case, aggregate::Precision>> {};

TEST_P(IndexedVsPlain, SameRecordsAndReports) {
  const auto [c, precision] = GetParam();
  const Built plain = build<PlainSearch>(c, precision);
  const Built indexed = build<IndexedSearch>(c, precision);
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
    const std::size_t record = precision == aggregate::Precision::reference
                                   ? k / 62
                                   : static_cast<std::size_t>(std::count(
                                         indexed.coordinates.begin(),
                                         indexed.coordinates.begin() + static_cast<long>(k), '\n'));
    ADD_FAILURE() << "coordinates differ from monomer " << record + 1 << " of " << c.npart;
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
    {300, 300, "4.5", "1.8", 1, 1},
    {1500, 1500, "4.5", "1.8", 1, 5},
    {1000, 1000, "4.5", "1.8", 1, -37},
    {700, 700, "1.3", "1.8", 1, 3},
    {300, 300, "20", "2.5", 1, 9},
    {300, 300, "1", "1.5", 1, 11},
    {3000, 3000, "4.5", "1.8", 0, 21},
    {5000, 5000, "4.5", "1.8", 0, 12345},
    {2000, 2000, "1.3", "1.8", 0, 43},
    {60, 60, "20", "2.5", 0, 13},
    {1000, 1000, "1", "1.5", 0, 17},
    {300, 500, "4.5", "1.8", 0, 19},
    {500, 800, "4.5", "1.8", 1, 41},
    {30, 100, "1.3", "1.8", 0, 7},
};

std::string case_name(const testing::TestParamInfo<std::tuple<Case, aggregate::Precision>>& p) {
  const Case& c = std::get<0>(p.param);
  auto digits = [](const char* v) {
    std::string s;
    for (const char* q = v; *q; ++q) {
      if (*q != '.') s += *q;
    }
    return s;
  };
  return std::string(c.mode == 0 ? "cc" : "pc") + "_n" + std::to_string(c.npart) + "_of" +
         std::to_string(c.nsamp) + "_kf" + digits(c.kf) + "_df" + digits(c.df) + "_seed" +
         (c.seed < 0 ? "m" : "") + std::to_string(c.seed < 0 ? -c.seed : c.seed) + "_" +
         std::string(aggregate::precision_name(std::get<1>(p.param)));
}

INSTANTIATE_TEST_SUITE_P(ModesSizesLawsSeeds, IndexedVsPlain,
                         testing::Combine(testing::ValuesIn(cases),
                                          testing::Values(aggregate::Precision::reference,
                                                          aggregate::Precision::refined)),
                         case_name);

}  // namespace
