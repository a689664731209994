#pragma once

// Which spheres of a view can show at all. The picture is cut into square
// cells; a sphere is left out when every cell its disc touches lies wholly
// inside the discs of nearer spheres. Such a sphere is hidden entirely, in a
// raster picture and at any zoom of a vector one (up to the blending of
// antialiased edges where two nearer discs meet). The work grows with the
// area drawn, not with the number of pairs; cells smaller than a pixel let
// the test work for spheres smaller than a pixel.

#include <cstdint>
#include <span>
#include <vector>

namespace aggregate::detail::pictures {

// A sphere's disc on the picture, in device units from the top left corner
// of the grid; larger depth is farther from the viewer.
struct Disc {
  double x = 0, y = 0, r = 0, depth = 0;
};

// Indices into `discs` of the spheres that can show, in drawing order: back
// to front (equal depths in index order, so the later one is drawn on top).
// The grid covers width × height device units with cells of side `cell`;
// discs wholly outside it are left out.
std::vector<std::uint32_t> visible_back_to_front(std::span<const Disc> discs, double width, double height,
                                                 double cell = 1.0);

// A cell side for discs of radius r on a width × height grid: half the
// radius, but no smaller than a grid of about `max_cells` cells allows and
// no larger than a device unit.
double culling_cell(double r, double width, double height, double max_cells = 16e6);

// The same order without culling: every disc, back to front.
std::vector<std::uint32_t> back_to_front(std::span<const Disc> discs);

}  // namespace aggregate::detail::pictures
