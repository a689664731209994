#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "aggregation/addone.h"
#include "aggregation/spheres.h"
#include "geometry/cell_grid.h"
#include "geometry/point3.h"
#include "random/ran3.h"

namespace aggregate {
class Events;
}

namespace aggregate::detail {

class TrialTeam;

// Most trials of a merge that are tested side by side in one round.
inline constexpr std::int32_t trial_block_max = 10000;  // all the trials of a merge

// What a trial tested by a team keeps: the closest pair of its capture
// (1-based indices into the first and second cluster, and its distance,
// 100 when no pair lies closer).
template <class Real>
struct CapturedPair {
  std::int32_t ic1 = 0, ic2 = 0;
  Real r12 = Real(0);
};

// What the sticking of one merge works in, in the working precision Real:
// the first cluster by cells (the indexed search), the second cluster at a
// trial's place (the plain search), and what monomer sticking needs when
// the second cluster is a single monomer; and for the trials that a team
// tests side by side, their draws and their captures.
template <class Real>
struct StickingSpace {
  Ran3State gen;
  CellGrid grid;
  std::array<Point3T<Real>, npd> trial;
  GrowingCluster<Real> grower;
  AddoneTables<Real> tables;
  std::array<std::int32_t, 2 * trial_block_max> draws;  // as ran3_draw_entries gives them
  std::array<CapturedPair<Real>, trial_block_max> captured;
};

// Joins a second cluster (xp2, npc monomers, centred on its own origin) to
// the first (entries 1..np1 of xp, centred) as one rigid cluster whose
// radius of gyration follows the fractal law: the second cluster's centre
// goes at the law's centre distance, one of its monomers touching one of
// the first, none overlapping. On return entries 1..np1+npc of xp hold the
// joined cluster, recentred; xp2 may be left turned about its centre.
// After 10000 failed trials the merge is reported to events as not
// combined and the clusters are joined as the last trial left them. A
// single monomer joining a larger cluster is placed by addone, with the
// cluster measured afresh.
//
// With a team of more than one thread (and the indexed searches), the
// trials of a merge whose first trials all failed are tested side by side
// in blocks, up to the turn of the second cluster: the first trial of a
// block, in order, that reaches the turn is carried on alone and the
// block's later trials are dropped, as the trials before the turn change
// nothing that a later one reads. Where trials reach the turn close
// together and the second cluster is large, each trial is split instead:
// the members search, turn and test pieces of the second cluster. The team
// chooses by what it measures (TrialTeam::round_pays), and only chooses who
// tests a trial: the result, the reports and the generator's position
// after the merge are those of the trials one by one.
//
// Spheres are the sizes of the monomers (spheres.h). For sized spheres,
// spheres.radii holds the radii of the first cluster's monomers and then of
// the second's, in the order of their centres: the clusters then touch at
// the sum of the radii of the touching pair, the centre distance is the
// law's for their masses, and the joined cluster is centred on its centre
// of mass.
template <class Search, class Real, class Spheres = EqualSpheres>
void combine(StickingSpace<Real>& s, aggregate::Events& events, const std::int32_t& np1,
             std::span<Point3T<std::type_identity_t<Real>>> xp, const std::int32_t& npc,
             std::span<Point3T<std::type_identity_t<Real>>> xp2,
             const std::type_identity_t<Real>& rkf1, const std::type_identity_t<Real>& df,
             TrialTeam* team = nullptr, const Spheres& spheres = {});

}  // namespace aggregate::detail
