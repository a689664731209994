// One aggregate for bench/polydisperse.sh: built with polydisperse monomers
// (or, for "equal", the refined build of equal spheres of the same law),
// timed, and optionally checked. Prints one line of name=value fields.
//
// Usage: polydisperse_run MODE N KF DF RADII SEED [check]
//   MODE   cca or pca;  RADII  equal, lognormal:SIGMA_G, normal:MEAN,SD or list:FILE
//   check  also judge the contacts at tolerance 1e-5 (centres and radii in
//          double, gap d - a_i - a_j) and the mass-weighted Rg against the law

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "aggregate/aggregate.h"
#include "analysis/sized_contacts.h"
#include "api/polydisperse_build.h"
#include "radii/radii_text.h"

namespace {

using namespace aggregate::detail;

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

int usage() {
  std::fprintf(stderr, "usage: polydisperse_run cca|pca N KF DF equal|DISTRIBUTION SEED [check]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || argc > 8) return usage();
  const std::string mode = argv[1], radii_text = argv[5];
  aggregate::Settings s;
  s.npart = std::atoi(argv[2]);
  s.kf = std::strtof(argv[3], nullptr);
  s.df = std::strtof(argv[4], nullptr);
  s.seed = std::atoi(argv[6]);
  s.precision = aggregate::Precision::refined;
  if (mode != "cca" && mode != "pca") return usage();
  s.mode = mode == "cca" ? aggregate::Mode::cluster_cluster : aggregate::Mode::particle_cluster;
  const bool check = argc == 8 && std::string(argv[7]) == "check";

  std::vector<aggregate::PointD> centres;
  std::vector<double> radii;
  aggregate::Outcome outcome;
  aggregate::Error e;
  const auto wall0 = std::chrono::steady_clock::now();
  const double cpu0 = cpu_seconds();
  if (radii_text == "equal") {
    centres = aggregate::build_double(s, &outcome, nullptr, &e);
    radii.assign(centres.size(), 1.0);
  } else {
    const radii::Made m = radii::parse_distribution(radii_text);
    if (!m.distribution) {
      std::fprintf(stderr, "polydisperse_run: %s\n", m.error.c_str());
      return 2;
    }
    PolydisperseAggregate a;
    e = build_polydisperse(s, *m.distribution, a);
    centres = std::move(a.centres);
    radii = std::move(a.radii);
    outcome = a.outcome;
  }
  const double cpu = cpu_seconds() - cpu0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  if (e) {
    std::fprintf(stderr, "polydisperse_run: %s\n", e.message.c_str());
    return 3;
  }
  std::printf("build_wall=%.3f build_cpu=%.3f not_combined=%lld misfits=%lld beyond=%lld",
              wall, cpu, static_cast<long long>(outcome.merges_not_combined),
              static_cast<long long>(outcome.misfits),
              static_cast<long long>(outcome.beyond_farthest));
  if (check) {
    std::vector<analysis::Vec3> c;
    for (const auto& p : centres) c.push_back({p.x, p.y, p.z});
    const analysis::SizedContacts k = analysis::sized_contacts(c, radii, 1e-5);
    const double law = 2.0 * std::pow(s.npart / static_cast<double>(s.kf), 1.0 / s.df);
    std::printf(" pieces=%lld off_contact=%lld overlaps=%lld worst_contact=%.2e min_gap=%.2e "
                "rg_over_law=%.6f",
                static_cast<long long>(k.pieces), static_cast<long long>(k.off_contact),
                static_cast<long long>(k.overlapping_pairs), k.worst_contact, k.min_gap,
                analysis::mass_weighted_rg(c, radii) / law);
  }
  std::printf("\n");
  return 0;
}
