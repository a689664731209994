#pragma once

// Reading back what the pictures library wrote: the pixels of a PNG, and the
// shaded spheres of an SVG in the order they are drawn.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace aggregate::detail {

namespace picture_checks {

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;  // 0..255, not premultiplied
};

struct Image {
  int width = 0, height = 0;
  std::vector<Pixel> pixels;  // row after row
  const Pixel& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Decodes PNG bytes with cairo; an empty image when they are not a PNG.
Image decode_png(std::string_view bytes);

// Pixels that differ from white by more than `tolerance` in some channel.
std::size_t non_white_pixels(const Image& image, int tolerance = 8);

// A sphere of an SVG drawn by the pictures library: a path filled with a
// radial gradient, whose outer circle is the sphere's outline.
struct SvgSphere {
  double cx = 0, cy = 0, r = 0;
};

// The shaded spheres in document order, which is drawing order.
std::vector<SvgSphere> svg_spheres(const std::string& svg);

}  // namespace picture_checks

}  // namespace aggregate::detail
