#pragma once

// Settings of the aggregates a batch builds, as the tool's options give
// them: how they are checked, named and written down.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aggregate/aggregate.h"

namespace aggregate::detail::ensemble {

enum class BuildMode : std::int32_t { chain = -1, cca = 0, pca = 1 };

// "cca", "pca", "chain" or the console program's numbers "0", "1", "-1".
std::optional<BuildMode> parse_mode(std::string_view text);
std::string_view mode_name(BuildMode m);  // "cca", "pca", "chain"

inline constexpr std::int32_t max_monomers = 80000;

struct BuildSettings {
  std::int32_t npart = 0;
  std::int32_t nsamp = 0;  // at least npart
  float kf = 0;            // unused by the chain
  float df = 0;
  BuildMode mode = BuildMode::cca;
  aggregate::Precision precision = aggregate::Precision::reference;
};

// Why the settings are refused ("--df 3.5: ..."), or nothing.
std::optional<std::string> refusal(const BuildSettings& s);

// The same, then the library's own refusals (a law whose aggregates would
// not fit the coordinate file's fields).
std::optional<std::string> build_refusal(const BuildSettings& s);

// What to expect from settings that are accepted but known to give merges
// that are not combined or monomers that do not fit.
std::vector<std::string> warnings(const BuildSettings& s);

// Contact tolerance that suits aggregates of these settings: in the
// reference precision contacts drift with size (the contact construction
// works in single precision), so that larger aggregates need a wider
// tolerance to be judged by their real faults rather than by rounding
// (measured figures in the README); refined aggregates keep every contact
// within 1e-5 at every size.
double suggested_tol(const BuildSettings& s);

// Name of the files of a batch: "<mode>_n<npart>[_s<nsamp>]_kf<kf>_df<df>"
// ("chain_n<npart>" for the chain), kf and Df in their shortest exact
// decimal form, "_refined" after it for the refined precision; file k is
// "<name>_<seed>.dat".
std::string batch_name(const BuildSettings& s);

// Shortest decimal that reads back to the same float / double.
std::string shortest(float v);
std::string shortest(double v);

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
