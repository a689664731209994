#pragma once

// The settings of the aggregates an ensemble builds, in the library's own
// vocabulary (aggregate::Settings, aggregate::Mode): how the tool's
// options become them, how they are checked, named and written down.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aggregate/aggregate.h"

namespace aggregate::detail::ensemble {

// "cca", "pca", "chain", the growth models "bpca", "bcca", "dla", "dlca",
// "rlca" (aggregate::mode_of), or the console program's numbers "0", "1",
// "-1".
std::optional<aggregate::Mode> parse_mode(std::string_view text);

// The library's refusal of the settings (aggregate::check, the library's
// rules) in the words of the tool's options: "df = 3.5: ..." becomes
// "--df 3.5: ...". Nothing when the settings are accepted.
std::optional<std::string> refusal(const aggregate::Settings& s);

// The message of a library error with its setting named as the option
// that gives it ("npart = 0: ..." is "--npart 0: ...").
std::string as_option_message(const std::string& message);

// Threads the process may start for builds: max_threads, and at most half
// of what the system lets the user's processes have (RLIMIT_NPROC) and of
// the system's own limit (kernel.threads-max), so that the machine keeps
// room for other processes.
std::int64_t thread_budget();

// Why `jobs` builds at once of `threads` threads each are refused: jobs
// and threads 1 to max_threads each, and jobs x threads within the
// budget. `jobs_option` names the option of the jobs ("--jobs", "workers").
std::optional<std::string> concurrency_refusal(std::int64_t jobs, std::int64_t threads,
                                               const std::string& jobs_option,
                                               const std::string& threads_option);

// What to expect from settings that are accepted but known to give merges
// that are not combined or monomers that do not fit; kf in either
// convention (the bands are of the diameter convention's kf). A loose law
// whose kf, in the diameter convention, is a usual value of the radius
// convention (1 to 2) names the conversion: "if 1.3 is in the radius
// convention, it is 4.53 here".
std::vector<std::string> warnings(const aggregate::Settings& typed);

// Name of the files of a batch: "<mode>_n<npart>[_s<nsamp>]_kf<kf>_df<df>"
// ("chain_n<npart>" for the chain), kf and Df in their shortest exact
// decimal form, "_refined" after it for the refined precision, or for
// polydisperse monomers the distribution's tag (radii_tag) instead; file k
// is "<name>_<seed>.dat" (".xyz" for polydisperse monomers).
std::string batch_name(const aggregate::Settings& s);

// The distribution of radii in a file name: "lognormal1.3", "normal1sd0.2"
// (mean 1, standard deviation 0.2), "list-<stem of the list's file>" (its
// characters other than letters, digits, '.', '-' and '_' as '_'); empty
// for equal spheres.
std::string radii_tag(const aggregate::Radii& r);

// The 32-bit float of a real option or sweep cell: a plain decimal
// (text/plain_numbers.h) rounded to the nearest float, as the console
// program reads its settings file; nothing for any other text.
std::optional<float> option_float(std::string_view text);

// Shortest decimal that reads back to the same float / double.
std::string shortest(float v);
std::string shortest(double v);

// Sizes of the aggregates of a batch, "300", "100,200,500" or a range
// "100-1000:100" (a to b in steps of s; "a-b" is every size from a to b),
// or a list of these: every size 1 to 2147483647, none twice, at most
// max_sizes of them; ascending. Nothing, with `problem` naming the option,
// when the text is not such a list.
inline constexpr std::size_t max_sizes = 1000;
std::optional<std::vector<std::int32_t>> parse_sizes(std::string_view text, std::string& problem);
// The sizes as the options line writes them: "300", "100,200,500".
std::string sizes_text(const std::vector<std::int32_t>& sizes);

// Seeds in the order given: a list of single seeds and ranges "a-b"
// (a <= b) separated by commas, each seed in 0..2147483647, no seed twice.
class SeedList {
 public:
  static std::optional<SeedList> parse(std::string_view text, std::string& problem);
  std::int64_t size() const { return size_; }
  std::int32_t at(std::int64_t position) const;  // 0 <= position < size()
  std::optional<std::int64_t> position_of(std::int64_t seed) const;
  const std::string& text() const { return text_; }

 private:
  struct Range {
    std::int64_t first, last;  // inclusive
    std::int64_t start;        // position of first
  };
  std::vector<Range> ranges_;
  std::int64_t size_ = 0;
  std::string text_;
};

}  // namespace aggregate::detail::ensemble
