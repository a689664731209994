/*
 * Gives each named view an orthonormal frame and projects centres onto it. A name becomes a View,
 * view_frame turns that into three axes, and project takes the dot products of every centre with
 * them. The axis views are written out as exact constants, while the oblique one is computed from
 * its two angles. No state is kept between calls.
 */
#include "pictures/views.h"

#include <cmath>
#include <numbers>

namespace aggregate::detail::pictures {

namespace {

analysis::Vec3 cross(const analysis::Vec3& a, const analysis::Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Divides by the length, so a zero vector would give NaN components; the caller must pass a
// non-zero one.
analysis::Vec3 normalised(const analysis::Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a.x / n, a.y / n, a.z / n};
}

}  // namespace

double dot(const analysis::Vec3& a, const analysis::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

std::optional<View> view_from_name(std::string_view name) {
  for (View v : {View::x, View::y, View::z, View::oblique})
    if (name == view_name(v)) return v;
  return std::nullopt;
}

std::string_view view_name(View view) {
  switch (view) {
    case View::x: return "x";
    case View::y: return "y";
    case View::z: return "z";
    case View::oblique: return "oblique";
  }
  return "";
}

ViewFrame view_frame(View view) {
  switch (view) {
    case View::x: return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    // Toward is -y because right × up, x × z, is -y; +y would mirror the picture.
    case View::y: return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case View::z: return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case View::oblique: break;
  }
  const double az = oblique_azimuth_degrees * std::numbers::pi / 180.0;
  const double el = oblique_elevation_degrees * std::numbers::pi / 180.0;
  // With azimuth -60 and elevation 25 this is about (0.453, -0.785, 0.423), and right becomes
  // (0.866, 0.5, 0), which is horizontal. An elevation of ±90 would leave the cross product with z
  // almost no length.
  const analysis::Vec3 toward{std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
  // Screen up stays as close to +z as the direction allows.
  const analysis::Vec3 right = normalised(cross({0, 0, 1}, toward));
  // Up needs no normalising, since toward and right are perpendicular unit vectors.
  return {right, cross(toward, right), toward};
}

std::string view_title(View view) {
  switch (view) {
    case View::x: return "along x (y right, z up)";
    case View::y: return "along y (x right, z up)";
    case View::z: return "along z (x right, y up)";
    case View::oblique: break;
  }
  return "oblique (azimuth " + std::to_string(int(oblique_azimuth_degrees)) + "\u00b0, elevation " +
         std::to_string(int(oblique_elevation_degrees)) + "\u00b0)";
}

std::vector<PlaneSpot> project(std::span<const analysis::Vec3> centres, const ViewFrame& frame) {
  std::vector<PlaneSpot> spots;
  spots.reserve(centres.size());
  for (const analysis::Vec3& c : centres)
    spots.push_back({dot(c, frame.right), dot(c, frame.up), -dot(c, frame.toward)});
  return spots;
}

}  // namespace aggregate::detail::pictures
