// One growth-model build, timed: prints the model, N, the seed, CPU and
// wall seconds of the build, the radius of gyration of its centres, the
// moves and misses it counted, and a fingerprint of its coordinates' bits.
//
// Usage: growth_bench MODEL N [seed=S] [volume_fraction=F] [box_side=L]
//                     [sticking=P] [step=D] [clusters=K] [max_moves=M]
//                     [out=FILE]   (FILE: the coordinate file of the build)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "growth/growth.h"

namespace growth = aggregate::detail::growth;

namespace {

bool set(growth::GrowthSettings& s, std::string& file, const std::string& arg) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos) return false;
  const std::string key = arg.substr(0, eq);
  const char* value = arg.c_str() + eq + 1;
  if (key == "seed")
    s.seed = std::atoi(value);
  else if (key == "volume_fraction")
    s.volume_fraction = std::atof(value);
  else if (key == "box_side")
    s.box_side = std::atof(value);
  else if (key == "sticking")
    s.sticking = std::atof(value);
  else if (key == "step")
    s.step = std::atof(value);
  else if (key == "clusters")
    s.clusters = std::atoi(value);
  else if (key == "out")
    file = value;
  else if (key == "max_moves")
    s.max_moves = std::atoll(value);
  else
    return false;
  return true;
}

double radius_of_gyration(const std::vector<aggregate::PointD>& p) {
  double sx = 0, sy = 0, sz = 0;
  for (const auto& q : p) sx += q.x, sy += q.y, sz += q.z;
  const double n = static_cast<double>(p.size());
  sx /= n, sy /= n, sz /= n;
  double s2 = 0;
  for (const auto& q : p)
    s2 += (q.x - sx) * (q.x - sx) + (q.y - sy) * (q.y - sy) + (q.z - sz) * (q.z - sz);
  return std::sqrt(s2 / n);
}

// FNV-1a of the coordinates' bytes: builds that agree to the bit agree here.
std::uint64_t fingerprint(const std::vector<aggregate::PointD>& p) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(p.data());
  for (std::size_t i = 0; i < p.size() * sizeof(aggregate::PointD); ++i) {
    h = (h ^ bytes[i]) * 0x100000001b3ull;
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: growth_bench MODEL N [key=value...]\n");
    return 2;
  }
  growth::GrowthSettings s;
  std::string file;
  const auto model = growth::model_of(argv[1]);
  if (!model) {
    std::fprintf(stderr, "growth_bench: no model %s\n", argv[1]);
    return 2;
  }
  s.model = *model;
  s.npart = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    if (!set(s, file, argv[i])) {
      std::fprintf(stderr, "growth_bench: unknown setting %s\n", argv[i]);
      return 2;
    }
  }
  std::vector<aggregate::PointD> out(static_cast<std::size_t>(s.npart > 0 ? s.npart : 0));
  const std::clock_t c0 = std::clock();
  const auto w0 = std::chrono::steady_clock::now();
  growth::GrowthOutcome outcome;
  const aggregate::Error e = growth::grow(s, out, nullptr, &outcome);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  if (e) {
    std::fprintf(stderr, "growth_bench: %s\n", e.message.c_str());
    return 1;
  }
  if (!file.empty()) {
    if (const aggregate::Error w = aggregate::write_coordinates(file, out)) {
      std::fprintf(stderr, "growth_bench: %s\n", w.message.c_str());
      return 1;
    }
  }
  std::printf("%s %d seed %d cpu %.3f wall %.3f rg %.4f moves %lld misses %lld bits %016llx\n",
              argv[1], s.npart, s.seed, cpu, wall, radius_of_gyration(out),
              static_cast<long long>(outcome.moves), static_cast<long long>(outcome.misses),
              static_cast<unsigned long long>(fingerprint(out)));
  return 0;
}
