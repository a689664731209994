#include "aggregation/ppclus.h"

#include <algorithm>

#include "aggregate/aggregate.h"
#include "aggregation/addone.h"
#include "aggregation/combine.h"
#include "aggregation/search_mode.h"
#include "aggregation/spheres.h"
#include "aggregation/unjoined.h"
#include "random/ran3.h"

namespace aggregate::detail {

namespace {

// Cluster number 1..nc from one draw: 1 + trunc(r nc), the product exact.
std::int32_t draw_cluster(Ran3State& gen, std::int32_t nc) {
  const float r = draw(gen);
  return 1 + static_cast<std::int32_t>(static_cast<double>(r) *
                                       static_cast<double>(static_cast<float>(nc)));
}

template <class Real>
void straight_chain(std::int32_t nptot, std::span<Point3T<Real>> xp) {
  if (nptot <= 0) return;
  Real xm = Real(0);
  for (std::int32_t i = 1; i <= nptot; ++i) {
    xp[i - 1] = Point3T<Real>{Real(2) * static_cast<Real>(i), Real(0), Real(0)};
    xm = xm + xp[i - 1].x;
  }
  xm = xm / static_cast<Real>(nptot);
  for (std::int32_t i = 1; i <= nptot; ++i) xp[i - 1].x = xp[i - 1].x - xm;
}

// The radii a build carries with its centres. Equal spheres carry none.
struct EqualRadii {
  static constexpr bool sized = false;
  static void start_pass(std::int32_t /*nsamp*/) {}
  static void open_merge(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
  static EqualSpheres joined(std::int32_t /*first_slot*/, std::int32_t /*n*/) { return {}; }
  static void take_single(std::int32_t /*j*/, std::int32_t /*slot*/) {}
  static void keep(std::int32_t /*first_slot*/, std::int32_t /*n*/) {}
  template <class Real>
  static void chain(std::int32_t nptot, std::span<Point3T<Real>> xp) {
    straight_chain<Real>(nptot, xp);
  }
};

// Sized spheres: the radius of each slot of the cluster store moves with
// its centre. Slots and cluster numbers are 1-based as in the store.
struct SizedRadii {
  static constexpr bool sized = true;
  SizedStore& st;
  std::span<double> out;   // the aggregate's radii
  std::int32_t nsamp = 0;  // monomers of the sample

  // Every sample monomer a cluster of its own, in its slot; for
  // particle-cluster aggregation, every monomer but the first unjoined.
  void start_pass(std::int32_t n) {
    nsamp = n;
    std::copy_n(st.sample.begin(), n, st.slot.begin());
    st.masses_held = 0;
    unjoined_start(st.unjoined, n - 1);
  }
  // A merge moves cluster jc behind cluster ic and the clusters between
  // them up (as merge moves their centres).
  void open_merge(std::int32_t iaddic, std::int32_t npic, std::int32_t iaddjc, std::int32_t npjc) {
    const std::int32_t gap = iaddic + npic;
    std::copy_n(st.slot.begin() + (iaddjc - 1), npjc, st.second.begin());
    std::copy_backward(st.slot.begin() + (gap - 1), st.slot.begin() + (iaddjc - 1),
                       st.slot.begin() + (iaddjc - 1 + npjc));
    std::copy_n(st.second.begin(), npjc, st.slot.begin() + (gap - 1));
    st.masses_held = 0;
  }
  // Whether a merge of a single monomer (the first cluster, npic = 1) with
  // a larger cluster of npjc joins the monomer to that cluster by monomer
  // sticking, the larger cluster first: for radii that are not all equal
  // (with every radius equal the merge is the refined build's, at the
  // law's distance). See docs/polydisperse.md: the law's distance of the
  // general merge takes the single monomer's Rg for the law's, which no
  // sphere has, and has no reach clamp, so a light monomer often cannot
  // touch there; monomer sticking takes its Rg of 0 and the cluster's Rg as
  // measured, and clamps a target beyond reach.
  bool sticks_single_first(std::int32_t npic, std::int32_t npjc) const {
    return npic == 1 && npjc > 1 && st.largest != st.smallest;
  }
  // The single monomer's radius (at first_slot) moves behind the npjc of
  // the cluster that follows it, as its centre does.
  void single_last(std::int32_t first_slot, std::int32_t npjc) {
    const auto at = st.slot.begin() + (first_slot - 1);
    std::rotate(at, at + 1, at + 1 + npjc);
    st.masses_held = 0;
  }
  // The monomers of the n slots from first_slot on. Their masses are formed
  // once: a cluster that grows by one slot at a time (particle-cluster
  // aggregation) keeps those of its earlier slots.
  SizedSpheres joined(std::int32_t first_slot, std::int32_t n) {
    if (st.masses_from != first_slot) st.masses_held = 0;
    st.masses_from = first_slot;
    for (std::int32_t k = st.masses_held; k < n; ++k) {
      st.joined_masses[k] = mass_of_radius(st.slot[first_slot - 1 + k]);
    }
    st.masses_held = std::max(st.masses_held, n);
    const auto at = static_cast<std::size_t>(first_slot - 1), count = static_cast<std::size_t>(n);
    SizedSpheres s{std::span<const double>(st.slot).subspan(at, count),
                   std::span<const double>(st.joined_masses).first(count)};
    s.largest = st.largest;
    s.smallest = st.smallest;
    s.ordinary = st.ordinary;
    s.near_bound = st.near_bound.data();
    s.grower_large = &st.grower_large;
    return s;
  }
  // Particle-cluster aggregation: cluster j >= 2 is the (j-1)-th sample
  // monomer not yet joined, in sample order (as the merges of the complete
  // search leave the store); it joins at slot `slot` (0-based).
  void take_single(std::int32_t j, std::int32_t slot) {
    const std::int32_t monomer = unjoined_take(st.unjoined, nsamp - 1, j - 1);
    st.slot[slot] = st.sample[monomer];
  }
  void keep(std::int32_t first_slot, std::int32_t n) {
    std::copy_n(st.slot.begin() + (first_slot - 1), n, out.begin());
  }
  // The monomers in sample order along x, each touching the next, centred
  // on their centre of mass (with every radius 1: straight_chain).
  void chain(std::int32_t nptot, std::span<Point3T<double>> xp) {
    if (nptot <= 0) return;
    double x = st.sample[0], xm = 0.0, mass = 0.0;
    for (std::int32_t i = 0; i < nptot; ++i) {
      const double a = st.sample[i];
      x = x + a;
      xp[i] = Point3T<double>{x, 0.0, 0.0};
      x = x + a;
      const double m = mass_of_radius(a);
      xm = xm + m * xp[i].x;
      mass = mass + m;
    }
    xm = xm / mass;
    for (std::int32_t i = 0; i < nptot; ++i) xp[i].x = xp[i].x - xm;
    std::copy_n(st.sample.begin(), nptot, out.begin());
  }
};

// Sized spheres of radii that are not all equal: the single monomer at
// slot iaddic (the first cluster) joins the cluster of npjc monomers copied
// out to xpc as monomer sticking joins a new monomer: that cluster takes
// the slots from iaddic on and the monomer the slot behind them, with
// their radii.
template <class Search, class Real, class Radii>
void stick_single_first(BuildSpace<Real>& ws, Radii& radii, aggregate::Events& events,
                        std::int32_t iaddic, std::int32_t npjc, const Real& rkf1, const Real& df,
                        TrialTeam* team) {
  const std::span<Point3T<Real>> slice = std::span<Point3T<Real>>(ws.store.xpt).subspan(iaddic - 1);
  const Point3T<Real> single = slice[0];
  std::copy_n(ws.xpc.begin(), npjc, slice.begin());
  ws.xpc[0] = single;
  radii.single_last(iaddic, npjc);
  combine<Search, Real>(ws.sticking, events, npjc, slice, 1,
                        std::span<Point3T<Real>>(ws.xpc).first(1), rkf1, df, team,
                        radii.joined(iaddic, npjc + 1));
}

// Joins clusters ic < jc: cluster jc is copied out, the clusters between
// them move up by its size to open a gap right behind cluster ic, and the
// pair is joined in place. Returns the size of the joined cluster.
template <class Search, class Real, class Radii>
std::int32_t merge(BuildSpace<Real>& ws, Radii& radii, aggregate::Events& events, std::int32_t ic,
                   std::int32_t jc, const Real& rkf1, const Real& df, TrialTeam* team) {
  ClusterStore<Real>& store = ws.store;
  const std::int32_t iaddic = store.iadd[ic - 1];
  const std::int32_t iaddjc = store.iadd[jc - 1];
  const std::int32_t npic = store.npc[ic - 1];
  const std::int32_t npjc = store.npc[jc - 1];

  std::copy_n(store.xpt.begin() + (iaddjc - 1), npjc, ws.xpc.begin());

  // The clusters ic+1 .. jc-1 fill the slots iadd(ic+1) .. iaddjc-1; they
  // move up by npjc as one overlapping block, ending where jc ended.
  const std::int32_t gap = iaddic + npic;  // first slot behind cluster ic
  std::copy_backward(store.xpt.begin() + (gap - 1), store.xpt.begin() + (iaddjc - 1),
                     store.xpt.begin() + (iaddjc - 1 + npjc));
  for (std::int32_t k = ic + 1; k <= jc - 1; ++k) store.iadd[k - 1] += npjc;
  radii.open_merge(iaddic, npic, iaddjc, npjc);

  const std::span<Point3T<Real>> slice = std::span<Point3T<Real>>(store.xpt).subspan(iaddic - 1);
  if constexpr (Radii::sized) {
    if (radii.sticks_single_first(npic, npjc)) {
      stick_single_first<Search, Real>(ws, radii, events, iaddic, npjc, rkf1, df, team);
      return npic + npjc;
    }
  }
  combine<Search, Real>(ws.sticking, events, npic, slice, npjc,
                        std::span<Point3T<Real>>(ws.xpc).first(npjc), rkf1, df, team,
                        radii.joined(iaddic, npic + npjc));
  return npic + npjc;
}

// After every merge: the largest cluster of the pass (a sample larger than
// the aggregate can grow clusters beyond it, whose pass is then dropped:
// the report stops at the target) and the merges so far.
void report(aggregate::Events& events, aggregate::Progress& progress, std::int32_t joined) {
  ++progress.merges;
  progress.largest = std::min(std::max(progress.largest, joined), progress.npart);
  events.progress(progress);
}

// The one report of an aggregate laid out without merges: a chain, or a
// single monomer.
void report_laid_out(aggregate::Events& events, aggregate::Progress& progress) {
  progress.largest = progress.npart;
  events.progress(progress);
}

// Particle-cluster aggregation, indexed: cluster 1 grows by one monomer per
// merge and every other cluster is a single monomer at the origin. The
// slots behind cluster 1 therefore always hold the origin and cluster
// k >= 2 always starts at slot npc(1) + k - 1, so the merges need neither
// the gap move nor the table updates: only the count of live clusters
// matters. Cluster 1 is the growing cluster from its second monomer on, its
// measures carried from one monomer to the next. The first pass always
// succeeds (every merge grows cluster 1 by one).
template <class Real, class Radii>
void particle_cluster(BuildSpace<Real>& ws, Radii& radii, aggregate::Events& events,
                      std::int32_t nptot, std::int32_t nptotsamp, const Real& rkf1,
                      const Real& df, std::span<Point3T<Real>> xp, aggregate::Progress& progress) {
  StickingSpace<Real>& s = ws.sticking;
  const std::span<Point3T<Real>> cluster1 = std::span<Point3T<Real>>(ws.store.xpt);
  std::int32_t np1 = 1;
  for (std::int32_t nc = nptotsamp; nc > 1; --nc) {
    std::int32_t j = 0;
    do {
      j = draw_cluster(s.gen, nc);
    } while (j == 1);
    radii.take_single(j, np1);
    if (np1 == 1) {
      ws.xpc[0] = Point3T<Real>{};
      combine<IndexedSearch, Real>(s, events, np1, cluster1, 1,
                                   std::span<Point3T<Real>>(ws.xpc).first(1), rkf1, df, nullptr,
                                   radii.joined(1, 2));
      grow_start<IndexedSearch, Real>(s.grower, cluster1.first(2), radii.joined(1, 2));
    } else {
      addone<IndexedSearch, Real>(s.grower, s.tables, s.gen, events, np1, cluster1, rkf1, df,
                                  radii.joined(1, np1 + 1));
    }
    ++np1;
    report(events, progress, np1);
    if (np1 == nptot) {
      std::copy_n(ws.store.xpt.begin(), nptot, xp.begin());
      radii.keep(1, nptot);
      return;
    }
  }
}

// The pairings of one pass: clusters drawn two at a time and merged until
// one holds nptot monomers (its centres and radii kept; true) or a single
// cluster is left (false: the pass is dropped).
template <class Search, class Real, class Radii>
bool pairing_pass(BuildSpace<Real>& ws, Radii& radii, aggregate::Events& events,
                  std::int32_t nptot, std::int32_t nptotsamp, const Real& rkf1, const Real& df,
                  std::int32_t iccmod, std::span<Point3T<Real>> xp, TrialTeam* team,
                  aggregate::Progress& progress) {
  ClusterStore<Real>& store = ws.store;
  Ran3State& gen = ws.sticking.gen;
  std::int32_t nc = nptotsamp;
  while (nc > 1) {
    std::int32_t i = 0, j = 0;
    do {
      i = iccmod == 0 ? draw_cluster(gen, nc) : 1;
      j = draw_cluster(gen, nc);
    } while (i == j);
    const std::int32_t ic = std::min(i, j);
    const std::int32_t jc = std::max(i, j);

    const std::int32_t joined = merge<Search, Real>(ws, radii, events, ic, jc, rkf1, df, team);
    store.npc[ic - 1] = joined;
    report(events, progress, joined);
    if (joined == nptot) {
      const std::int32_t first = store.iadd[ic - 1];
      std::copy_n(store.xpt.begin() + (first - 1), nptot, xp.begin());
      radii.keep(first, nptot);
      return true;
    }
    // Cluster jc leaves the tables; the ones behind it take the next
    // lower numbers and keep their slots.
    std::copy(store.iadd.begin() + jc, store.iadd.begin() + nc, store.iadd.begin() + (jc - 1));
    std::copy(store.npc.begin() + jc, store.npc.begin() + nc, store.npc.begin() + (jc - 1));
    --nc;
  }
  return false;
}

template <class Search, class Real, class Radii>
void build_passes(BuildSpace<Real>& ws, Radii& radii, aggregate::Events& events,
                  const std::int32_t& nptot, std::int32_t& nptotsamp, const Real& rkf1,
                  const Real& df, const std::int32_t& iccmod, std::span<Point3T<Real>> xp,
                  const std::int32_t& iseed0, TrialTeam* team) {
  nptotsamp = std::min(nptotsamp, npd);
  if (nptotsamp < nptot) nptotsamp = nptot;
  std::int32_t iseed = iseed0;
  ClusterStore<Real>& store = ws.store;
  Ran3State& gen = ws.sticking.gen;
  gen = Ran3State{};

  aggregate::Progress progress;
  progress.npart = nptot;
  progress.pass = 0;
  for (;;) {
    ++progress.pass;
    progress.largest = 1;
    // Start of a pass: one discarded draw (the first seeds the generator),
    // then every monomer a cluster of its own at the origin.
    (void)ran3(gen, iseed);
    for (std::int32_t i = 1; i <= nptotsamp; ++i) {
      store.xpt[i - 1] = Point3T<Real>{};
      store.iadd[i - 1] = i;
      store.npc[i - 1] = 1;
    }
    radii.start_pass(nptotsamp);
    if (iccmod < 0) {
      radii.chain(nptot, xp);
      if (nptot > 0) report_laid_out(events, progress);
      return;
    }
    // No merge can produce fewer than two monomers: an aggregate of one
    // monomer is that monomer at the origin, and one of none is empty.
    if (nptot <= 1) {
      if (nptot == 1) {
        xp[0] = Point3T<Real>{};
        report_laid_out(events, progress);
      }
      radii.keep(1, std::max(nptot, 0));
      return;
    }
    if (Search::indexed && iccmod > 0) {
      particle_cluster<Real>(ws, radii, events, nptot, nptotsamp, rkf1, df, xp, progress);
      return;
    }
    if (pairing_pass<Search, Real>(ws, radii, events, nptot, nptotsamp, rkf1, df, iccmod, xp,
                                   team, progress)) {
      return;
    }
  }
}

}  // namespace

template <class Search, class Real>
void ppclus(BuildSpace<Real>& ws, aggregate::Events& events, const std::int32_t& nptot,
            std::int32_t& nptotsamp, const std::type_identity_t<Real>& rkf1,
            const std::type_identity_t<Real>& df, const std::int32_t& iccmod,
            std::span<Point3T<std::type_identity_t<Real>>> xp, const std::int32_t& iseed0,
            TrialTeam* team) {
  EqualRadii radii;
  build_passes<Search, Real>(ws, radii, events, nptot, nptotsamp, rkf1, df, iccmod, xp, iseed0,
                             team);
}

template <class Search>
void ppclus_sized(SizedBuildSpace& ws, aggregate::Events& events, const std::int32_t& nptot,
                  std::int32_t& nptotsamp, const double& rkf1, const double& df,
                  const std::int32_t& iccmod, std::span<Point3T<double>> xp,
                  std::span<double> radii, const std::int32_t& iseed0, TrialTeam* team) {
  SizedRadii carried{ws.radii, radii};
  build_passes<Search, double>(ws.space, carried, events, nptot, nptotsamp, rkf1, df, iccmod, xp,
                               iseed0, team);
}

#define AGGREGATE_PPCLUS(Search, Real)                                                      \
  template void ppclus<Search, Real>(BuildSpace<Real>&, aggregate::Events&, const std::int32_t&, \
                                     std::int32_t&, const Real&, const Real&,                 \
                                     const std::int32_t&, std::span<Point3T<Real>>,           \
                                     const std::int32_t&, TrialTeam*);
AGGREGATE_PPCLUS(IndexedSearch, float)
AGGREGATE_PPCLUS(PlainSearch, float)
AGGREGATE_PPCLUS(IndexedSearch, double)
AGGREGATE_PPCLUS(PlainSearch, double)
#undef AGGREGATE_PPCLUS

#define AGGREGATE_PPCLUS_SIZED(Search)                                                        \
  template void ppclus_sized<Search>(SizedBuildSpace&, aggregate::Events&, const std::int32_t&, \
                                     std::int32_t&, const double&, const double&,              \
                                     const std::int32_t&, std::span<Point3T<double>>,          \
                                     std::span<double>, const std::int32_t&, TrialTeam*);
AGGREGATE_PPCLUS_SIZED(IndexedSearch)
AGGREGATE_PPCLUS_SIZED(PlainSearch)
#undef AGGREGATE_PPCLUS_SIZED

}  // namespace aggregate::detail
