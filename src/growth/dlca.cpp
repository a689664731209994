// Cluster-cluster aggregation in a periodic box (dlca; rlca with a
// sticking probability below 1). N monomers are placed at random without
// overlap (random sequential addition); every cluster then random-walks,
// rigidly and without turning, with the diffusion coefficient
// D = 1 / Rg (Stokes-Einstein with the radius of gyration of its solid
// spheres as mobility radius, in arbitrary units of time), and two clusters
// that touch stick (in rlca with probability p; a contact that does not
// stick undoes the step that made it).
//
// Each cluster moves in steps of its own, in the order of their times: a
// step of length l in a uniform direction takes the time l^2 / (6 D), the
// time in which a Brownian particle moves that far in root mean square, so
// that every cluster diffuses with its D whatever its steps. Where the
// other clusters are farther than the step length (s.step) everywhere, the
// step is the free distance f to them (at most half a cell of the cluster
// grid): the uniform point of the sphere of radius f is where a Brownian
// cluster first leaves that ball. Nearer, the step has the step length and
// is followed monomer by monomer to its first contact. The step is taken
// at the start of its time, so that a cluster is where the others see it.
//
// The run ends when s.clusters clusters are left, or with an error after
// the bound on moves.

#include <algorithm>
#include <cmath>
#include <queue>
#include <string>

#include "growth/cluster_grid.h"
#include "growth/contact.h"
#include "growth/decimal.h"
#include "growth/draws.h"
#include "growth/models.h"
#include "growth/periodic_box.h"
#include "growth/random_placement.h"
#include "growth/rigid_cluster.h"
#include "growth/vectors.h"

namespace aggregate::detail::growth {

namespace {

struct Event {
  double time;
  std::int32_t id;
  std::int64_t version;
};
struct Later {
  bool operator()(const Event& a, const Event& b) const {
    return a.time > b.time || (a.time == b.time && a.id > b.id);
  }
};

// Another cluster as the moving one sees it: in one of its images, shifted
// by `shift` (a multiple of the side along each axis).
struct Neighbour {
  std::int32_t id;
  Point3D shift;
};

std::int64_t grid_cells_per_side(double side) {
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(side / 16.0), 1, 64);
}

class BoxGrowth {
 public:
  BoxGrowth(const GrowthSettings& s, Reporter& report);
  aggregate::Error place();
  aggregate::Error run();
  void collect(std::vector<Point3D>& centres) const;

 private:
  double hop(std::int32_t id);
  double survey(std::int32_t id);
  double pair_gap(const RigidCluster& a, const RigidCluster& b, const Point3D& shift,
                  double limit) const;
  double contact_along(const RigidCluster& a, const Neighbour& n, const Point3D& u) const;
  void move(std::int32_t id, const Point3D& by);
  void merge(std::int32_t id, const Neighbour& n);
  void schedule(std::int32_t id, double length);
  void refile(std::int32_t id);

  const GrowthSettings& s_;
  Reporter& report_;
  PeriodicBox box_;
  Ran3State g_;
  double step_, cap_, skin_;
  std::int64_t max_moves_;
  double now_ = 0.0;
  std::vector<RigidCluster> clusters_;
  std::vector<bool> alive_;
  std::vector<std::int64_t> version_;
  std::int32_t alive_count_ = 0;
  ClusterGrid grid_;
  std::priority_queue<Event, std::vector<Event>, Later> events_;
  std::vector<Neighbour> neighbours_;
  std::vector<Point3D> moved_;
};

BoxGrowth::BoxGrowth(const GrowthSettings& s, Reporter& report)
    : s_(s),
      report_(report),
      box_{box_side_of(s)},
      g_(seeded(s.seed)),
      step_(s.step),
      max_moves_(s.max_moves > 0 ? s.max_moves : default_max_moves(s)),
      grid_(box_.side, grid_cells_per_side(box_.side), s.npart) {
  cap_ = std::min(0.5 * grid_.width(), 0.25 * box_.side);
  skin_ = 0.25 * grid_.width();
}

// Random sequential addition: uniform points of the box, each kept when no
// monomer kept before lies within 2 of it, up to a bound on the points
// drawn.
aggregate::Error BoxGrowth::place() {
  RandomPlacement placement(box_);
  const std::int64_t attempts = 1000 * std::int64_t{s_.npart} + 1000000;
  for (std::int64_t a = 0;
       a < attempts && static_cast<std::int32_t>(placement.placed().size()) < s_.npart; ++a) {
    placement.try_add(box_.wrap(Point3D{uniform(g_), uniform(g_), uniform(g_)} * box_.side));
  }
  const std::span<const Point3D> placed = placement.placed();
  if (static_cast<std::int32_t>(placed.size()) < s_.npart) {
    return {growth_unfinished,
            "volume_fraction = " + decimal(volume_fraction_of(s_)) + ": only " +
                std::to_string(placed.size()) + " of " + std::to_string(s_.npart) +
                " monomers could be placed at random without overlap in " +
                std::to_string(attempts) + " attempts; a lower volume fraction fills the box"};
  }
  for (std::int32_t i = 0; i < s_.npart; ++i) {
    clusters_.emplace_back(placed[static_cast<std::size_t>(i)]);
    alive_.push_back(true);
    version_.push_back(0);
    refile(i);
  }
  alive_count_ = s_.npart;
  const double first = step_ * step_ / (6.0 * clusters_[0].diffusion());
  for (std::int32_t i = 0; i < s_.npart; ++i) events_.push({uniform(g_) * first, i, 0});
  return {};
}

aggregate::Error BoxGrowth::run() {
  while (alive_count_ > s_.clusters) {
    const Event e = events_.top();
    events_.pop();
    if (!alive_[static_cast<std::size_t>(e.id)] ||
        version_[static_cast<std::size_t>(e.id)] != e.version)
      continue;
    if (report_.counts.moves == max_moves_) {
      return {growth_unfinished,
              std::string(model_name(s_.model)) + ": " + std::to_string(alive_count_) +
                  " clusters left after max_moves = " + std::to_string(max_moves_) +
                  " moves (the run ends at " + std::to_string(s_.clusters) +
                  "); a larger max_moves or more clusters let it finish"};
    }
    ++report_.counts.moves;
    now_ = e.time;
    const double length = hop(e.id);
    if (length > 0.0) schedule(e.id, length);
  }
  return {};
}

void BoxGrowth::schedule(std::int32_t id, double length) {
  const RigidCluster& c = clusters_[static_cast<std::size_t>(id)];
  events_.push(
      {now_ + length * length / (6.0 * c.diffusion()), id, version_[static_cast<std::size_t>(id)]});
}

void BoxGrowth::refile(std::int32_t id) {
  const RigidCluster& c = clusters_[static_cast<std::size_t>(id)];
  grid_.file(id, box_.wrap(c.position + c.centre()), c.radius() + skin_);
}

// One step of cluster id: its length, or 0 when it ended in a merge.
double BoxGrowth::hop(std::int32_t id) {
  const double gap = survey(id);
  const Point3D u = unit_vector(g_);
  if (gap >= step_) {
    move(id, u * gap);
    return gap;
  }
  double first = never;
  Neighbour hit{};
  for (const Neighbour& n : neighbours_) {
    const double t = contact_along(clusters_[static_cast<std::size_t>(id)], n, u);
    if (t < first) {
      first = t;
      hit = n;
    }
  }
  if (first == never) {
    move(id, u * step_);
    return step_;
  }
  if (s_.model == Model::rlca && s_.sticking < 1.0 && !(uniform(g_) < s_.sticking)) {
    ++report_.counts.misses;
    return step_;
  }
  RigidCluster& c = clusters_[static_cast<std::size_t>(id)];
  c.position = c.position + u * first;
  merge(id, hit);
  return 0.0;
}

// The free distance of cluster id to every other, at most cap_ (a lower
// bound), and in neighbours_ every other cluster, in every image, that may
// lie within the step length.
double BoxGrowth::survey(std::int32_t id) {
  neighbours_.clear();
  const RigidCluster& a = clusters_[static_cast<std::size_t>(id)];
  const Point3D ca = a.position + a.centre();
  double gap = cap_;
  grid_.visit(box_.wrap(ca), a.radius() + 2.0 + cap_, [&](std::int32_t other) {
    if (other == id) return;
    const RigidCluster& b = clusters_[static_cast<std::size_t>(other)];
    const Point3D delta = (b.position + b.centre()) - ca;
    const double reach = a.radius() + b.radius() + 2.0 + cap_;
    // The images of b whose spheres may come within reach.
    const auto images = [&](double d, std::int64_t& lo, std::int64_t& hi) {
      lo = static_cast<std::int64_t>(std::ceil((-reach - d) / box_.side));
      hi = static_cast<std::int64_t>(std::floor((reach - d) / box_.side));
    };
    std::int64_t lo[3], hi[3];
    images(delta.x, lo[0], hi[0]);
    images(delta.y, lo[1], hi[1]);
    images(delta.z, lo[2], hi[2]);
    for (std::int64_t i = lo[0]; i <= hi[0]; ++i)
      for (std::int64_t j = lo[1]; j <= hi[1]; ++j)
        for (std::int64_t k = lo[2]; k <= hi[2]; ++k) {
          const Point3D shift =
              Point3D{static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)} *
              box_.side;
          const double apart = norm(delta + shift) - a.radius() - b.radius() - 2.0;
          if (apart < step_) neighbours_.push_back({other, shift});
          if (apart < gap) gap = pair_gap(a, b, shift, gap);
        }
  });
  return gap;
}

// A lower bound on the free distance between the monomers of a and those
// of b shifted by `shift`, or `limit` when it is not below it; found from
// the smaller cluster's monomers in the larger one's frame. Once below the
// step length it is no longer refined.
double BoxGrowth::pair_gap(const RigidCluster& a, const RigidCluster& b, const Point3D& shift,
                           double limit) const {
  const bool from_a = a.size() <= b.size();
  const RigidCluster& few = from_a ? a : b;
  const RigidCluster& many = from_a ? b : a;
  const Point3D offset =
      from_a ? a.position - (b.position + shift) : (b.position + shift) - a.position;
  double best = limit;
  for (const Point3D& p : few.local()) {
    const Point3D q = p + offset;
    if (norm(q - many.centre()) - many.radius() - 2.0 >= best) continue;
    best = std::min(best, many.clearance(q) - 2.0);
    if (best < step_) return best;
  }
  return best;
}

// How far cluster a moves along u, up to the step length, before it touches
// the neighbour: from the smaller cluster's monomers, each moving against
// the larger one (in its frame, along u or -u).
double BoxGrowth::contact_along(const RigidCluster& a, const Neighbour& n, const Point3D& u) const {
  const RigidCluster& b = clusters_[static_cast<std::size_t>(n.id)];
  const bool from_a = a.size() <= b.size();
  const RigidCluster& few = from_a ? a : b;
  const RigidCluster& many = from_a ? b : a;
  const Point3D offset =
      from_a ? a.position - (b.position + n.shift) : (b.position + n.shift) - a.position;
  const Point3D along = from_a ? u : -u;
  double first = never;
  for (const Point3D& p : few.local())
    first = std::min(first, many.first_contact(p + offset, along, step_));
  return first;
}

void BoxGrowth::move(std::int32_t id, const Point3D& by) {
  RigidCluster& c = clusters_[static_cast<std::size_t>(id)];
  c.position = box_.wrap(c.position + by);
  const Point3D off = box_.nearest(box_.wrap(c.position + c.centre()) - grid_.filed_centre(id));
  if (std::max({std::fabs(off.x), std::fabs(off.y), std::fabs(off.z)}) > skin_) refile(id);
}

// Cluster id has come to touch the neighbour: the larger of the two takes
// the other's monomers into its frame.
void BoxGrowth::merge(std::int32_t id, const Neighbour& n) {
  const RigidCluster& a = clusters_[static_cast<std::size_t>(id)];
  const RigidCluster& b = clusters_[static_cast<std::size_t>(n.id)];
  const bool a_keeps = a.size() >= b.size();
  const std::int32_t keeper = a_keeps ? id : n.id, absorbed = a_keeps ? n.id : id;
  const Point3D offset =
      a_keeps ? (b.position + n.shift) - a.position : a.position - (b.position + n.shift);
  moved_.clear();
  for (const Point3D& p : clusters_[static_cast<std::size_t>(absorbed)].local())
    moved_.push_back(p + offset);
  RigidCluster& k = clusters_[static_cast<std::size_t>(keeper)];
  k.absorb(moved_);
  k.position = box_.wrap(k.position);
  alive_[static_cast<std::size_t>(absorbed)] = false;
  grid_.unfile(absorbed);
  clusters_[static_cast<std::size_t>(absorbed)] = RigidCluster(Point3D{0.0, 0.0, 0.0});
  --alive_count_;
  refile(keeper);
  ++version_[static_cast<std::size_t>(keeper)];
  schedule(keeper, step_);
  report_.merged(k.size());
}

void BoxGrowth::collect(std::vector<Point3D>& centres) const {
  std::vector<std::int32_t> order;
  for (std::int32_t i = 0; i < s_.npart; ++i) {
    if (alive_[static_cast<std::size_t>(i)]) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t x, std::int32_t y) {
    return clusters_[static_cast<std::size_t>(x)].size() >
           clusters_[static_cast<std::size_t>(y)].size();
  });
  centres.clear();
  for (const std::int32_t i : order) {
    const RigidCluster& c = clusters_[static_cast<std::size_t>(i)];
    for (const Point3D& p : c.local()) centres.push_back(order.size() == 1 ? p : p + c.position);
  }
}

}  // namespace

aggregate::Error grow_dlca(const GrowthSettings& s, std::vector<Point3D>& centres,
                           Reporter& report) {
  BoxGrowth growth(s, report);
  if (aggregate::Error e = growth.place()) return e;
  if (aggregate::Error e = growth.run()) return e;
  growth.collect(centres);
  return {};
}

}  // namespace aggregate::detail::growth
