#pragma once

// The third-party files that the web pages carry, read into the executable
// when it is built (third_party/three), so that writing a page needs
// neither the source tree nor the network.

#include <string_view>

namespace aggregate::detail::pictures {

std::string_view three_core_js();       // build/three.core.js
std::string_view three_module_js();     // build/three.module.js
std::string_view three_trackball_js();  // examples/jsm/controls/TrackballControls.js
std::string_view three_licence();       // LICENSE
std::string_view three_version();       // "version" of package.json

}  // namespace aggregate::detail::pictures
