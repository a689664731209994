#pragma once

// A web page that shows an aggregate as shaded spheres to rotate, zoom and
// pan with the mouse. The page is one self-contained file: three.js (with
// its licence notice), the viewer's script and the centres are all inside
// it, so it works offline from disk with no server.
//
// The spheres are seen by an orthographic camera, as in the rendered
// pictures, so that the scale bar (a round number of monomer diameters,
// bottom left) holds for the whole view; the axes x, y, z turn with the
// view (bottom right). They are coloured by depth like the render
// (warm and light in front, cool and dark behind, from the nearest to the
// farthest monomer of the current view), or by contacts (key C). The
// aggregate is framed in the space above the caption, clear of the
// legend at the top and of the scale bar and axes at the bottom.
//
// Ready signal, for screenshots and thumbnails taken headless: once the
// first frame is complete in the canvas (which keeps it for screenshots),
// <body> gets data-status="ready" and window receives the event
// "aggregate-viewer-ready" (detail.spheres: the spheres drawn). A page
// that cannot draw sets data-status="error" and shows the reason. Until
// then data-status is "loading"; data-spheres holds the number of spheres
// drawn. A screenshot tool waits for body[data-status="ready"] (or for
// the event); Chromium's own --screenshot with --virtual-time-budget=15000
// lets the page reach it before the picture is taken.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/vec3.h"
#include "pictures/caption.h"

namespace aggregate::detail::pictures {

struct ViewerOptions {
  std::string title;     // of the browser tab
  std::string caption;   // the line shown under the spheres
  std::optional<PictureSource> source = std::nullopt;  // appended to it: file, mode, law, seed, precision
  // The radius of each monomer, in monomer radii (the centres' unit);
  // empty: every radius 1.
  std::span<const double> radii{};
};

// The page's bytes. `contacts` (touching neighbours of each monomer) may be
// empty; when given, the page offers colouring by it. Throws
// std::invalid_argument for a non-finite centre, a contact list of the
// wrong length or radii that are not one positive number per monomer.
std::string viewer_page(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                        const ViewerOptions& options);

// Text as the body of a JavaScript string literal (also valid JSON) that
// may stand inside a <script> element: quotes, backslashes, control
// characters and '<' escaped.
std::string script_string(std::string_view text);

// Text for HTML element content or attribute values.
std::string html_text(std::string_view text);

}  // namespace aggregate::detail::pictures
