#pragma once

#include <cstdint>
#include <span>

#include "aggregation/workspace.h"
#include "geometry/point3.h"

namespace aggregate::detail {

// Builds the aggregate of nptot monomers into entries 1..nptot of xp, in
// the storage ws of the working precision Real (float for the reference
// aggregation, double for the refined one), from the unseeded generator. iccmod < 0: a straight
// chain along x; iccmod = 0: cluster-cluster aggregation from nptotsamp
// free monomers; iccmod > 0: particle-cluster aggregation, cluster 1
// growing one monomer at a time. nptotsamp is limited to npd, raised to
// nptot and written back; iseed0 seeds the generator on the first pass and
// is never written. What happens on the way goes to events: the messages of
// the sticking procedures, and the progress after every merge. With a
// team, the merges of clusters test their trials side by side (combine);
// the result is the same.
template <class Search, class Real>
void ppclus(BuildSpace<Real>& ws, aggregate::Events& events, const std::int32_t& nptot,
            std::int32_t& nptotsamp, const std::type_identity_t<Real>& rkf1,
            const std::type_identity_t<Real>& df, const std::int32_t& iccmod,
            std::span<Point3T<std::type_identity_t<Real>>> xp, const std::int32_t& iseed0,
            TrialTeam* team = nullptr);

// The same aggregation of spheres of their own radii, in double (see
// spheres.h), in the storage ws: sample monomer i has radius
// ws.radii.sample[i] for i < nptotsamp (after the limits above; the caller
// fills them and ws.radii.largest, their largest). The aggregate's centres
// go to entries 1..nptot of xp and the radii of those monomers, in the
// same order, to radii. With every radius 1 the centres are those of
// ppclus<Search, double>, bit for bit, with the same reports.
template <class Search>
void ppclus_sized(SizedBuildSpace& ws, aggregate::Events& events, const std::int32_t& nptot,
                  std::int32_t& nptotsamp, const double& rkf1, const double& df,
                  const std::int32_t& iccmod, std::span<Point3T<double>> xp,
                  std::span<double> radii, const std::int32_t& iseed0, TrialTeam* team = nullptr);

}  // namespace aggregate::detail
