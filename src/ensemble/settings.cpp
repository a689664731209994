/*
 * Turns the text of options into settings, sizes and seeds, and turns settings back into messages
 * and file names. The parsers return nothing on bad text, and those for lists also fill `problem`
 * with a message that quotes the faulty item. Whether settings are acceptable is left to
 * aggregate::check, whose messages are reworded as options; the warnings are a separate judgement
 * of the fractal law, made against fixed bands. The functions share no mutable state, and numbers
 * in names and messages go through shortest(), so equal values are spelled alike.
 */
#include "ensemble/settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/resource.h>

#include "aggregate/aggregate.h"
#include "ensemble/growth_options.h"
#include "text/decimal_to_float.h"
#include "text/plain_numbers.h"

namespace aggregate::detail::ensemble {

// The form is checked before the conversion. A plain decimal too large for a float is refused as
// well, since infinity does not pass the finite test.
std::optional<float> option_float(std::string_view text) {
  if (!plain_real(text)) return std::nullopt;
  const std::optional<float> v = decimal_to_float(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<aggregate::Mode> parse_mode(std::string_view t) {
  if (t == "0") return aggregate::Mode::cluster_cluster;
  if (t == "1") return aggregate::Mode::particle_cluster;
  if (t == "-1") return aggregate::Mode::chain;
  return aggregate::mode_of(t);
}

std::string shortest(float v) {
  // The shortest form of a float or a double, sign and exponent included, fits in 32 characters,
  // so the error code is not looked at. to_chars writes no terminating null; r.ptr marks the end.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string shortest(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string as_option_message(const std::string& message) {
  const std::size_t eq = message.find(" = ");
  const std::size_t colon = message.find(": ");
  // The rewrite needs " = " ahead of the first ": ". For "df = 3.5: ..." the name is "df" and the
  // text from "3.5" on is kept, giving "--df 3.5: ..."; a message of another shape passes through
  // unchanged.
  if (eq == std::string::npos || colon == std::string::npos || colon < eq) return message;
  std::string name = message.substr(0, eq);
  if (name.find_first_of(" ,") != std::string::npos) return message;  // more than one setting
  std::replace(name.begin(), name.end(), '_', '-');
  return "--" + name + " " + message.substr(eq + 3);
}

std::optional<std::string> refusal(const aggregate::Settings& s) {
  const aggregate::Checked c = aggregate::check(s);
  if (!c.error) return std::nullopt;
  return as_option_message(c.error.message);
}

std::int64_t thread_budget() {
  std::int64_t budget = aggregate::max_threads;
  rlimit l{};
  // An unlimited or unreadable limit leaves the budget as it is, and so does a threads-max file
  // that cannot be read. A limit of 100 gives at most 50; a limit of 1 halves to 0, which the last
  // line raises to 1.
  if (::getrlimit(RLIMIT_NPROC, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
    budget = std::min<std::int64_t>(budget, static_cast<std::int64_t>(l.rlim_cur / 2));
  std::ifstream threads_max("/proc/sys/kernel/threads-max");
  std::int64_t system = 0;
  if (threads_max >> system && system > 0) budget = std::min(budget, system / 2);
  return std::max<std::int64_t>(budget, 1);
}

std::optional<std::string> concurrency_refusal(std::int64_t jobs, std::int64_t threads,
                                               const std::string& jobs_option,
                                               const std::string& threads_option) {
  const std::int64_t most = aggregate::max_threads;
  if (jobs < 1 || jobs > most)
    return jobs_option + " " + std::to_string(jobs) + ": 1 to " + std::to_string(most) +
           " aggregates at once";
  if (threads < 1 || threads > most)
    return threads_option + " " + std::to_string(threads) + ": 1 to " + std::to_string(most) +
           " threads of each aggregate";
  // Both counts are known to lie within 1 to max_threads here, so a huge option value is refused
  // before it can reach the product.
  const std::int64_t budget = thread_budget();
  if (jobs * threads > budget)
    return jobs_option + " " + std::to_string(jobs) + " with " + threads_option + " " +
           std::to_string(threads) + " asks for " + std::to_string(jobs * threads) +
           " threads; this process may start at most " + std::to_string(budget) +
           " (half of what the system allows, at most " + std::to_string(most) + ")";
  return std::nullopt;
}

// The bands below come from 1000-monomer runs of each mode on a grid of
// kf (1 to 20) and Df (1 to 3), two seeds each: outside them the runs gave
// merges that were not combined, monomers that did not fit, aggregates in
// pieces or overlapping monomers (the table is in the README).
namespace {

// The hint of a loose law whose kf, given in the diameter convention, is a
// value of the radius convention's usual range (1 to 2): the kf it would
// be here.
std::string convention_hint(const aggregate::Settings& typed) {
  // The negated comparisons also turn away a NaN. With kf 1.3 and Df 1.8 the factor 2^1.8 is about
  // 3.48, so the hint gives 4.53.
  if (typed.kf_convention != aggregate::KfConvention::diameter || !(typed.kf >= 1.0f) ||
      !(typed.kf <= 2.0f))
    return "";
  char here[32];
  std::snprintf(here, sizeof here, "%.3g",
                static_cast<double>(typed.kf) * std::pow(2.0, static_cast<double>(typed.df)));
  return "; if " + shortest(typed.kf) + " is in the radius convention, it is " + here +
         " here (kf = kf' 2^Df): give --kf-convention radius";
}

}  // namespace

std::vector<std::string> warnings(const aggregate::Settings& typed) {
  std::vector<std::string> w;
  const aggregate::Checked checked = aggregate::check(typed);
  // The bands are compared with the checked settings, and with the typed ones only if the check
  // refuses them. The hint needs the typed ones, as it depends on the convention the user gave.
  const aggregate::Settings& s = checked.error ? typed : checked.settings;
  std::string law = "kf " + shortest(s.kf) + " with Df " + shortest(s.df);
  if (typed.kf_convention == aggregate::KfConvention::radius)
    law += " (kf " + shortest(typed.kf) + " in the radius convention)";
  const std::string hint = convention_hint(typed);
  if (s.mode == aggregate::Mode::cluster_cluster) {
    // The loose test comes first, so at most one warning results. Kf 4 with Df 1.5 is loose by the
    // last clause; kf 8 is compact with Df 1.9 but draws no warning with Df 2.2.
    if (s.df < 1.4f || s.kf < 3.0f || (s.df < 1.6f && s.kf < 4.5f))
      w.push_back(law + " is a loose law for cluster-cluster aggregation: expect merges that are"
                        " not combined and aggregates in pieces (verdict disconnected)" + hint);
    else if (s.df > 2.6f || s.kf > 9.0f || (s.kf > 7.0f && (s.df < 2.0f || s.df > 2.4f)))
      w.push_back(law + " is a compact law for cluster-cluster aggregation: expect merges that"
                        " are not combined and overlapping monomers (verdict overlap)");
  } else if (s.mode == aggregate::Mode::particle_cluster) {
    if (s.df < 1.4f || (s.df < 1.6f && s.kf < 6.0f))
      w.push_back(law + " is a loose law for particle-cluster aggregation: expect monomers that"
                        " do not fit and aggregates in pieces (verdict disconnected)" + hint);
    else if (s.kf > 12.0f)
      w.push_back(law + " is a compact law for particle-cluster aggregation: expect many"
                        " monomers that do not fit, aggregates in pieces and Rg far from the law");
    else if (s.kf > 7.0f && s.df < 2.0f)
      w.push_back(law + ": expect monomers that do not fit (the aggregate stays connected)");
  }
  return w;
}

std::string radii_tag(const aggregate::Radii& r) {
  switch (r.shape) {
    case aggregate::RadiiShape::equal: return "";
    case aggregate::RadiiShape::lognormal: return "lognormal" + shortest(r.sigma_g);
    case aggregate::RadiiShape::normal: return "normal" + shortest(r.mean) + "sd" + shortest(r.sd);
    case aggregate::RadiiShape::list: break;
  }
  std::string stem = std::filesystem::path(r.source).stem().string();
  // The cast matters: isalnum is undefined for a negative char, which bytes outside ASCII can be.
  // A list file "my list.txt" gives "list-my_list".
  for (char& c : stem)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) c = '_';
  return "list-" + stem;
}

// Parts are added only where they apply: nsamp when it differs from npart, as in
// "cca_n300_s50_kf4.5_df1.8", and no law for the chain. Growth models take their whole suffix from
// growth_name_part. A radii tag takes the place of "_refined", so a polydisperse name does not
// show the precision.
std::string batch_name(const aggregate::Settings& s) {
  std::string n = std::string(aggregate::mode_name(s.mode)) + "_n" + std::to_string(s.npart);
  if (aggregate::is_growth_model(s.mode)) return n + growth_name_part(s);
  if (s.mode != aggregate::Mode::chain) {
    if (s.nsamp != s.npart) n += "_s" + std::to_string(s.nsamp);
    n += "_kf" + shortest(s.kf) + "_df" + shortest(s.df);
  }
  if (s.radii.shape != aggregate::RadiiShape::equal)
    n += "_" + radii_tag(s.radii);
  else if (s.precision == aggregate::Precision::refined)
    n += "_refined";
  return n;
}

namespace {

// One item of a list of sizes: "300", "100-500" or "100-1000:100".
bool size_item(std::string_view item, std::vector<std::int32_t>& out) {
  const std::size_t dash = item.find('-'), colon = item.find(':');
  // Valid sizes start at 1, so -1 can stand for a refusal. Signs are turned away before
  // plain_integer is asked.
  const auto number = [](std::string_view t) -> std::int64_t {
    const std::optional<std::int64_t> v = t.empty() || t[0] == '+' || t[0] == '-'
                                              ? std::nullopt
                                              : plain_integer(t);
    return v && *v >= 1 && *v <= 2147483647 ? *v : -1;
  };
  if (dash == std::string_view::npos) {
    if (colon != std::string_view::npos || number(item) < 0) return false;
    out.push_back(static_cast<std::int32_t>(number(item)));
    return true;
  }
  const std::int64_t a = number(item.substr(0, dash));
  const std::int64_t b = number(item.substr(dash + 1, colon == std::string_view::npos
                                                          ? std::string_view::npos
                                                          : colon - dash - 1));
  const std::int64_t step =
      colon == std::string_view::npos ? 1 : number(item.substr(colon + 1));
  // The count is worked out before anything is stored, so "1-2147483647" is refused without
  // filling memory. The end need not be reached: "100-1050:100" counts 950 / 100 + 1 = 10 sizes,
  // 100 to 1000.
  if (a < 0 || b < a || step < 1 || (b - a) / step + 1 > static_cast<std::int64_t>(max_sizes))
    return false;
  for (std::int64_t n = a; n <= b; n += step) out.push_back(static_cast<std::int32_t>(n));
  return true;
}

}  // namespace

std::optional<std::vector<std::int32_t>> parse_sizes(std::string_view text, std::string& problem) {
  std::vector<std::int32_t> sizes;
  for (std::size_t b = 0;;) {
    // The end of the text closes the last item. Empty text or a trailing comma leaves an empty
    // item, which size_item refuses.
    const std::size_t e = std::min(text.find(',', b), text.size());
    if (!size_item(text.substr(b, e - b), sizes) || sizes.size() > max_sizes) {
      problem = "--npart " + std::string(text) + ": '" + std::string(text.substr(b, e - b)) +
                "' is not a size in decimal digits (1 to 2147483647), a range a-b or a range in "
                "steps a-b:s (at most " + std::to_string(max_sizes) + " sizes)";
      return std::nullopt;
    }
    if (e == text.size()) break;
    b = e + 1;
  }
  std::sort(sizes.begin(), sizes.end());
  // Sorting brings equal sizes together, so comparing neighbours is enough: "100-300:100,200" is
  // refused for 200.
  if (const auto twice = std::adjacent_find(sizes.begin(), sizes.end()); twice != sizes.end()) {
    problem = "--npart " + std::string(text) + ": the size " + std::to_string(*twice) +
              " is given twice";
    return std::nullopt;
  }
  return sizes;
}

std::string sizes_text(const std::vector<std::int32_t>& sizes) {
  std::string t;
  for (const std::int32_t n : sizes) t += (t.empty() ? "" : ",") + std::to_string(n);
  return t;
}

// Ranges are stored unexpanded, each with the position of its first seed, so a huge range costs
// one entry. "7,10-12" becomes 7 at position 0 and 10 to 12 from position 1, four seeds in total.
std::optional<SeedList> SeedList::parse(std::string_view text, std::string& problem) {
  SeedList list;
  list.text_ = std::string(text);
  auto number = [&](std::string_view t, std::int64_t& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size() && v >= 0 &&
           v <= 2147483647;
  };
  std::size_t b = 0;
  for (;;) {
    const std::size_t e = std::min(text.find(',', b), text.size());
    const std::string_view item = text.substr(b, e - b);
    const std::size_t dash = item.find('-');
    Range r{};
    if (dash == std::string_view::npos ? !number(item, r.first)
                                       : !number(item.substr(0, dash), r.first) ||
                                             !number(item.substr(dash + 1), r.last)) {
      problem = "--seeds " + std::string(text) + ": '" + std::string(item) +
                "' is not a seed (0 to 2147483647) or a range a-b";
      return std::nullopt;
    }
    if (dash == std::string_view::npos) r.last = r.first;
    if (r.last < r.first) {
      problem = "--seeds " + std::string(text) + ": the range '" + std::string(item) +
                "' runs backwards";
      return std::nullopt;
    }
    r.start = list.size_;
    list.size_ += r.last - r.first + 1;
    list.ranges_.push_back(r);
    if (e == text.size()) break;
    b = e + 1;
  }
  // A sorted copy is checked, because ranges_ must keep the order given for at(). If ranges
  // overlap at all, two neighbours by first seed do: "5-9,7" reports seed 7.
  std::vector<Range> sorted = list.ranges_;
  std::sort(sorted.begin(), sorted.end(),
            [](const Range& a, const Range& c) { return a.first < c.first; });
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (sorted[k].first <= sorted[k - 1].last) {
      problem = "--seeds " + std::string(text) + ": seed " + std::to_string(sorted[k].first) +
                " is given twice";
      return std::nullopt;
    }
  return list;
}

std::int32_t SeedList::at(std::int64_t position) const {
  // Starts ascend from 0, so the range wanted is the one before the first start beyond the
  // position. In "7,10-12" position 2 falls in the second range and gives 10 + (2 - 1) = 11. A
  // negative position would step before the first range.
  const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), position,
                                   [](std::int64_t p, const Range& r) { return p < r.start; });
  const Range& r = *(it - 1);
  return static_cast<std::int32_t>(r.first + (position - r.start));
}

}  // namespace aggregate::detail::ensemble

namespace aggregate::detail::ensemble {

// The inverse of at(). The ranges do not overlap, so the first match is the only one; in "7,10-12"
// seed 12 is at 1 + (12 - 10) = 3.
std::optional<std::int64_t> SeedList::position_of(std::int64_t seed) const {
  for (const Range& r : ranges_)
    if (seed >= r.first && seed <= r.last) return r.start + (seed - r.first);
  return std::nullopt;
}

}  // namespace aggregate::detail::ensemble
