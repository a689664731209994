#include "aggregation/ppclus.h"

#include <algorithm>
#include <array>

#include "aggregate/aggregate.h"
#include "aggregation/addone.h"
#include "aggregation/combine.h"
#include "aggregation/search_mode.h"
#include "random/ran3.h"

namespace {

// The packed store of all clusters: cluster k occupies the slots
// iadd(k) .. iadd(k) + npc(k) - 1 of xpt, clusters back to back in the
// order of their numbers, each centred on its own centroid. Indices here
// are 0-based: cluster number k lives at iadd[k - 1], npc[k - 1], and slot
// s at xpt[s - 1].
struct ClusterStore {
  std::array<Point3, npd> xpt;
  std::array<std::int32_t, npd> iadd;
  std::array<std::int32_t, npd> npc;
};
ClusterStore store;

// Copy of the cluster being merged into another one.
std::array<Point3, npd> xpc;

// Cluster number 1..nc from one draw: 1 + trunc(r nc), the product exact.
std::int32_t draw_cluster(std::int32_t nc) {
  std::int32_t one = 1;
  const float r = ran3(one);
  return 1 + static_cast<std::int32_t>(static_cast<double>(r) *
                                       static_cast<double>(static_cast<float>(nc)));
}

void straight_chain(std::int32_t nptot, std::span<Point3> xp) {
  if (nptot <= 0) return;
  float xm = 0.0f;
  for (std::int32_t i = 1; i <= nptot; ++i) {
    xp[i - 1] = Point3{2.0f * static_cast<float>(i), 0.0f, 0.0f};
    xm = xm + xp[i - 1].x;
  }
  xm = xm / static_cast<float>(nptot);
  for (std::int32_t i = 1; i <= nptot; ++i) xp[i - 1].x = xp[i - 1].x - xm;
}

// Joins clusters ic < jc: cluster jc is copied out, the clusters between
// them move up by its size to open a gap right behind cluster ic, and the
// pair is joined in place. Returns the size of the joined cluster.
std::int32_t merge(std::int32_t ic, std::int32_t jc, const float& rkf1, const float& df,
                   aggregate::Events& events) {
  const std::int32_t iaddic = store.iadd[ic - 1];
  const std::int32_t iaddjc = store.iadd[jc - 1];
  const std::int32_t npic = store.npc[ic - 1];
  const std::int32_t npjc = store.npc[jc - 1];

  std::copy_n(store.xpt.begin() + (iaddjc - 1), npjc, xpc.begin());

  // The clusters ic+1 .. jc-1 fill the slots iadd(ic+1) .. iaddjc-1; they
  // move up by npjc as one overlapping block, ending where jc ended.
  const std::int32_t gap = iaddic + npic;  // first slot behind cluster ic
  std::copy_backward(store.xpt.begin() + (gap - 1), store.xpt.begin() + (iaddjc - 1),
                     store.xpt.begin() + (iaddjc - 1 + npjc));
  for (std::int32_t k = ic + 1; k <= jc - 1; ++k) store.iadd[k - 1] += npjc;

  const std::span<Point3> slice = std::span<Point3>(store.xpt).subspan(iaddic - 1);
  combine(npic, slice, npjc, std::span<Point3>(xpc).first(npjc), rkf1, df, events);
  return npic + npjc;
}

// Particle-cluster aggregation: cluster 1 grows by one monomer per merge
// and every other cluster is a single monomer at the origin. The slots
// behind cluster 1 therefore always hold the origin and cluster k >= 2
// always starts at slot npc(1) + k - 1, so the merges need neither the gap
// move nor the table updates: only the count of live clusters matters.
// The first pass always succeeds (every merge grows cluster 1 by one).
void particle_cluster(std::int32_t nptot, std::int32_t nptotsamp, const float& rkf1,
                      const float& df, std::span<Point3> xp, aggregate::Events& events,
                      aggregate::Progress& progress) {
  const std::span<Point3> cluster1 = std::span<Point3>(store.xpt);
  std::int32_t np1 = 1;
  for (std::int32_t nc = nptotsamp; nc > 1; --nc) {
    std::int32_t j = 0;
    do {
      j = draw_cluster(nc);
    } while (j == 1);
    xpc[0] = Point3{};
    combine(np1, cluster1, 1, std::span<Point3>(xpc).first(1), rkf1, df, events);
    ++np1;
    ++progress.merges;
    progress.largest = np1;
    events.progress(progress);
    if (np1 == nptot) {
      std::copy_n(store.xpt.begin(), nptot, xp.begin());
      return;
    }
  }
}

}  // namespace

void ppclus(const std::int32_t& nptot, std::int32_t& nptotsamp, const float& rkf1, const float& df,
            const std::int32_t& iccmod, std::span<Point3> xp, const std::int32_t& iseed0,
            aggregate::Events& events) {
  nptotsamp = std::min(nptotsamp, npd);
  if (nptotsamp < nptot) nptotsamp = nptot;
  std::int32_t iseed = iseed0;

  aggregate::Progress progress;
  progress.npart = nptot;
  progress.pass = 0;
  for (;;) {
    ++progress.pass;
    progress.largest = 1;
    // Start of a pass: one discarded draw (the first seeds the generator),
    // then every monomer a cluster of its own at the origin.
    (void)ran3(iseed);
    addone_forget();
    for (std::int32_t i = 1; i <= nptotsamp; ++i) {
      store.xpt[i - 1] = Point3{};
      store.iadd[i - 1] = i;
      store.npc[i - 1] = 1;
    }
    if (iccmod < 0) {
      straight_chain(nptot, xp);
      return;
    }
    // No merge can produce fewer than two monomers: an aggregate of one
    // monomer is that monomer at the origin, and one of none is empty.
    if (nptot <= 1) {
      if (nptot == 1) xp[0] = Point3{};
      return;
    }

    if (!plain_search && iccmod > 0) {
      particle_cluster(nptot, nptotsamp, rkf1, df, xp, events, progress);
      return;
    }

    std::int32_t nc = nptotsamp;
    while (nc > 1) {
      std::int32_t i = 0, j = 0;
      do {
        i = iccmod == 0 ? draw_cluster(nc) : 1;
        j = draw_cluster(nc);
      } while (i == j);
      const std::int32_t ic = std::min(i, j);
      const std::int32_t jc = std::max(i, j);

      // Clusters move and change in the store: what addone knew of the
      // cluster it grew last no longer holds.
      addone_forget();
      const std::int32_t joined = merge(ic, jc, rkf1, df, events);
      store.npc[ic - 1] = joined;
      ++progress.merges;
      progress.largest = std::max(progress.largest, joined);
      events.progress(progress);
      if (joined == nptot) {
        const std::int32_t first = store.iadd[ic - 1];
        std::copy_n(store.xpt.begin() + (first - 1), nptot, xp.begin());
        return;
      }
      // Cluster jc leaves the tables; the ones behind it take the next
      // lower numbers and keep their slots.
      std::copy(store.iadd.begin() + jc, store.iadd.begin() + nc, store.iadd.begin() + (jc - 1));
      std::copy(store.npc.begin() + jc, store.npc.begin() + nc, store.npc.begin() + (jc - 1));
      --nc;
    }
    // The pass ended without a cluster of exactly nptot monomers: drop it.
  }
}
