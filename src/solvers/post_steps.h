#pragma once

// What is done to an aggregate before it goes to a solver, each step
// declared by an option and recorded in the files:
// - overlap (necking): every centre distance scaled by (1 - C) about the
//   centroid of the centres, so that contacts at 2a become 2a (1 - C) and
//   Rg becomes (1 - C) Rg. C lies in [0, 1), and no three monomers may
//   share more than a point, where the union's volume by pairwise lenses
//   stops being exact; for monomers no closer than 2a this holds for every
//   C up to 1 - sqrt(3)/2 (three spheres at the corners of an equilateral
//   triangle, the closest any three can be), beyond it it depends on the
//   aggregate and is checked exactly.
// - coat: a concentric shell of a given thickness on every monomer, or one
//   sphere about the aggregate that encloses every monomer (centred on the
//   centroid of the centres, reaching the farthest monomer's surface plus
//   the thickness).
// Lengths in monomer radii.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/centres.h"
#include "analysis/vec3.h"
#include "solvers/balls.h"
#include "units/lengths.h"

namespace aggregate::detail::solvers {

// The centroid and the centre Rg (monomer radii) of analysis/centres.h.
using analysis::centre_rg;
using analysis::centroid;

// The centres scaled by (1 - c) about their centroid.
std::vector<analysis::Vec3> overlapped(std::span<const analysis::Vec3> centres, double c);

// Why `c` cannot be applied to these monomers, or nothing. Outside [0, 1):
// the range; otherwise the first three monomers that would share more than
// a point and the largest overlap (to 6 decimals, at or below the limit)
// at which none do.
std::optional<std::string> overlap_refusal(std::span<const analysis::Vec3> centres,
                                           std::span<const double> radii, double c);

enum class CoatKind { none, shell, sphere };

struct Coat {
  CoatKind kind = CoatKind::none;
  double thickness = 0;  // monomer radii
};

// "shell:T" or "sphere:T", T in monomer radii ("0.2") or a length with its
// unit ("3nm", which needs the monomer radius). A shell must be thicker
// than 0; the enclosing sphere may reach the farthest monomer (T = 0).
std::optional<Coat> parse_coat(std::string_view text, const std::optional<units::Length>& monomer_radius,
                               std::string& problem);

// The coat as balls: one per monomer (shells) or the enclosing sphere.
std::vector<Ball> coat_balls(std::span<const Ball> monomers, const Coat& coat);

// The monomers as balls.
std::vector<Ball> monomer_balls(std::span<const analysis::Vec3> centres, std::span<const double> radii);

}  // namespace aggregate::detail::solvers
