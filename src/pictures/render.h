#pragma once

// The picture of an aggregate: its monomers as shaded spheres seen along x,
// y and z and from an oblique direction on one sheet (or one of these views
// alone), each view with a scale bar in monomer diameters, and a caption
// line under them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/vec3.h"
#include "pictures/canvas.h"
#include "pictures/caption.h"
#include "pictures/views.h"

namespace aggregate::detail::pictures {

enum class Colouring { depth, contacts };

// "depth" or "coordination"; nothing for another name.
std::optional<Colouring> colouring_from_name(std::string_view name);

inline constexpr int default_sheet_width = 1600;  // four views
inline constexpr int default_view_width = 900;    // one view
inline constexpr int smallest_width = 100;
inline constexpr int largest_width = 16000;

struct RenderOptions {
  int width = 0;                        // of the picture; 0 for the default
  std::optional<View> view;             // one view alone; none for the sheet of four
  Colouring colouring = Colouring::depth;
  std::string caption;                  // the line under the views
  std::optional<PictureSource> source = std::nullopt;  // appended to it: file, mode, law, seed, precision
  bool cull = true;                     // leave out spheres hidden behind nearer ones
  // The radius of each monomer, in monomer radii (the centres' unit);
  // empty: every radius 1.
  std::span<const double> radii{};
};

struct RenderStats {
  std::vector<std::size_t> drawn;       // spheres drawn in each view, in sheet order
};

// The picture's bytes. `contacts` (touching neighbours of each monomer) is
// needed only when colouring by it. Throws std::invalid_argument for a
// non-finite centre, a contact list of the wrong length or a width outside
// [smallest_width, largest_width] or radii that are not one positive number
// per monomer, std::runtime_error when cairo fails.
std::string render_aggregate(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                             const RenderOptions& options, PictureFormat format, RenderStats* stats = nullptr);

// The scale bar's length in monomer diameters: the largest of 1, 2, 5, 10,
// 20, 50, ... whose length stays within `room` at `per_diameter` units per
// diameter (1 when even that is longer).
double scale_bar_diameters(double per_diameter, double room);

}  // namespace aggregate::detail::pictures
