#pragma once

// ln |Gamma(x)| that threads may take at once: std::lgamma writes the sign
// of Gamma(x) into a global (signgam) on the C library used here, which
// builds on several threads (the records of a batch) would race for.

#include <math.h>

namespace aggregate::detail::analysis {

inline double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

}  // namespace aggregate::detail::analysis
