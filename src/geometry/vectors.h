#pragma once

// Vectors of the compiler, for the passes that treat many monomers alike:
// four floats or two doubles, one SSE2 register on x86-64, one NEON
// register on AArch64 (GCC and Clang; any other compiler takes the scalar
// code that each such pass keeps beside its vectors). Each lane of an
// operation is rounded as the scalar operation would be, so a vector pass
// gives the scalar pass's results bit for bit.

#if defined(__GNUC__)
#define AGGREGATE_VECTORS 1

#include <cstring>

namespace aggregate::detail {

using Float4 = float __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));
using Long2 = long long __attribute__((vector_size(16)));

// A vector from memory with any alignment, and back.
template <class Vector>
inline Vector load_vector(const void* at) {
  Vector v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <class Vector>
inline void store_vector(void* at, const Vector& v) {
  std::memcpy(at, &v, sizeof v);
}

// Whether any lane of a comparison's result is true.
template <class Mask>
inline bool any_lane(const Mask& m) {
  static_assert(sizeof m == 16);
  long long half[2];
  std::memcpy(half, &m, sizeof half);
  return (half[0] | half[1]) != 0;
}

#else
#define AGGREGATE_VECTORS 0
#endif

}  // namespace aggregate::detail
