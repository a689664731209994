// The floor of particle-cluster growth: the one pass over the whole cluster
// that every added monomer costs and that bit-exact recentring cannot
// avoid. Growing a cluster monomer by monomer to N, after each addition
// every monomer is shifted by the centroid of the grown cluster (from the
// running sums of the previous pass and the new monomer), and the running
// sums of x, y, z and of the squared distance from the centre are formed
// again in index order, in float: four dependent float chains per
// monomer, nothing else. No candidates, no trials, no draws beyond the new
// monomer's direction, no squared distances kept.
//
// The pass is timed in two forms that give the same sums bit for bit:
// - four at a time: the shifts and squares of four monomers formed at once
//   in vectors, the sums of x, y and z as the lanes of one vector, the sum
//   of squares one after the other; it runs at the pace of the dependent
//   additions, which is the floor;
// - one by one: the loop as written, which the processor's adders limit
//   before the chains do.
//
// Usage: floor [N [kf Df]]   (default 80000 4.5 1.8)
// Each new monomer goes in a random direction at the law's radius of
// gyration, 2 (n/kf)^(1/Df), so that the coordinates have the sizes of a
// real growth. Prints one line:
//   N <CPU s four at a time> <CPU s one by one> <wall s four at a time>
//     <wall s one by one> <final sums of each form>
// The CPU seconds are the process's (one thread), which other jobs on a
// shared machine do not inflate as they do the wall-clock seconds; the
// sums keep the compiler from dropping the work, and show that the two
// forms agree.

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry/point3.h"
#include "geometry/vectors.h"
#include "random/ran3.h"

using namespace aggregate::detail;

namespace {

using namespace aggregate::detail;

struct Sums {
  float sx = 0.0f, sy = 0.0f, sz = 0.0f, r2 = 0.0f;
};

// One monomer of the pass.
void shift_one(Point3& p, const Point3 s, Sums& m) {
  p.x = p.x - s.x;
  p.y = p.y - s.y;
  p.z = p.z - s.z;
  const float ri = p.x * p.x + p.y * p.y + p.z * p.z;
  m.r2 = m.r2 + ri;
  m.sx = m.sx + p.x;
  m.sy = m.sy + p.y;
  m.sz = m.sz + p.z;
}

// Scalar code, as the loop reads: GCC would otherwise pair monomers in
// vectors with more shuffles than arithmetic.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#endif
Sums one_by_one(Point3* cluster, std::size_t n, const Point3 s) {
  Sums m;
  for (std::size_t i = 0; i < n; ++i) shift_one(cluster[i], s, m);
  return m;
}

// Four monomers a group: each one vector of its x, y, z and the next
// monomer's x, shifted by one subtraction (the next x is stored shifted
// and written again by the next store); the squares from the transpose.
// The last monomers, whose group would read past the end, one by one.
Sums four_at_a_time(Point3* cluster, std::size_t n, const Point3 s) {
  Sums m;
  std::size_t i = 0;
#if AGGREGATE_VECTORS
  const Float4 shift{s.x, s.y, s.z, s.x};
  Float4 sums{0.0f, 0.0f, 0.0f, 0.0f};
  for (; i + 5 <= n; i += 4) {
    char* at = reinterpret_cast<char*>(cluster + i);
    const Float4 e0 = load_vector<Float4>(at) - shift;
    const Float4 e1 = load_vector<Float4>(at + 12) - shift;
    const Float4 e2 = load_vector<Float4>(at + 24) - shift;
    const Float4 e3 = load_vector<Float4>(at + 36) - shift;
    std::memcpy(at, &e0, 16);
    std::memcpy(at + 12, &e1, 16);
    std::memcpy(at + 24, &e2, 16);
    std::memcpy(at + 36, &e3, 12);
    const Float4 t0 = __builtin_shufflevector(e0, e1, 0, 4, 1, 5);
    const Float4 t1 = __builtin_shufflevector(e2, e3, 0, 4, 1, 5);
    const Float4 t2 = __builtin_shufflevector(e0, e1, 2, 6, 3, 7);
    const Float4 t3 = __builtin_shufflevector(e2, e3, 2, 6, 3, 7);
    const Float4 x = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    const Float4 y = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    const Float4 z = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    const Float4 r = x * x + y * y + z * z;
    sums = sums + e0;
    sums = sums + e1;
    sums = sums + e2;
    sums = sums + e3;
    m.r2 = m.r2 + r[0];
    m.r2 = m.r2 + r[1];
    m.r2 = m.r2 + r[2];
    m.r2 = m.r2 + r[3];
  }
  m.sx = sums[0];
  m.sy = sums[1];
  m.sz = sums[2];
#endif
  for (; i < n; ++i) shift_one(cluster[i], s, m);
  return m;
}

bool read_number(const char* text, double& v) {
  char* end = nullptr;
  v = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(v);
}

// Seconds of the process's CPU time.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Seconds {
  double cpu = 0.0, wall = 0.0;
};

// The growth to n_total monomers with one form of the pass; the CPU and
// wall-clock seconds it took.
template <class Pass>
Seconds grow(std::size_t n_total, double kf, double df, Pass pass, Sums& m) {
  std::vector<Point3> cluster(n_total, Point3{0.0f, 0.0f, 0.0f});
  Ran3State gen;
  std::int32_t seed = -12345;
  (void)ran3(gen, seed);
  m = Sums{};
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t n = 1; n < n_total; ++n) {
    // The new monomer, entry n, in a random direction at the law's radius.
    const double r = 2.0 * std::pow(static_cast<double>(n + 1) / kf, 1.0 / df);
    const double ct = 1.0 - 2.0 * draw(gen);
    const double st = std::sqrt((1.0 - ct) * (1.0 + ct));
    const double phi = 6.283185307179586 * draw(gen);
    const Point3 p{static_cast<float>(r * st * std::cos(phi)),
                   static_cast<float>(r * st * std::sin(phi)), static_cast<float>(r * ct)};
    cluster[n] = p;
    const auto k = static_cast<float>(n + 1);
    const Point3 shift{(m.sx + p.x) / k, (m.sy + p.y) / k, (m.sz + p.z) / k};
    m = pass(cluster.data(), n + 1, shift);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return Seconds{cpu_seconds() - c0, wall};
}

}  // namespace

int main(int argc, char** argv) {
  double n_arg = 80000, kf = 4.5, df = 1.8;
  if ((argc != 1 && argc != 2 && argc != 4) || (argc >= 2 && !read_number(argv[1], n_arg)) ||
      (argc == 4 && (!read_number(argv[2], kf) || !read_number(argv[3], df))) || n_arg < 1 ||
      n_arg > npd || n_arg != std::floor(n_arg) || kf <= 0 || df <= 0) {
    std::fprintf(stderr, "usage: floor [N [kf Df]]  (1 <= N <= %d, kf and Df positive)\n", npd);
    return 2;
  }
  const auto n_total = static_cast<std::size_t>(n_arg);
  Sums fast, slow;
  const Seconds t_fast = grow(n_total, kf, df, four_at_a_time, fast);
  const Seconds t_slow = grow(n_total, kf, df, one_by_one, slow);
  std::printf("%zu %.6f %.6f %.6f %.6f %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", n_total,
              t_fast.cpu, t_slow.cpu, t_fast.wall, t_slow.wall, fast.sx, fast.sy, fast.sz, fast.r2,
              slow.sx, slow.sy, slow.sz, slow.r2);
  if (std::memcmp(&fast, &slow, sizeof fast) != 0) {
    std::fprintf(stderr, "floor: the two forms of the pass gave different sums\n");
    return 1;
  }
  return 0;
}
