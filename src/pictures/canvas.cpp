/*
 * Collects a picture's encoded bytes in one string, bytes_, through append_bytes. SVG and PDF
 * surfaces are tied to that string from the constructor on, while a PNG is drawn as pixels and
 * encoded only in finish(). Drawing goes through cr() in between; finish() comes last and only
 * once, since it destroys the context and moves the bytes out.
 */
#include "pictures/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace aggregate::detail::pictures {

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void check(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
}

}  // namespace

std::optional<PictureFormat> picture_format_for(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "run.svg/picture" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == "png") return PictureFormat::png;
  if (ext == "svg") return PictureFormat::svg;
  if (ext == "pdf") return PictureFormat::pdf;
  return std::nullopt;
}

Canvas::Canvas(PictureFormat format, int width, int height) : format_(format), width_(width), height_(height) {
  if (width <= 0 || height <= 0) throw std::invalid_argument("picture size must be positive");
  switch (format) {
    case PictureFormat::png:
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
      break;
    case PictureFormat::svg:
      surface_ = cairo_svg_surface_create_for_stream(append_bytes, &bytes_, width, height);
      cairo_svg_surface_set_document_unit(surface_, CAIRO_SVG_UNIT_PX);
      break;
    case PictureFormat::pdf:
      surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, width, height);
      cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "aggtool");
      break;
  }
  const cairo_status_t status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    // A constructor that throws gets no destructor call, so the surface is released here; check()
    // then throws, as status is already known to be a failure.
    cairo_surface_destroy(surface_);
    check(status, "cannot start the picture");
  }
  cr_ = cairo_create(surface_);
}

// Without finish(), destroying an SVG or PDF surface can still write to bytes_, which outlives
// this body.
Canvas::~Canvas() {
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

std::string Canvas::finish() {
  // A cairo context keeps its first error, so one check covers all the drawing before it.
  check(cairo_status(cr_), "drawing failed");
  cairo_destroy(cr_);
  cr_ = nullptr;
  if (format_ == PictureFormat::png) {
    cairo_surface_flush(surface_);
    check(cairo_surface_write_to_png_stream(surface_, append_bytes, &bytes_), "cannot encode the PNG");
  }
  // SVG and PDF surfaces write their remaining output here, so bytes_ is complete only afterwards.
  cairo_surface_finish(surface_);
  check(cairo_surface_status(surface_), "cannot complete the picture");
  return std::move(bytes_);
}

}  // namespace aggregate::detail::pictures
