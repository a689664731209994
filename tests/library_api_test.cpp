// The public API against the console program: the same settings give the
// same coordinate file and the same messages, in the same order; settings
// are checked and limited as the console program does; builds in a row do
// not depend on each other; the coordinate file is replaced whole or not
// at all.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aggregate/aggregate.h"
#include "allocation_counter.h"
#include "child_process.h"
#include "test_support.h"
#include "text/text_formats.h"

using namespace aggregate::detail;

namespace {

using namespace test_support;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif
#else
constexpr bool address_sanitizer = false;
#endif

// Everything a build reports: the messages laid out as the console writes
// them, and every progress report.
class Recorder final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t np1, std::int32_t npc) override {
    EXPECT_GE(np1, 1);
    EXPECT_GE(npc, 2);  // a single monomer is placed by monomer sticking
    merge_failure_line(line_);
    text.append(line_.view());
    ++merges_not_combined;
  }
  void monomer_not_fit(std::int32_t np3, float rn, float rgn) override {
    misfit_line1(line_, np3);
    text.append(line_.view());
    misfit_line2(line_, rn, rgn);
    text.append(line_.view());
    ++misfits;
  }
  void progress(const aggregate::Progress& p) override { reports.push_back(p); }

  std::string text;
  std::int64_t merges_not_combined = 0;
  std::int64_t misfits = 0;
  std::vector<aggregate::Progress> reports;

 private:
  TextLine line_;
};

using Case = ConsoleValues;

aggregate::Settings settings_of(const Case& c) {  // by the console program's rules
  aggregate::Settings s{c.npart, c.nsamp, std::stof(c.kf), std::stof(c.df),
                        aggregate::mode_of(c.mode), c.seed};
  s.rules = aggregate::Rules::console_program;
  return s;
}

struct ConsoleRun {
  std::string messages;  // standard output between the echo lines and the closing line
  std::string coordinates;
};

ConsoleRun run_console(const Case& c) {
  ScratchDir dir;
  write_input(dir.path, "library", values_line(c), "out.dat");
  const RunResult r = run_aggregate(dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  EXPECT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.back(), "  OK OK OK --------------");
  ConsoleRun run;
  for (std::size_t k = 3; k + 1 < lines.size(); ++k) run.messages += lines[k] + "\r\n";
  run.coordinates = read_file(dir / "out.dat");
  return run;
}

class SameAsConsole : public testing::TestWithParam<Case> {};

TEST_P(SameAsConsole, CoordinatesMessagesCountsAndProgress) {
  const Case c = GetParam();
  const ConsoleRun console = run_console(c);

  Recorder events;
  aggregate::Outcome outcome;
  aggregate::Error error;
  const std::vector<aggregate::Point> points =
      aggregate::build(settings_of(c), &outcome, &events, &error);
  ASSERT_FALSE(error) << error.message;
  EXPECT_EQ(aggregate::coordinate_text(points), console.coordinates);
  EXPECT_EQ(events.text, console.messages);

  const std::int32_t n = std::max(0, std::min(c.npart, aggregate::capacity));
  EXPECT_EQ(outcome.n, n);
  EXPECT_EQ(points.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(outcome.merges_not_combined, events.merges_not_combined);
  EXPECT_EQ(outcome.misfits, events.misfits);

  // One report after every merge, merges counted across passes; within a
  // pass the largest cluster never shrinks and never goes beyond the
  // aggregate's size (a larger sample can grow larger clusters: the report
  // stops at the size), and only the last pass ends on it. An aggregate laid
  // out without merges (a chain, a single monomer) reports once, complete.
  const auto& r = events.reports;
  if (n == 0) {
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(outcome.passes, 0);
    return;
  }
  if (c.mode < 0 || n == 1) {
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].largest, n);
    EXPECT_EQ(r[0].npart, n);
    EXPECT_EQ(r[0].merges, 0);
    EXPECT_EQ(outcome.passes, 1);
    return;
  }
  ASSERT_FALSE(r.empty());
  for (std::size_t k = 0; k < r.size(); ++k) {
    EXPECT_EQ(r[k].merges, static_cast<std::int64_t>(k + 1));
    EXPECT_EQ(r[k].npart, n);
    EXPECT_GE(r[k].largest, 2);
    EXPECT_LE(r[k].largest, n) << "report " << k;
    const bool last = k + 1 == r.size();
    if (last) {
      EXPECT_EQ(r[k].largest, n);
    }
    if (k > 0) {
      EXPECT_TRUE(r[k].pass == r[k - 1].pass || r[k].pass == r[k - 1].pass + 1);
      if (r[k].pass == r[k - 1].pass) {
        EXPECT_GE(r[k].largest, r[k - 1].largest);
      }
    }
  }
  EXPECT_EQ(r.front().pass, 1);
  EXPECT_EQ(outcome.passes, r.back().pass);
  const std::int32_t nsamp = std::max(n, std::min(c.nsamp, aggregate::capacity));
  if (nsamp == n) {
    // One pass: every merge takes one cluster away.
    EXPECT_EQ(r.back().largest, n);
    EXPECT_EQ(outcome.passes, 1);
    EXPECT_EQ(r.size(), static_cast<std::size_t>(n - 1));
  }
}

// Modes, laws that meet the law, exhaust merges (kf 1.3), do not fit (kf 20,
// Df 2.5) or are open (Df 1.5); sizes from none to beyond capacity; samples
// larger than the aggregate, so that passes are dropped; negative seeds.
const Case cases[] = {
    {1000, 1000, "4.5", "1.8", 0, 12345},
    {1000, 1000, "4.5", "1.8", 1, 12345},
    {300, 300, "1.3", "1.8", 0, 5},
    {300, 300, "1.3", "1.8", 1, -5},
    {60, 60, "20", "2.5", 0, 13},
    {200, 200, "20", "2.5", 1, 9},
    {500, 500, "1", "1.5", 0, -17},
    {30, 100, "1.3", "1.8", 0, 7},
    {300, 500, "4.5", "1.8", 0, 19},
    {500, 800, "4.5", "1.8", 1, 41},
    {3, 3, "4.5", "1.8", 0, 1},
    {2, 2, "4.5", "1.8", 1, 2},
    {2, 9, "4.5", "1.8", 0, 2},
    {1, 1, "4.5", "1.8", 0, 3},
    {0, 0, "4.5", "1.8", 1, 3},
    {-4, 2, "4.5", "1.8", 0, 3},
    {7, 7, "1", "1", -1, 1},
    {100000, 0, "0", "-1", -3, 8},
    {64, 64, "2.0", "2.0", 1, 2147483647},
    {64, 64, "2.0", "2.0", 0, -2147483647},
};

std::string case_name(const testing::TestParamInfo<Case>& p) {
  const Case& c = p.param;
  auto digits = [](const std::string& v) {
    std::string s;
    for (char ch : v) s += ch == '.' ? 'p' : ch == '-' ? 'm' : ch;
    return s;
  };
  const char* mode = c.mode < 0 ? "chain" : c.mode == 0 ? "cc" : "pc";
  return std::string(mode) + "_n" + digits(std::to_string(c.npart)) + "_of" +
         digits(std::to_string(c.nsamp)) + "_kf" + digits(c.kf) + "_df" + digits(c.df) + "_seed" +
         digits(std::to_string(c.seed));
}

INSTANTIATE_TEST_SUITE_P(Settings, SameAsConsole, testing::ValuesIn(cases), case_name);

std::string text_of(const aggregate::Settings& s, aggregate::Workspace& ws) {
  std::vector<aggregate::Point> out(static_cast<std::size_t>(std::max(0, s.npart)));
  const aggregate::Error e = aggregate::build(ws, s, out);
  EXPECT_FALSE(e) << e.message;
  return aggregate::coordinate_text(out);
}

TEST(Workspace, BuildsInARowDoNotDependOnEachOther) {
  aggregate::Error e;
  const auto ws = aggregate::Workspace::create(&e);
  ASSERT_TRUE(ws) << e.message;
  EXPECT_FALSE(e);
  const aggregate::Settings a{400, 400, 4.5f, 1.8f, aggregate::Mode::cluster_cluster, 3};
  const aggregate::Settings b{300, 300, 1.3f, 1.8f, aggregate::Mode::particle_cluster, 4};
  const aggregate::Settings chain{50, 50, 1.0f, 1.0f, aggregate::Mode::chain, 4};
  const std::string first_a = text_of(a, *ws);
  const std::string first_b = text_of(b, *ws);
  EXPECT_EQ(text_of(a, *ws), first_a);
  EXPECT_EQ(text_of(chain, *ws), aggregate::coordinate_text(aggregate::build(chain).points));
  EXPECT_EQ(text_of(b, *ws), first_b);
  EXPECT_EQ(aggregate::coordinate_text(aggregate::build(a).points), first_a);
  EXPECT_NE(first_a, text_of(aggregate::Settings{400, 400, 4.5f, 1.8f,
                                                 aggregate::Mode::cluster_cluster, 4},
                             *ws));
}

// A handler that throws at its k-th call, whichever handler that is; or,
// when only one kind is named, at the k-th call of that kind.
struct Thrown {
  std::int64_t call;
};
class ThrowAt final : public aggregate::Events {
 public:
  enum class Kind { any, merge, misfit, progress };
  ThrowAt(std::int64_t k, Kind kind) : k_(k), kind_(kind) {}
  void merge_not_combined(std::int32_t, std::int32_t) override { count(Kind::merge); }
  void monomer_not_fit(std::int32_t, float, float) override { count(Kind::misfit); }
  void progress(const aggregate::Progress&) override { count(Kind::progress); }
  std::int64_t calls = 0;

 private:
  void count(Kind k) {
    if (kind_ != Kind::any && k != kind_) return;
    if (++calls == k_) throw Thrown{calls};
  }
  std::int64_t k_;
  Kind kind_;
};

// The bytes of a reference build's records, or the bits of a refined one's
// doubles (the record rounds them to six decimals).
std::string result_of(std::span<const aggregate::PointD> p, aggregate::Precision precision) {
  if (precision == aggregate::Precision::reference) {
    std::vector<aggregate::Point> f;
    for (const auto& q : p) f.push_back({static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z)});
    return aggregate::coordinate_text(f);
  }
  std::string bits(p.size() * sizeof(aggregate::PointD), '\0');
  std::memcpy(bits.data(), p.data(), bits.size());
  return bits;
}

// An exception from a handler leaves build() at once, as the handler threw
// it; the outcome then reports no aggregate, and the workspace builds the
// next aggregate as a new workspace would, whatever stage the build was
// stopped at.
TEST(Events, HandlerThatThrowsStopsTheBuildAndLeavesTheWorkspaceReusable) {
  using aggregate::Mode;
  using aggregate::Precision;
  using Kind = ThrowAt::Kind;
  struct Stop {
    aggregate::Settings settings;
    Kind kind;  // the handler that throws
  };
  auto with = [](aggregate::Settings s, Precision p) {
    s.precision = p;
    return s;
  };
  const aggregate::Settings unfit{800, 800, 20.0f, 2.5f, Mode::particle_cluster, 9};
  const aggregate::Settings uncombined{1000, 1000, 1.3f, 1.8f, Mode::cluster_cluster, 43};
  const Stop stops[] = {
      {unfit, Kind::any},
      {unfit, Kind::misfit},
      {with(unfit, Precision::refined), Kind::any},
      {uncombined, Kind::any},
      {uncombined, Kind::merge},
      {with(uncombined, Precision::refined), Kind::progress},
  };
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  for (const Stop& c : stops) {
    SCOPED_TRACE(std::string(aggregate::precision_name(c.settings.precision)) + " build of " +
                 std::to_string(c.settings.npart) + ", mode " +
                 std::to_string(static_cast<std::int32_t>(c.settings.mode)) + ", handler " +
                 std::to_string(static_cast<int>(c.kind)));
    // A whole build in a workspace of its own, and how often it calls the
    // handler that is to throw.
    aggregate::Error error;
    ThrowAt counter(0, c.kind);
    const std::vector<aggregate::PointD> whole = aggregate::build_double(c.settings, nullptr, &counter, &error);
    ASSERT_FALSE(error) << error.message;
    ASSERT_GE(counter.calls, 3) << "too few calls of the handler to stop the build at several stages";
    const std::string expected = result_of(whole, c.settings.precision);
    for (const std::int64_t k : {std::int64_t{1}, counter.calls / 2, counter.calls}) {
      SCOPED_TRACE("throws at call " + std::to_string(k) + " of " + std::to_string(counter.calls));
      std::vector<aggregate::PointD> out(whole.size());
      aggregate::Outcome outcome;
      outcome.n = -1;
      ThrowAt thrower(k, c.kind);
      try {
        (void)aggregate::build(*ws, c.settings, std::span<aggregate::PointD>(out), &outcome, &thrower);
        ADD_FAILURE() << "the handler's exception did not reach the caller";
      } catch (const Thrown& t) {
        EXPECT_EQ(t.call, k);
      }
      EXPECT_EQ(thrower.calls, k) << "the build went on after the handler threw";
      EXPECT_EQ(outcome.n, 0);
      EXPECT_EQ(outcome.merges_not_combined, 0);
      EXPECT_EQ(outcome.misfits, 0);
      EXPECT_EQ(outcome.passes, 0);
      // The same workspace, straight after.
      aggregate::Outcome again;
      ASSERT_FALSE(aggregate::build(*ws, c.settings, std::span<aggregate::PointD>(out), &again));
      EXPECT_EQ(again.n, c.settings.npart);
      EXPECT_EQ(result_of(out, c.settings.precision), expected);
    }
  }
  // The build that makes its own workspace and storage passes the exception
  // on too (the sanitizer builds check that it frees them), even one that
  // it would report as its own failure to allocate.
  class OutOfMemoryAt final : public aggregate::Events {
    void progress(const aggregate::Progress& p) override {
      if (p.merges == 5) throw std::bad_alloc();
    }
  } short_of_memory;
  ThrowAt thrower(5, Kind::progress);
  aggregate::Error error;
  EXPECT_THROW((void)aggregate::build(unfit, nullptr, &thrower, &error), Thrown);
  EXPECT_THROW((void)aggregate::build_double(uncombined, nullptr, &short_of_memory, &error), std::bad_alloc);
}

TEST(Check, ConsoleProgramsRulesLimitSizes) {
  struct Row {
    std::int32_t npart, nsamp, want_npart, want_nsamp;
  };
  const Row rows[] = {{100000, 5, 80000, 80000}, {500, 100, 500, 500},  {10, 100000, 10, 80000},
                      {80000, 80001, 80000, 80000}, {-3, -7, -3, -3},     {0, 0, 0, 0},
                      {5, 0, 5, 5},                 {1000, 2000, 1000, 2000}};
  for (const Row& row : rows) {
    aggregate::Settings s;
    s.npart = row.npart;
    s.nsamp = row.nsamp;
    s.df = 3.5f;  // any positive finite dimension
    s.threads = 0;
    s.rules = aggregate::Rules::console_program;
    const aggregate::Checked c = aggregate::check(s);
    EXPECT_FALSE(c.error) << c.error.message;
    EXPECT_EQ(c.settings.npart, row.want_npart) << row.npart << " " << row.nsamp;
    EXPECT_EQ(c.settings.nsamp, row.want_nsamp) << row.npart << " " << row.nsamp;
    EXPECT_EQ(c.settings.threads, 1);
    EXPECT_EQ(c.settings.kf, s.kf);
    EXPECT_EQ(c.settings.seed, s.seed);
  }
}

// The library's rules, which aggtool and Python apply too: what the
// console program clamps or leaves to chance is refused, naming the
// setting and its value.
TEST(Check, LibraryRulesRefuseWhatTheConsoleProgramClamps) {
  struct Row {
    std::int32_t npart, nsamp;
    float df;
    std::int32_t threads;
    aggregate::Errc want;
    const char* says;
  };
  const Row rows[] = {
      {1000, 0, 1.8f, 1, aggregate::Errc::ok, ""},
      {1, 1, 1.0f, 1, aggregate::Errc::ok, ""},
      {80000, 80000, 3.0f, 1024, aggregate::Errc::ok, ""},
      {0, 0, 1.8f, 1, aggregate::Errc::npart, "npart = 0: the number of monomers must be 1 to 80000"},
      {-3, 0, 1.8f, 1, aggregate::Errc::npart, "npart = -3:"},
      {80001, 0, 1.8f, 1, aggregate::Errc::npart, "npart = 80001:"},
      {500, 100, 1.8f, 1, aggregate::Errc::nsamp, "nsamp = 100: the sample must hold npart (500)"},
      {500, 80001, 1.8f, 1, aggregate::Errc::nsamp, "nsamp = 80001:"},
      {500, 0, 3.5f, 1, aggregate::Errc::df, "df = 3.5: the fractal dimension must be 1 to 3"},
      {500, 0, 0.99f, 1, aggregate::Errc::df, "df = 0.99:"},
      {500, 0, 1.8f, 0, aggregate::Errc::threads, "threads = 0: a build takes 1 to 1024 threads"},
      {500, 0, 1.8f, 1025, aggregate::Errc::threads, "threads = 1025:"},
      {500, 0, 1.8f, 100000, aggregate::Errc::threads, "threads = 100000:"},
  };
  for (const Row& row : rows) {
    aggregate::Settings s;
    s.npart = row.npart;
    s.nsamp = row.nsamp;
    s.df = row.df;
    s.threads = row.threads;
    const aggregate::Checked c = aggregate::check(s);
    EXPECT_EQ(c.error.code, row.want) << c.error.message;
    EXPECT_EQ(c.error.message.rfind(row.says, 0), 0u) << c.error.message;
    if (!c.error) {
      EXPECT_EQ(c.settings.nsamp, row.nsamp == 0 ? row.npart : row.nsamp);
    }
  }
  // The chain takes no law: its dimension is never refused.
  aggregate::Settings chain;
  chain.mode = aggregate::Mode::chain;
  chain.df = 7.0f;
  EXPECT_FALSE(aggregate::check(chain).error);
}

// A mode, precision or convention outside its enumerators is refused in
// every mode, as the library cannot tell what was meant.
TEST(Check, ValuesOutsideTheEnumerationsAreRefused) {
  aggregate::Settings s;
  s.mode = static_cast<aggregate::Mode>(7);
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::mode);
  EXPECT_EQ(aggregate::check(s).error.message.rfind("mode = 7: ", 0), 0u);
  std::vector<aggregate::Point> out(1000);
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  EXPECT_EQ(aggregate::build(*ws, s, out).code, aggregate::Errc::mode);
  s.rules = aggregate::Rules::console_program;
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::mode);
  s = aggregate::Settings{};
  s.precision = static_cast<aggregate::Precision>(2);
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::precision);
  s = aggregate::Settings{};
  s.kf_convention = static_cast<aggregate::KfConvention>(-1);
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::kf_convention);
  // The names of the enumerators and back.
  for (const aggregate::Mode m : {aggregate::Mode::chain, aggregate::Mode::cluster_cluster,
                                  aggregate::Mode::particle_cluster})
    EXPECT_EQ(aggregate::mode_of(aggregate::mode_name(m)), m);
  EXPECT_EQ(aggregate::mode_name(aggregate::Mode::cluster_cluster), "cca");
  EXPECT_EQ(aggregate::mode_name(static_cast<aggregate::Mode>(7)), "");
  EXPECT_EQ(aggregate::mode_of(std::string_view("0")), std::nullopt);
  EXPECT_EQ(aggregate::mode_of(7), aggregate::Mode::particle_cluster);  // the console's numbers
}

// kf in the radius convention: kf' 2^Df, formed once in double and rounded
// to the float the aggregation takes; the build is that of the converted kf.
TEST(Check, RadiusConventionIsConvertedOnce) {
  aggregate::Settings s;
  s.npart = 300;
  s.kf = 1.3f;
  s.df = 1.8f;
  s.kf_convention = aggregate::KfConvention::radius;
  const aggregate::Checked c = aggregate::check(s);
  ASSERT_FALSE(c.error) << c.error.message;
  const float want = static_cast<float>(static_cast<double>(1.3f) * std::pow(2.0, double{1.8f}));
  EXPECT_EQ(c.settings.kf, want);
  EXPECT_EQ(c.settings.kf_convention, aggregate::KfConvention::diameter);
  aggregate::Settings same = s;
  same.kf = want;
  same.kf_convention = aggregate::KfConvention::diameter;
  EXPECT_EQ(aggregate::coordinate_text(aggregate::build(s).points),
            aggregate::coordinate_text(aggregate::build(same).points));
  s.kf = 3e38f;  // kf 2^Df beyond the floats
  EXPECT_EQ(aggregate::check(s).error.code, aggregate::Errc::kf);
  EXPECT_EQ(aggregate::kf_convention_of("radius"), aggregate::KfConvention::radius);
  EXPECT_EQ(aggregate::kf_convention_of("Radius"), std::nullopt);
}

TEST(Check, PairingModesRefuseAPrefactorOrDimensionWithoutALaw) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    float kf, df;
    aggregate::Errc want;
    const char* named;  // the start of the message
  };
  const Row rows[] = {
      {0.0f, 1.8f, aggregate::Errc::kf, "kf = 0"},   {-1.5f, 1.8f, aggregate::Errc::kf, "kf = -1.5"},
      {inf, 1.8f, aggregate::Errc::kf, "kf = inf"},  {nan, 1.8f, aggregate::Errc::kf, "kf = nan"},
      {4.5f, 0.0f, aggregate::Errc::df, "df = 0"},   {4.5f, -0.0f, aggregate::Errc::df, "df = -0"},
      {4.5f, -inf, aggregate::Errc::df, "df = -inf"}, {0.0f, nan, aggregate::Errc::kf, "kf = 0"},
      {0.5f, 3.0f, aggregate::Errc::ok, ""},          {4.5f, 1.8f, aggregate::Errc::ok, ""},
  };
  for (const Row& row : rows) {
    for (const aggregate::Mode mode :
         {aggregate::Mode::cluster_cluster, aggregate::Mode::particle_cluster,
          aggregate::Mode::chain}) {
      aggregate::Settings s;
      s.npart = 20;
      s.kf = row.kf;
      s.df = row.df;
      s.mode = mode;
      SCOPED_TRACE(testing::Message() << "kf " << row.kf << " df " << row.df << " mode "
                                      << static_cast<int>(mode));
      const aggregate::Errc want = mode == aggregate::Mode::chain ? aggregate::Errc::ok : row.want;
      const aggregate::Checked c = aggregate::check(s);
      EXPECT_EQ(c.error.code, want);
      EXPECT_EQ(static_cast<bool>(c.error), want != aggregate::Errc::ok);
      if (want != aggregate::Errc::ok) {
        EXPECT_EQ(c.error.message.rfind(row.named, 0), 0u) << c.error.message;
      }

      // A refused build writes nothing and counts nothing.
      std::vector<aggregate::Point> out(20, aggregate::Point{7, 7, 7});
      aggregate::Outcome outcome;
      outcome.n = 99;
      const auto ws = aggregate::Workspace::create();
      ASSERT_TRUE(ws);
      const aggregate::Error e = aggregate::build(*ws, s, out, &outcome);
      EXPECT_EQ(e.code, want);
      if (want != aggregate::Errc::ok) {
        EXPECT_EQ(e.message, c.error.message);
        EXPECT_EQ(outcome.n, 0);
        EXPECT_EQ(out[0].x, 7.0f);
        aggregate::Error e2;
        EXPECT_TRUE(aggregate::build(s, nullptr, nullptr, &e2).empty());
        EXPECT_EQ(e2.code, want);
      }
    }
  }
}

TEST(Check, RefusesTheLawsTheConsoleProgramRefuses) {
  // Laws that are sure to give coordinates no record can hold are refused
  // in cluster-cluster mode, where the console program refuses them before
  // its first pause; laws that only may do so, and every law of the other
  // modes, are built.
  struct Row {
    const char* values;  // npart nsamp kf df mode seed
    aggregate::Errc want;
    const char* says;
  };
  const Row rows[] = {
      {"20 20 1 0.05 0 2", aggregate::Errc::law, "too large"},
      {"1000 1000 1e-30 1 0 7", aggregate::Errc::law, "too large"},
      {"80000 80000 4.5 1e30 0 1", aggregate::Errc::law_not_finite, "not numbers"},
      {"30 60 4.5 1e-5 0 3", aggregate::Errc::law_not_finite, ""},
      {"10 10 4.5 1e30 0 7", aggregate::Errc::ok, ""},
      {"1000 1000 4.5 1e30 1 7", aggregate::Errc::ok, ""},
      {"1000 1000 1e-30 1 -1 7", aggregate::Errc::ok, ""},
      {"1000 1000 4.5 1.8 0 7", aggregate::Errc::ok, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.values);
    std::istringstream in(row.values);
    aggregate::Settings s;
    std::int32_t mode = 0;
    in >> s.npart >> s.nsamp >> s.kf >> s.df >> mode >> s.seed;
    s.mode = aggregate::mode_of(mode);
    s.rules = aggregate::Rules::console_program;
    const aggregate::Checked c = aggregate::check(s);
    EXPECT_EQ(c.error.code, row.want) << c.error.message;
    const bool law = row.want == aggregate::Errc::law || row.want == aggregate::Errc::law_not_finite;
    if (law) {
      EXPECT_NE(c.error.message.find(row.says), std::string::npos) << c.error.message;
      EXPECT_NE(c.error.message.find("npart = " + std::to_string(s.npart)), std::string::npos);
    }
    // The console program: refused before its first pause (three echo
    // lines, status 2, a message about the law on unit 2), or not.
    ScratchDir dir;
    write_input(dir.path, "law", row.values, "out.dat");
    RunOptions o;
    o.stdin_bytes = "";  // a run that is not refused stops at its first pause
    const RunResult r = run_aggregate(dir.path, o);
    const bool refused = r.err.find("(unit = 2, file = 'input_.dat')\nAggregate runtime error: Law") !=
                         std::string::npos;
    EXPECT_EQ(refused, law) << r.err;
    EXPECT_EQ(r.status, 2);
  }
}

TEST(Build, StorageTooSmallIsAnErrorAndNothingIsWritten) {
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  aggregate::Settings s;
  s.npart = 10;
  std::vector<aggregate::Point> out(9, aggregate::Point{7, 7, 7});
  const aggregate::Error e = aggregate::build(*ws, s, out);
  EXPECT_EQ(e.code, aggregate::Errc::npart);
  EXPECT_NE(e.message.find("npart = 10"), std::string::npos) << e.message;
  EXPECT_EQ(out[0].x, 7.0f);
  // Room to spare is left as it was.
  out.assign(12, aggregate::Point{7, 7, 7});
  EXPECT_FALSE(aggregate::build(*ws, s, out));
  EXPECT_EQ(out[11].x, 7.0f);
  EXPECT_NE(out[9].x, 7.0f);
}

// Counts what a build reports without allocating.
class Counts final : public aggregate::Events {
 public:
  void merge_not_combined(std::int32_t, std::int32_t) override { ++merges_not_combined; }
  void monomer_not_fit(std::int32_t, float, float) override { ++misfits; }
  void progress(const aggregate::Progress&) override { ++reports; }
  long merges_not_combined = 0, misfits = 0, reports = 0;
};

TEST(Build, AllocatesNothing) {
  const auto ws = aggregate::Workspace::create();
  ASSERT_TRUE(ws);
  std::vector<aggregate::Point> out(aggregate::capacity);
  const aggregate::Settings table[] = {
      {2000, 2000, 4.5f, 1.8f, aggregate::Mode::cluster_cluster, 1},
      {300, 300, 1.3f, 1.8f, aggregate::Mode::cluster_cluster, 2},  // merges not combined
      {2000, 2000, 4.5f, 1.8f, aggregate::Mode::particle_cluster, 3},
      {200, 200, 20.0f, 2.5f, aggregate::Mode::particle_cluster, 4},  // misfits
      {30, 100, 1.3f, 1.8f, aggregate::Mode::cluster_cluster, 7},  // dropped passes
      {80000, 80000, 1.0f, 1.0f, aggregate::Mode::chain, 5},
  };
  long messages = 0;
  for (const aggregate::Settings& s : table) {
    Counts events;
    aggregate::Outcome outcome;
    allocation_counter::start();
    const aggregate::Error e = aggregate::build(*ws, s, out, &outcome, &events);
    const long allocations = allocation_counter::stop();
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(allocations, 0) << "npart " << s.npart << " mode " << static_cast<int>(s.mode);
    messages += events.merges_not_combined + events.misfits;
  }
  EXPECT_GT(messages, 0);  // the table reaches both messages
}

// The memory the process has mapped now, in bytes.
long long address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long long kb = -1;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kb;
      break;
    }
  }
  return kb * 1024;
}

TEST(Workspace, OutOfMemoryIsAnErrorValue) {
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer maps its shadow beyond any limit";
  // Checked in a fresh copy of this program, whose heap holds no space that
  // an earlier workspace left free: under an address-space limit a little
  // above what it has mapped, the workspace (about 15 MB) cannot be had,
  // but small allocations can.
  constexpr const char* child = "AGGREGATE_TEST_OUT_OF_MEMORY";
  if (std::getenv(child) != nullptr) {
    const long long in_use = address_space_in_use();
    ASSERT_GT(in_use, 0);
    const auto limit = static_cast<rlim_t>(in_use + (8 << 20));
    const rlimit lim{limit, limit};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lim), 0);
    aggregate::Error e;
    const auto ws = aggregate::Workspace::create(&e);
    EXPECT_FALSE(ws);
    EXPECT_EQ(e.code, aggregate::Errc::out_of_memory);
    EXPECT_NE(e.message.find("could not be allocated"), std::string::npos) << e.message;
    EXPECT_FALSE(aggregate::Workspace::create());  // no error asked for
    aggregate::Error e2;
    EXPECT_TRUE(aggregate::build(aggregate::Settings{}, nullptr, nullptr, &e2).empty());
    EXPECT_EQ(e2.code, aggregate::Errc::out_of_memory);
    return;
  }
  test_process::StartReport report;
  ASSERT_EQ(report.problem(), "");
  const pid_t pid = test_process::fork_patiently();
  ASSERT_GE(pid, 0) << test_process::system_failure("cannot fork to run a copy of the tests", errno);
  if (pid == 0) {
    ::setenv(child, "1", 1);
    ::execl("/proc/self/exe", "unit_tests", "--gtest_filter=Workspace.OutOfMemoryIsAnErrorValue",
            static_cast<char*>(nullptr));
    report.failed("execute /proc/self/exe");
  }
  report.parent_side();
  int status = 0;
  std::string problem;
  ASSERT_EQ(test_process::wait_child(pid, status, 0, problem), pid) << problem;
  ASSERT_EQ(report.read(), "") << "the copy of the tests did not start";
  ASSERT_TRUE(WIFEXITED(status)) << "the copy died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy's checks failed (its output is above)";
}

TEST(Workspace, ConsoleProgramWithoutMemoryStopsBeforeTheOutputFile) {
  if (address_sanitizer) GTEST_SKIP() << "AddressSanitizer maps its shadow beyond any limit";
  ScratchDir dir;
  write_input(dir.path, "no memory", "1000 1000 4.5 1.8 0 1", "out.dat");
  RunOptions o;
  o.address_space_limit = 16 << 20;  // the program starts in about 7 MB
  const RunResult r = run_aggregate(dir.path, o);
  expect_failure(r, "run_driver.cpp", -1, "", "the workspace of a build (14 MB) could not be allocated");
  EXPECT_EQ(lines_of(r.out).size(), 3u);  // the echoes, then the pause
  EXPECT_FALSE(fs::exists(dir / "out.dat"));
}

TEST(Version, IsTheProjectVersion) {
  EXPECT_EQ(aggregate::version(), AGGREGATE_PROJECT_VERSION);
}

// --- the coordinate file ---------------------------------------------------

std::vector<aggregate::Point> some_points() {
  return {{1.5f, -0.25f, 0.0f}, {-1234567.0f, 9999999.0f, -0.0000004f}, {NAN, INFINITY, 2.0f}};
}

// Points every record writes as numbers, the largest of the field included.
std::vector<aggregate::Point> printable_points() {
  return {{1.5f, -0.25f, 0.0f}, {-999999.0f, 9999999.0f, -0.0000004f}};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CoordinateFile, RecordsAreTheConsoleProgramsLayout) {
  EXPECT_EQ(aggregate::coordinate_text(some_points()),
            "  1.      1.500000     -0.250000      0.000000  1.000  1.000\r\n"
            "  1.**************9999999.000000     -0.000000  1.000  1.000\r\n"
            "  1.           NaN     +Infinity      2.000000  1.000  1.000\r\n");
  EXPECT_EQ(aggregate::coordinate_text(std::span<const aggregate::Point>{}), "");
  EXPECT_EQ(aggregate::coordinate_text(std::span<const aggregate::PointD>{}), "");
}

TEST(CoordinateFile, ReplacesWholeKeepsModeAndFollowsLinks) {
  ScratchDir dir;
  const auto points = printable_points();
  const std::string text = aggregate::coordinate_text(points);

  // A new file, and an older longer one replaced.
  const aggregate::Error e = aggregate::write_coordinates((dir / "new.dat").string(), points);
  EXPECT_FALSE(e) << e.message;
  EXPECT_EQ(read_file(dir / "new.dat"), text);
  write_file(dir / "old.dat", std::string(1000, 'x'));
  ::chmod((dir / "old.dat").c_str(), 0640);
  EXPECT_FALSE(aggregate::write_coordinates((dir / "old.dat").string(), points));
  EXPECT_EQ(read_file(dir / "old.dat"), text);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "old.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link keeps pointing at its target, which takes the records.
  fs::create_directory(dir / "sub");
  write_file(dir / "sub" / "target.dat", "old");
  fs::create_symlink("sub/target.dat", dir / "link.dat");
  EXPECT_FALSE(aggregate::write_coordinates((dir / "link.dat").string(), points));
  EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
  EXPECT_EQ(read_file(dir / "sub" / "target.dat"), text);
  EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"target.dat"});

  // A device is written in place.
  EXPECT_FALSE(aggregate::write_coordinates("/dev/null", points));
  EXPECT_EQ(names_in(dir.path),
            (std::vector<std::string>{"link.dat", "new.dat", "old.dat", "sub"}));
}

TEST(CoordinateFile, FailuresNameThePathAndLeaveTheOldFile) {
  ScratchDir dir;
  write_file(dir / "plain", "a file, not a folder");
  fs::create_directory(dir / "folder");
  struct Row {
    std::string path;
    std::string reason;
  };
  const Row rows[] = {
      {(dir / "missing" / "out.dat").string(), "No such file or directory"},
      {(dir / "plain" / "out.dat").string(), "Not a directory"},
      {(dir / "folder").string(), "Is a directory"},
      {"", "No such file or directory"},
  };
  for (const Row& row : rows) {
    const aggregate::Error e = aggregate::write_coordinates(row.path, printable_points());
    EXPECT_EQ(e.code, aggregate::Errc::io) << row.path;
    EXPECT_EQ(e.message, row.path + ": " + row.reason);
  }
  EXPECT_EQ(read_file(dir / "plain"), "a file, not a folder");
  EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"folder", "plain"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// A point that is not a number or does not fit its field is refused with
// the console program's message naming its record, and nothing is written:
// the old file stays, no temporary is left.
TEST(CoordinateFile, UnprintablePointsAreRefusedAndNothingIsWritten) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    aggregate::Point bad;
    const char* says;
  } rows[] = {
      {{nan, 0, 0}, "Coordinate that is not a number in record 3"},
      {{0, inf, 0}, "Coordinate that is not a number in record 3"},
      {{0, 0, -inf}, "Coordinate that is not a number in record 3"},
      {{1e7f, 0, 0}, "Coordinate too large for its field in record 3"},
      {{0, -1e6f, 0}, "Coordinate too large for its field in record 3"},
      {{0, 0, 3e38f}, "Coordinate too large for its field in record 3"},
  };
  ScratchDir dir;
  const fs::path out = dir / "out.dat";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.says);
    std::vector<aggregate::Point> points = printable_points();
    points.push_back(row.bad);
    points.push_back(aggregate::Point{nan, nan, nan});  // only the first is named
    std::vector<aggregate::PointD> doubles;
    for (const aggregate::Point& p : points) doubles.push_back({p.x, p.y, p.z});
    for (const aggregate::Error& e :
         {aggregate::check_coordinates(points), aggregate::check_coordinates(doubles)}) {
      EXPECT_EQ(e.code, aggregate::Errc::coordinate);
      EXPECT_EQ(e.message, row.says);
    }
    write_file(out, "old");
    for (const aggregate::Error& e : {aggregate::write_coordinates(out.string(), points),
                                      aggregate::write_coordinates(out.string(), doubles)}) {
      EXPECT_EQ(e.code, aggregate::Errc::coordinate);
      EXPECT_EQ(e.message, out.string() + ": " + row.says);
    }
    EXPECT_EQ(read_file(out), "old");
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.dat"});
  }
  EXPECT_FALSE(aggregate::check_coordinates(printable_points()));
  // A double just beyond the largest float of the field is refused too.
  const std::vector<aggregate::PointD> wide{{9999999.9999995, 0, 0}};
  EXPECT_EQ(aggregate::check_coordinates(wide).code, aggregate::Errc::coordinate);
}

TEST(CoordinateFile, WriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
  // A file-size limit cuts the new file short, as a full disk would.
  ScratchDir dir;
  const fs::path out = dir / "out.dat";
  const std::string old = "the previous aggregate\r\n";
  write_file(out, old);
  const std::vector<aggregate::Point> points(100, aggregate::Point{1, 2, 3});
  const pid_t pid = test_process::fork_patiently();
  ASSERT_GE(pid, 0) << test_process::system_failure("cannot fork", errno);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const aggregate::Error e = aggregate::write_coordinates(out.string(), points);
    const bool as_expected =
        e.code == aggregate::Errc::io && e.message == out.string() + ": File too large";
    ::_exit(as_expected ? 0 : 1);
  }
  int status = 0;
  std::string problem;
  ASSERT_EQ(test_process::wait_child(pid, status, 0, problem), pid) << problem;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write did not fail as expected";
  EXPECT_EQ(read_file(out), old);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.dat"});
}

}  // namespace

namespace {

// A sample larger than the aggregate grows clusters beyond it in the passes
// that are dropped: the progress stops at the target all the same.
TEST(Progress, LargestNeverPassesTheTarget) {
  struct Largest final : aggregate::Events {
    void progress(const aggregate::Progress& p) override {
      largest = std::max(largest, p.largest);
      passes = p.pass;
    }
    std::int32_t largest = 0;
    std::int64_t passes = 0;
  } events;
  aggregate::Settings s;
  s.npart = 150;
  s.nsamp = 400;
  s.seed = 3;
  const aggregate::Built<aggregate::Point> b = aggregate::build(s, &events);
  ASSERT_FALSE(b.error) << b.error.message;
  EXPECT_GT(events.passes, 1) << "no pass was dropped: the case shows nothing";
  EXPECT_EQ(events.largest, 150);
}

}  // namespace
