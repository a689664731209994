/*
 * Turns a refusal or an unprintable point into the message that ends the run. Both functions
 * return when they find nothing to report, and the caller then goes on. The caller's source
 * location is passed through to the stop, so the message names the calling statement.
 */
#include "driver/run_checks.h"

#include <algorithm>
#include <string>

#include "api/coordinate_file.h"
#include "io/run_errors.h"

namespace aggregate::detail {

void refuse_settings(const aggregate::Error& refusal, SourceLocation where) {
  constexpr std::string_view input_name = "input_.dat";
  switch (refusal.code) {
    case aggregate::Errc::ok:
      return;
    case aggregate::Errc::kf:
      stop_run(unit_input, input_name, "Positive finite real number expected for item 3 in list input",
               where);
    case aggregate::Errc::df:
      stop_run(unit_input, input_name, "Positive finite real number expected for item 4 in list input",
               where);
    case aggregate::Errc::law_not_finite:
      stop_run(unit_input, input_name,
               "Law of items 3 and 4 in list input gives coordinates that are not numbers", where);
    case aggregate::Errc::law:
      stop_run(unit_input, input_name,
               "Law of items 3 and 4 in list input gives coordinates too large for their field",
               where);
    default:
      // Nothing else is refused under the console program's rules.
      stop_run_without_unit(refusal.message, where);
  }
}

void refuse_unprintable(std::span<const aggregate::Point> points, std::int32_t count,
                        std::string_view output_name, SourceLocation where) {
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge size.
  // The cap keeps first(n) within the span: -1 checks nothing, and 5 over 3 points checks 3.
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), points.size());
  if (const auto u = first_unprintable(points.first(n)))
    stop_run(unit_output, output_name, unprintable_message(*u), where);
}

}  // namespace aggregate::detail
