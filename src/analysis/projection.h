#pragma once

// Projections of an aggregate onto planes, as a microscope sees it: the
// projected area (the area of the union of the monomers' discs), its mean
// over orientations A_a, the maximum length L_max, the projected radius of
// gyration and the box-counting dimension of the projection. Lengths in
// monomer radii, areas in monomer radii squared.
//
// Orientations: a Fibonacci lattice of directions on the sphere (the k-th
// of M at z = 1 - (2k+1)/M, azimuth k times the golden angle), nearly
// uniform and the same for every aggregate; the mean over M of them errs by
// far less than the standard deviation over orientations divided by
// sqrt(M), which is reported as the error of A_a (an upper estimate: the
// error of M random orientations).
//
// The area of each projection is exact (to rounding): the boundary of the
// union of discs is made of the arcs of each circle that no other disc
// covers, and the area is (1/2) times the integral of x dy - y dx along
// them (Green's theorem), arc by arc in closed form.

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/line_fit.h"
#include "analysis/spheres.h"
#include "analysis/vec3.h"

namespace aggregate::detail::analysis {

// An orthonormal right-handed frame: the picture plane's right and up, and
// `toward` from the aggregate to the viewer (right x up).
struct Frame {
  Vec3 right, up, toward;
};

// The frame looking along -toward (toward normalised; not zero).
Frame frame_toward(const Vec3& toward);
// `count` directions of the Fibonacci lattice.
std::vector<Vec3> fibonacci_directions(int count);
// A frame drawn uniformly from all rotations, from RandomStream(seed, stream).
Frame random_frame(std::uint64_t seed, std::uint64_t stream);

struct Disc {
  double x = 0, y = 0, r = 0;
};

// The area of the union of the discs. Two discs of the same centre and
// radius count once.
double union_area(std::span<const Disc> discs);

// The monomers' discs in a frame, about the aggregate's mass centre.
std::vector<Disc> project_discs(const Spheres& spheres, const Frame& frame);

// The largest distance between two points of the union of the spheres (or
// of discs, z = 0): max over pairs of |c_i - c_j| + r_i + r_j, and 2 r for
// a single one (radii of 0 give the largest distance between centres).
// Exact, by pairs in the order of their distance from the centroid plus
// radius, stopping where no farther pair can remain.
double max_length(std::span<const Vec3> centres, std::span<const double> radii);
double max_length(const Spheres& spheres);

// Box counting of a projection: the number of boxes of side s that meet a
// disc, for s = 2 a_mean 2^k up to the projection's radius of gyration, and
// the dimension D of the fitted line log count = b - D log s (a line of at
// least 3 points, else not valid).
struct BoxCount {
  std::vector<double> side;
  std::vector<std::int64_t> boxes;
  double df = NAN;
  bool valid = false;
};
BoxCount box_count(std::span<const Disc> discs, double smallest_side, double largest_side);

// One projection.
struct View {
  Vec3 direction;          // toward the viewer
  double area = 0;         // of the union of discs
  double length = 0;       // L_max in the plane (outer extent)
  double length_centres = 0;  // the largest distance between two centres in the plane
  double rg = 0;           // of the centres in the plane, each weighted by its volume
  double df = NAN;         // box counting
};
View project_view(const Spheres& spheres, const Frame& frame);

struct Spread {
  double mean = NAN, sd = NAN, min = NAN, max = NAN;
};

struct ProjectionOptions {
  int orientations = 100;
  int threads = 0;
};

struct Projection {
  std::int64_t orientations = 0;
  Spread area, length, length_centres, rg, df;
  double area_error = NAN;     // sd / sqrt(M)
  double area_diameter = NAN;  // 2 sqrt(A_a / pi)
  double length_3d = NAN;      // L_max of the aggregate itself (outer extent)
  double length_3d_centres = NAN;  // the largest distance between two centres
  std::int64_t df_views = 0;   // views with a box-counting dimension
  std::vector<View> views;
};

// Throws std::invalid_argument for spheres that check_spheres refuses or
// none, or fewer than 1 orientation. The views are computed on several
// threads, each into its own place; the spreads are taken in view order.
Projection projection(const Spheres& spheres, const ProjectionOptions& options = {});

// The mean, standard deviation (n - 1), least and largest of the values.
Spread spread_of(std::span<const double> values);

}  // namespace aggregate::detail::analysis
