/*
 * Chooses how a quality record is judged: record_options gathers the law, the tolerances and the
 * shape switch, and takes the tolerances from record_tolerances, which consults arithmetic_of only
 * when none is given by hand.
 */
#include "ensemble/record_options.h"

namespace aggregate::detail::ensemble {

analysis::Arithmetic arithmetic_of(std::optional<aggregate::Precision> precision) {
  // An empty optional compares unequal to refined, so an unknown precision gives float32.
  return precision == aggregate::Precision::refined ? analysis::Arithmetic::float64
                                                    : analysis::Arithmetic::float32;
}

analysis::ContactTolerances record_tolerances(std::span<const analysis::Vec3> centres,
                                              std::optional<aggregate::Precision> precision,
                                              std::optional<double> tol) {
  // Presence decides, not the value: a tolerance of 0 still counts as given, and centres and
  // precision then go unused.
  if (tol) return analysis::uniform_tolerances(*tol);
  return analysis::derived_tolerances(centres, arithmetic_of(precision), analysis::six_decimals);
}

analysis::QualityOptions record_options(std::span<const analysis::Vec3> centres,
                                        std::optional<analysis::Law> law,
                                        std::optional<aggregate::Precision> precision,
                                        std::optional<double> tol) {
  analysis::QualityOptions o;
  o.law = law;
  o.tolerances = record_tolerances(centres, precision, tol);
  o.judge_shape = true;
  return o;
}

}  // namespace aggregate::detail::ensemble
