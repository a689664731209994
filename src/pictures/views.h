#pragma once

// The directions an aggregate is seen from and the projection of its
// centres onto the picture plane (orthographic: sizes do not change with
// depth, so one scale bar holds for the whole view).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vec3.h"

namespace aggregate::detail::pictures {

enum class View { x, y, z, oblique };

// "x", "y", "z" or "oblique"; nothing for another name.
std::optional<View> view_from_name(std::string_view name);
std::string_view view_name(View view);

// The order of the views on a sheet: top left, top right, bottom left, bottom right.
inline constexpr View sheet_views[4] = {View::z, View::oblique, View::y, View::x};

// Orthonormal, right-handed frame of a view: screen right, screen up, and
// the direction from the aggregate toward the viewer (right × up).
struct ViewFrame {
  analysis::Vec3 right, up, toward;
};
ViewFrame view_frame(View view);

// The panel's title, e.g. "along z (x right, y up)".
std::string view_title(View view);

// The oblique view looks from this azimuth (from +x toward +y) and elevation.
inline constexpr double oblique_azimuth_degrees = -60.0;
inline constexpr double oblique_elevation_degrees = 25.0;

// A centre on the picture plane: u to the right, v up, depth away from the
// viewer (larger is farther), all in monomer radii.
struct PlaneSpot {
  double u = 0, v = 0, depth = 0;
};
std::vector<PlaneSpot> project(std::span<const analysis::Vec3> centres, const ViewFrame& frame);

double dot(const analysis::Vec3& a, const analysis::Vec3& b);

}  // namespace aggregate::detail::pictures
