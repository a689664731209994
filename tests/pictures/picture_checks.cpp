/*
 * Turns finished pictures back into data that tests can measure. A PNG goes through cairo's stream
 * reader, which pulls its bytes from memory through read_bytes, and comes out as plain 8-bit
 * channels. An SVG is searched with regular expressions in two passes, first for the gradients and
 * then for the paths that refer to them.
 */
#include "picture_checks.h"

#include <cairo.h>

#include <cstdlib>
#include <map>
#include <regex>

namespace aggregate::detail {

namespace picture_checks {

namespace {

struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // `at` never passes the end, so the subtraction cannot wrap, as at + length could. A short read
  // is an error and not a partial copy, since cairo expects exactly `length` bytes.
  if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::copy_n(r->bytes.data() + r->at, length, reinterpret_cast<char*>(data));
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

double attribute(const std::string& element, const std::string& name) {
  // The leading space makes the name match whole: without it "r" would also match the end of "fr".
  // An attribute that is missing gives -1.
  const std::regex pattern(" " + name + "=\"([-0-9.e]+)\"");
  std::smatch m;
  return std::regex_search(element, m, pattern) ? std::strtod(m[1].str().c_str(), nullptr) : -1.0;
}

}  // namespace

Image decode_png(std::string_view bytes) {
  Image image;
  Reader reader{bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    // A PNG may load in another pixel format, depending on its contents. Painting it onto an
    // ARGB32 surface gives the loop below one layout to read.
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                       cairo_image_surface_get_height(s));
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(argb);
    image.width = cairo_image_surface_get_width(argb);
    image.height = cairo_image_surface_get_height(argb);
    const int stride = cairo_image_surface_get_stride(argb);
    const unsigned char* data = cairo_image_surface_get_data(argb);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x);
        Pixel p{int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255), int(v >> 24)};
        // Cairo stores colours multiplied by alpha; this divides it out, rounding down: a stored
        // 64 at alpha 128 gives 64 * 255 / 128 = 127. Alpha 0 is left out to avoid dividing by
        // zero, and 255 needs no change.
        if (p.a > 0 && p.a < 255) p = {p.r * 255 / p.a, p.g * 255 / p.a, p.b * 255 / p.a, p.a};
        image.pixels.push_back(p);
      }
    cairo_surface_destroy(argb);
  }
  cairo_surface_destroy(s);
  return image;
}

std::size_t non_white_pixels(const Image& image, int tolerance) {
  std::size_t n = 0;
  for (const Pixel& p : image.pixels)
    if (255 - p.r > tolerance || 255 - p.g > tolerance || 255 - p.b > tolerance) ++n;
  return n;
}

std::vector<SvgSphere> svg_spheres(const std::string& svg) {
  std::map<std::string, SvgSphere> gradients;
  const std::regex gradient("<radialGradient id=\"([^\"]+)\"[^>]*>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), gradient); it != std::sregex_iterator(); ++it) {
    const std::string element = (*it)[0];
    gradients[(*it)[1]] = {attribute(element, "cx"), attribute(element, "cy"), attribute(element, "r")};
  }
  std::vector<SvgSphere> spheres;
  const std::regex fill("<path [^>]*fill:url\\(#([^)]+)\\)");
  // Paths set the order and the number of results: a gradient used twice gives two spheres, an
  // unused one gives none. Fills whose id is not that of a radial gradient are skipped.
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), fill); it != std::sregex_iterator(); ++it)
    if (auto g = gradients.find((*it)[1]); g != gradients.end()) spheres.push_back(g->second);
  return spheres;
}

}  // namespace picture_checks

}  // namespace aggregate::detail
