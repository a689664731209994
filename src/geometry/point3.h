#pragma once

#include <cfloat>
#include <cstdint>
#include <limits>

// Every result is defined to the last bit of IEEE single precision, with
// each float expression evaluated in float and each double one in double.
// A target that evaluates them wider (FLT_EVAL_METHOD other than 0, such as
// the x87 unit) would build other aggregates: it is refused here, and by
// the build's configuration.
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "float arithmetic must be evaluated in its own precision (FLT_EVAL_METHOD 0)"
#endif
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

// Capacity of every particle array and every per-cluster or per-candidate
// table: the largest aggregate and the largest sample, in monomers.
inline constexpr std::int32_t npd = 80000;

// Centre of one monomer, in units of the monomer radius. Trivial, like a
// float: `Point3 p;` leaves it unset and `Point3{}` is the origin, so that
// the tables of fixed capacity that hold centres cost memory only where a
// build writes them.
struct Point3 {
  float x;
  float y;
  float z;
};

// A centre moved by a shift: each coordinate the float sum.
inline Point3 operator+(const Point3& a, const Point3& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
