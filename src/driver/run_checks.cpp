#include "driver/run_checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "aggregation/fractal_law.h"
#include "aggregation/law_limits.h"
#include "io/run_errors.h"
#include "text/text_formats.h"

namespace aggregate::detail {

void refuse_law(const RunParameters& p, SourceLocation where) {
  constexpr std::string_view input_name = "input_.dat";
  const float rkf1 = length_scale(scaled_prefactor(p.rk, p.df), p.df);
  switch (law_fault(p.iccmod, p.npart, rkf1, p.df)) {
    case LawFault::none:
      return;
    case LawFault::not_finite:
      stop_run(unit_input, input_name,
               "Law of items 3 and 4 in list input gives coordinates that are not numbers", where);
    case LawFault::too_wide:
      stop_run(unit_input, input_name,
               "Law of items 3 and 4 in list input gives coordinates too large for their field",
               where);
  }
}

void refuse_unprintable(std::span<const aggregate::Point> points, std::int32_t count,
                        std::string_view output_name, SourceLocation where) {
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), points.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (const float v : {points[i].x, points[i].y, points[i].z}) {
      if (fixed_field_holds(v, 14, 6)) continue;
      const std::string_view head = std::isfinite(v)
                                        ? "Coordinate too large for its field in record "
                                        : "Coordinate that is not a number in record ";
      std::array<char, 80> text{};
      std::copy(head.begin(), head.end(), text.begin());
      const auto end = std::to_chars(text.data() + head.size(), text.data() + text.size(), i + 1).ptr;
      stop_run(unit_output, output_name, {text.data(), static_cast<std::size_t>(end - text.data())},
               where);
    }
  }
}

}  // namespace aggregate::detail
