#pragma once

// One drawing code for three kinds of picture: a cairo surface of the kind
// that the output file's extension names, drawn in memory and handed back
// as the file's bytes, so that the caller writes the file in one piece.

#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>

namespace aggregate::detail::pictures {

enum class PictureFormat { png, svg, pdf };

// The kind named by the extension of `path` (".png", ".svg", ".pdf", in any
// case); nothing for another extension or none.
std::optional<PictureFormat> picture_format_for(std::string_view path);

// A page of width × height: pixels for PNG, CSS pixels for SVG, points for
// PDF. Drawing failures surface in finish() as std::runtime_error.
class Canvas {
 public:
  Canvas(PictureFormat format, int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }
  PictureFormat format() const { return format_; }

  // Ends the drawing and returns the file's bytes.
  std::string finish();

 private:
  PictureFormat format_;
  int width_, height_;
  std::string bytes_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
};

}  // namespace aggregate::detail::pictures
