#pragma once

// Reference morphologies: aggregates whose fractal dimension emerges from a
// physical growth process, beside the tunable ones whose Df and kf are set.
//
//   bpca  ballistic particle-cluster: monomers arrive one at a time on
//         straight lines of random direction and impact parameter
//   bcca  ballistic cluster-cluster: clusters of (nearly) equal size collide
//         pairwise on random straight lines
//   dla   diffusion-limited particle-cluster: monomers random-walk in from
//         far away, one at a time
//   dlca  diffusion-limited cluster-cluster: N monomers in a periodic box
//         random-walk as clusters whose diffusion coefficient falls with size
//   rlca  reaction-limited cluster-cluster: dlca where a contact sticks only
//         with a given probability
//
// Every model sticks at first contact: monomers of radius 1 (lengths in
// monomer radii) touch at centre distance 2, within rounding (about 1e-13
// of the coordinates), and never overlap; the aggregate is a tree of
// contacts, N - 1 of them. Each build is seeded and reproducible bit for
// bit: the draws come from the generator of the tunable engine (ran3), and
// the arithmetic is IEEE double with + - * / and sqrt only, so the result
// does not depend on the mathematical library either. A build runs on the
// calling thread; builds on other threads do not affect it.
//
// The procedures, their parameters, their choices and their limits are
// described in docs/growth-models.md.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "aggregate/aggregate.h"

namespace aggregate::detail::growth {

enum class Model : std::int32_t { bpca = 0, bcca = 1, dla = 2, dlca = 3, rlca = 4 };

// "bpca", "bcca", "dla", "dlca", "rlca"; empty for any other value.
std::string_view model_name(Model m);
// The model of that name; none for any other text.
std::optional<Model> model_of(std::string_view name);

// Largest volume fraction of the box: random sequential addition of equal
// spheres, which places the monomers of dlca and rlca, jams at 0.3841
// (Torquato, Uche and Stillinger 2006); fractions from this one up are
// refused.
inline constexpr double volume_fraction_limit = 0.38;

struct GrowthSettings {
  Model model = Model::dlca;
  std::int32_t npart = 1000;  // monomers, 1..capacity (80000)
  std::int32_t seed = 12345;  // a seed and its negative give the same aggregate

  // dla, dlca, rlca: length of the straight steps taken where another
  // monomer is closer than a step away (monomer radii), in (0, 2]. Farther
  // from everything the walks take larger steps, exact for Brownian motion.
  double step = 1.0;

  // dlca, rlca. The box holds the N monomers at this fraction of its volume,
  // in (0, volume_fraction_limit); its side is (4 pi N / (3 phi))^(1/3).
  double volume_fraction = 1e-3;
  // The side of the box instead (monomer radii); 0: from volume_fraction.
  // When set, volume_fraction is not read, and a box too small for npart
  // (a volume fraction from the limit up) is refused.
  double box_side = 0.0;
  // rlca: probability that a contact sticks, in (0, 1]; a contact that does
  // not stick undoes the step that made it. dlca sticks at every contact.
  // Df rises towards 2.1 as it falls, and the cost with it (docs).
  double sticking = 0.01;
  // The run ends when this many clusters are left, 1..npart. The output
  // then holds every cluster, largest first, each whole (not wrapped into
  // the box) about its place in the box.
  std::int32_t clusters = 1;
  // Bound on the moves of clusters; a run that has not come down to
  // `clusters` clusters after this many ends with growth_unfinished. 0: the
  // default bound, default_max_moves(settings).
  std::int64_t max_moves = 0;
};

// The codes of the growth models' errors:
//   growth_setting     a setting out of range (the message names it)
//   growth_unfinished  dlca or rlca did not come down to the asked number of
//                      clusters within the bound on moves, or the box could
//                      not be filled with non-overlapping monomers
inline constexpr aggregate::Errc growth_setting = aggregate::Errc::growth;
inline constexpr aggregate::Errc growth_unfinished = aggregate::Errc::unfinished;
// npart outside 1..capacity is refused with aggregate::Errc::npart.

// The error that grow() would refuse these settings with (none when they
// are in range). Only the settings that the model reads are checked.
aggregate::Error check(const GrowthSettings& s);

// Side of the box of dlca and rlca (monomer radii) and its volume fraction.
double box_side_of(const GrowthSettings& s);
double volume_fraction_of(const GrowthSettings& s);

// The bound on moves that max_moves = 0 stands for: 20000 moves per monomer,
// divided by the sticking probability for rlca. The dlca runs measured took
// 8 to 380 moves per monomer at volume fractions 5e-2 down to 1e-4, rlca
// about 2200 at sticking probability 0.01 and 21000 at 0.001 (docs).
std::int64_t default_max_moves(const GrowthSettings& s);

// What a build did besides its aggregate.
struct GrowthOutcome {
  std::int64_t merges = 0;  // monomers stuck (bpca, dla) or clusters joined
  // Steps of the walks (dla: of all walkers; dlca, rlca: of all clusters,
  // the number that max_moves bounds), or straight lines drawn (bpca, bcca).
  std::int64_t moves = 0;
  // Lines that missed (bpca, bcca); contacts that did not stick (rlca).
  std::int64_t misses = 0;
};

// Grows the aggregate of s.npart monomers into out[0, npart), centred on
// its centre of mass (dlca, rlca with clusters > 1: in the frame of the
// box, each cluster about its place in it). out must hold npart
// points. Reports progress to events after every merge (largest: the
// largest cluster; pass 1; merges: the merges so far); an exception thrown
// by events leaves grow() at once, with nothing leaked. The outcome, when
// given, holds the counts on success and on growth_unfinished (zeros
// otherwise). Returns the error of check() without building; otherwise ok,
// or growth_unfinished.
aggregate::Error grow(const GrowthSettings& s, std::span<aggregate::PointD> out,
                      aggregate::Events* events = nullptr, GrowthOutcome* outcome = nullptr);

}  // namespace aggregate::detail::growth
