#pragma once

// A web page that shows an aggregate as shaded spheres to rotate, zoom and
// pan with the mouse. The page is one self-contained file: three.js (with
// its licence notice), the viewer's script and the centres are all inside
// it, so it works offline from disk with no server.
//
// The page reports on its <body>: data-status="ready" once the spheres are
// drawn (or "error", with the reason shown on the page), and
// data-spheres, the number of spheres it draws.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "analysis/vec3.h"

namespace aggregate::detail::pictures {

struct ViewerOptions {
  std::string title;     // of the browser tab
  std::string caption;   // the line shown under the spheres
};

// The page's bytes. `contacts` (touching neighbours of each monomer) may be
// empty; when given, the page offers colouring by it. Throws
// std::invalid_argument for a non-finite centre or a contact list of the
// wrong length.
std::string viewer_page(std::span<const analysis::Vec3> centres, std::span<const std::int32_t> contacts,
                        const ViewerOptions& options);

// Text as the body of a JavaScript string literal (also valid JSON) that
// may stand inside a <script> element: quotes, backslashes, control
// characters and '<' escaped.
std::string script_string(std::string_view text);

// Text for HTML element content or attribute values.
std::string html_text(std::string_view text);

}  // namespace aggregate::detail::pictures
