// The analyses of one aggregate timed one by one: S(q) at 200 q values,
// R_h by Kirkwood-Riseman, the capacitance to 0.1 % by walks on spheres and
// the projected area over 100 orientations, for cluster-cluster aggregates
// of the soot law (kf 4.46, Df 1.78, seed 1) of the sizes given, on one
// thread and on all. Prints Markdown rows: wall and CPU seconds (CPU of
// every thread of the process), the load average after each row, and the
// quantity found (the same on every thread count).
//
// Usage: analysis_bench THREADS N...

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis/centres.h"
#include "analysis/hydrodynamics.h"
#include "analysis/projection.h"
#include "analysis/structure_factor.h"

using namespace aggregate::detail::analysis;

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Timing {
  double wall, cpu;
};

Timing timed(const std::function<void()>& f) {
  const double c0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {wall, cpu_seconds() - c0};
}

std::vector<Vec3> aggregate_of(int n) {
  aggregate::Settings s;
  s.npart = n;
  s.kf = 4.46f;
  s.df = 1.78f;
  s.seed = 1;
  s.threads = 4;
  std::vector<Vec3> c;
  for (const aggregate::Point& p : aggregate::build(s).points) c.push_back({p.x, p.y, p.z});
  return c;
}

void row(int n, const char* what, int threads, const Timing& t, const std::string& result) {
  std::printf("| %d | %s | %d | %.3f | %.2f | %s | %s |\n", n, what, threads, t.wall, t.cpu, result.c_str(),
              load_average().c_str());
  std::fflush(stdout);
}

std::string number(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

void bench(int n, int threads) {
  const std::vector<Vec3> c = aggregate_of(n);
  const Spheres s{c, {}};
  const std::vector<double> q = log_grid(default_q_min(centre_rg(c)), default_q_max, default_q_count);
  double total_wall = 0, total_cpu = 0;
  auto add = [&](const Timing& t) { total_wall += t.wall, total_cpu += t.cpu; };
  SqOptions so;
  so.threads = threads;
  StructureFactor sq;
  Timing t = timed([&] { sq = structure_factor(c, q, so); });
  add(t);
  row(n, "S(q), 200 q", threads, t, "S(q_max) = " + number("%.6e", sq.s.back()) + " (" +
                                         (sq.method == SqMethod::exact ? "exact" : "histogram") + ")");
  double rh = 0;
  t = timed([&] { rh = kirkwood_riseman_radius(s, threads); });
  add(t);
  row(n, "R_h Kirkwood-Riseman", threads, t, "R_h = " + number("%.6f", rh));
  WalkOptions wo;
  wo.threads = threads;
  Capacitance cap;
  t = timed([&] { cap = capacitance(s, wo); });
  add(t);
  row(n, "capacitance to 0.1 %", threads, t,
      "C = " + number("%.4f", cap.value) + " +- " + number("%.4f", cap.standard_error) + " (" +
          std::to_string(cap.walks) + " walks)");
  ProjectionOptions po;
  po.threads = threads;
  Projection p;
  t = timed([&] { p = projection(s, po); });
  add(t);
  row(n, "projected area, 100 orientations", threads, t, "A_a = " + number("%.6f", p.area.mean));
  row(n, "**all four**", threads, {total_wall, total_cpu}, "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: analysis_bench THREADS N...\n");
    return 1;
  }
  const int threads = std::atoi(argv[1]);
  for (int k = 2; k < argc; ++k) bench(std::atoi(argv[k]), threads);
  return 0;
}
