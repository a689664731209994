#pragma once

// An aggregate made ready for a solver: the post-steps applied, its
// optics, where it came from and the measures that the files state.

#include <complex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "solvers/balls.h"
#include "solvers/certificate.h"
#include "solvers/post_steps.h"
#include "solvers/voxels.h"
#include "units/lengths.h"

namespace aggregate::detail::solvers {

enum class Format { mstm4, mstm3, celes, ddscat_spheres, ddscat_dipoles, adda, zeno };

std::optional<Format> format_from_name(std::string_view name);
std::string_view format_name(Format format);
// The main file's ending for the files of an ensemble (".pos", ...).
std::string_view format_extension(Format format);
bool is_dipole_target(Format format);

struct Optics {
  std::optional<units::Length> monomer_radius, wavelength;
  std::vector<std::complex<double>> indices;  // one per material, material 1 first
  // 2 pi a / lambda, or NaN without both lengths.
  double size_parameter() const;
  // The monomer radius in the wavelength's unit (NaN without both).
  double radius_in_wavelength_unit() const;
};

struct Provenance {
  std::string source;  // the coordinate file
  // The settings and seed of the aggregate as its batch's manifest wrote
  // them (npart, kf, df, mode, seed, ...); empty when not known.
  std::vector<std::pair<std::string, std::string>> settings;
};

struct Prepared {
  Format format = Format::mstm4;
  std::vector<Ball> monomers;  // after the overlap
  std::vector<Ball> coats;     // the shells or the enclosing sphere
  Coat coat;
  double overlap = 0;
  Materials materials;
  Optics optics;
  Provenance provenance;
  double rg_before = 0, rg_after = 0;  // of the centres, monomer radii
  Certificate certificate;
  UnionMeasure monomer_union;
  std::optional<UnionMeasure> coated_union;  // of the shells' outer spheres
  double material_volume = 0;                // monomers and coat, monomer radii^3
  bool material_volume_exact = true;         // false: a lower bound (pairwise lenses)
  // The volume that aeff stands for: the material volume when exact; for a
  // dipole target whose coat spheres meet three at a time, the voxel
  // volume N d^3, which converges to the true one (the lower bound does not).
  double aeff_volume = 0;
  std::string aeff_source;
  int per_diameter = 0;                      // dipole targets
};

// The volume-equivalent radius of the material, (3V / 4 pi)^(1/3) of
// aeff_volume, in monomer radii.
double equivalent_radius(const Prepared& p);

}  // namespace aggregate::detail::solvers
