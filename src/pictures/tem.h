#pragma once

// A picture of an aggregate as a transmission electron microscope shows
// it: grey levels set by the thickness of matter along each line of sight,
// the background of the supporting film, a scale bar, and optionally the
// blur of the optics and the noise of the detector. PNG, drawn in memory
// without a display.
//
// The thickness t(x, y) is the sum of the chords 2 sqrt(r^2 - rho^2) of
// the spheres a pixel's centre sees (spheres smaller than a pixel add
// their volume spread over the pixels they fall on); the grey is
// background * exp(-attenuation * t), t in monomer radii, the contrast of
// mass thickness. Blur is a Gaussian of `blur` pixels; noise is Gaussian
// of standard deviation `noise` in grey levels (0 black, 1 white), from
// RandomStream(seed, 0), so that a seed gives the same picture.

#include <cstdint>
#include <string>

#include "analysis/projection.h"
#include "analysis/spheres.h"

namespace aggregate::detail::pictures {

struct TemOptions {
  int size = 800;                 // the square picture's side, pixels
  analysis::Frame frame = analysis::frame_toward({0, 0, 1});
  double attenuation = 0.35;      // per monomer radius: a monomer's centre transmits e^-0.7
  double background = 0.82;       // grey of the film
  double blur = 0;                // pixels
  double noise = 0;               // grey levels
  std::uint64_t seed = 1;
  double monomer_radius = 1;      // for the scale bar: the monomer radius in `unit`
  std::string unit;               // "" for monomer diameters
  std::string caption;            // a line at the top left, or none
};

inline constexpr int tem_smallest_size = 64;
inline constexpr int tem_largest_size = 8000;

// The PNG's bytes. Throws std::invalid_argument for spheres that
// check_spheres refuses or none, or options out of range (size outside
// [tem_smallest_size, tem_largest_size], negative or non-finite blur,
// noise or attenuation, background outside (0, 1]); std::runtime_error
// when cairo fails.
std::string tem_image(const analysis::Spheres& spheres, const TemOptions& options);

// The scale bar's length in its unit: the largest 1, 2 or 5 times a power of
// ten that is at most `room` units long.
double tem_scale_bar(double room);

}  // namespace aggregate::detail::pictures
