/*
 * Checks growth settings, derives the box and the bound on moves from them, and runs the chosen
 * model. grow() calls check() before anything else, so the models and the derived quantities can
 * rely on values in range. The model fills a vector in its own frame, and the caller's storage is
 * written only after it has succeeded. The counts travel back through the Reporter, which the
 * model updates as it builds.
 */
#include "growth/growth.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/point3.h"
#include "growth/decimal.h"
#include "growth/models.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

// Indexed by the value of Model, so the order must match the enumerators; model_name() and
// model_of() both depend on it.
constexpr std::array<std::string_view, 5> names = {"bpca", "bcca", "dla", "dlca", "rlca"};

bool in_box(Model m) { return m == Model::dlca || m == Model::rlca; }
bool walks(Model m) { return m == Model::dla || in_box(m); }

aggregate::Error refused(std::string name, const std::string& value, const std::string& rule) {
  return {growth_setting, name + " = " + value + ": " + rule};
}

// Volume of the monomers' spheres, 4 pi / 3 each.
double monomer_volume(std::int32_t npart) {
  return 4.0 * std::numbers::pi / 3.0 * static_cast<double>(npart);
}

// The range tests are written as negated conditions so that NaN, which fails every comparison, is
// refused too. A NaN box_side also differs from 0 and so takes the first branch.
aggregate::Error check_box(const GrowthSettings& s) {
  if (s.box_side != 0.0) {
    if (!(s.box_side > 0.0) || !std::isfinite(s.box_side)) {
      return refused("box_side", decimal(s.box_side),
                     "must be a positive number (or 0: from volume_fraction)");
    }
    // For 1000 monomers the spheres fill about 4189: a side of 20 gives 4189 / 8000 = 0.524 and is
    // refused, a side of 23 gives 0.344 and passes.
    if (!(volume_fraction_of(s) < volume_fraction_limit)) {
      return refused("box_side", decimal(s.box_side),
                     "the box is too small for " + std::to_string(s.npart) +
                         " monomers (volume fraction " + decimal(volume_fraction_of(s)) +
                         ", from the limit " + decimal(volume_fraction_limit) + " up)");
    }
  } else if (!(s.volume_fraction > 0.0 && s.volume_fraction < volume_fraction_limit)) {
    return refused("volume_fraction", decimal(s.volume_fraction),
                   "must lie in (0, " + decimal(volume_fraction_limit) +
                       "): the monomers are placed at random without overlap, which jams at 0.384");
  }
  if (s.model == Model::rlca && !(s.sticking > 0.0 && s.sticking <= 1.0)) {
    return refused("sticking", decimal(s.sticking), "a probability per contact must lie in (0, 1]");
  }
  if (s.clusters < 1 || s.clusters > s.npart) {
    return refused("clusters", std::to_string(s.clusters),
                   "the run ends at 1 to npart (" + std::to_string(s.npart) + ") clusters");
  }
  if (s.max_moves < 0) {
    return refused("max_moves", std::to_string(s.max_moves),
                   "must be 0 (the default bound) or positive");
  }
  return {};
}

}  // namespace

std::string_view model_name(Model m) {
  const auto i = static_cast<std::size_t>(m);
  // A negative value becomes a huge index in the unsigned conversion, so this one comparison
  // rejects both ends. check() uses the empty name to detect an invalid model.
  return i < names.size() ? names[i] : std::string_view{};
}

std::optional<Model> model_of(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<Model>(i);
  }
  return std::nullopt;
}

double box_side_of(const GrowthSettings& s) {
  if (s.box_side > 0.0) return s.box_side;
  // The defaults, 1000 monomers at 1e-3, give the cube root of about 4.19e6, a side near 161.2.
  return std::cbrt(monomer_volume(s.npart) / s.volume_fraction);
}

double volume_fraction_of(const GrowthSettings& s) {
  if (s.box_side > 0.0) return monomer_volume(s.npart) / (s.box_side * s.box_side * s.box_side);
  return s.volume_fraction;
}

std::int64_t default_max_moves(const GrowthSettings& s) {
  const double moves =
      20000.0 * static_cast<double>(s.npart) / (s.model == Model::rlca ? s.sticking : 1.0);
  // The cap lies just below the int64 maximum of about 9.22e18, since converting a larger double
  // would be undefined; a tiny sticking probability can get there. The rlca defaults give 20000 *
  // 1000 / 0.01 = 2e9.
  return moves < 9e18 ? static_cast<std::int64_t>(moves) : std::int64_t{9000000000000000000};
}

// The model is tested first because the later tests depend on it, and npart before the box, whose
// volume fraction is computed from it. Settings that the model does not read pass whatever they
// hold.
aggregate::Error check(const GrowthSettings& s) {
  if (model_name(s.model).empty()) {
    return refused("model", std::to_string(static_cast<std::int32_t>(s.model)),
                   "not a growth model (bpca, bcca, dla, dlca, rlca)");
  }
  if (s.npart < 1 || s.npart > aggregate::capacity) {
    return {aggregate::Errc::npart, "npart = " + std::to_string(s.npart) + ": must lie in 1.." +
                                        std::to_string(aggregate::capacity)};
  }
  if (walks(s.model) && !(s.step > 0.0 && s.step <= 2.0)) {
    return refused("step", decimal(s.step), "the step length must lie in (0, 2] monomer radii");
  }
  return in_box(s.model) ? check_box(s) : aggregate::Error{};
}

aggregate::Error grow(const GrowthSettings& s, std::span<aggregate::PointD> out,
                      aggregate::Events* events, GrowthOutcome* outcome) {
  // Cleared before any return, so refused settings or short storage leave zeros and not the counts
  // of an earlier build.
  if (outcome != nullptr) *outcome = {};
  if (aggregate::Error e = check(s)) return e;
  if (out.size() < static_cast<std::size_t>(s.npart)) {
    return {growth_setting, "the storage holds " + std::to_string(out.size()) + " points, " +
                                std::to_string(s.npart) + " are needed"};
  }
  Reporter report(events, s.npart);
  std::vector<Point3D> centres;
  switch (s.model) {
    case Model::bpca:
      grow_bpca(s, centres, report);
      break;
    case Model::bcca:
      grow_bcca(s, centres, report);
      break;
    case Model::dla:
      grow_dla(s, centres, report);
      break;
    case Model::dlca:
    case Model::rlca:
      if (aggregate::Error e = grow_dlca(s, centres, report)) {
        // An unfinished run still hands over its counts, while out stays untouched.
        if (outcome != nullptr) *outcome = report.counts;
        return e;
      }
      break;
  }
  if (outcome != nullptr) *outcome = report.counts;
  // Centred on the centre of mass, but for the clusters left in a box.
  Point3D centre{0.0, 0.0, 0.0};
  // Clusters left in a box keep their places relative to it, so no shift is applied. The other
  // models ignore s.clusters and are centred whatever its value.
  if (!(in_box(s.model) && s.clusters > 1)) {
    for (const Point3D& p : centres) centre = centre + p;
    // The monomers have equal mass, so the plain mean is the centre of mass; npart of at least 1
    // keeps the divisor from being zero.
    centre = centre * (1.0 / static_cast<double>(centres.size()));
  }
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const Point3D p = centres[i] - centre;
    out[i] = {p.x, p.y, p.z};
  }
  return {};
}

}  // namespace aggregate::detail::growth
