#pragma once

// What a picture says about its aggregate: the line under a render, the
// footer of a plot and the caption of the web viewer. It names the file by
// its base name alone (a folder of the machine that drew it has no place
// in a figure) and, where they are known, the mode, the set law, the seed
// and the precision of the build, so that a picture that travels on its
// own still says what it shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/quality.h"

namespace aggregate::detail::pictures {

struct PictureSource {
  std::string file;                      // the path as given; only its base name is shown
  std::optional<std::string> mode;       // "cca", "pca" or "chain"
  std::optional<double> kf, df;          // the set law Rg = 2 (N/kf)^(1/Df)
  std::optional<std::int64_t> seed;
  std::optional<std::string> precision;  // "reference" or "refined"
};

// The last component of a path, '/' and '\' both counting as separators
// ("a/b/c.dat" and "C:\a\c.dat" give "c.dat"); a path that ends in a
// separator gives the component before it.
std::string base_name(std::string_view path);

// "c.dat · cca · kf 4.5 · Df 1.8 · seed 17 · reference", leaving out what
// is not known (and the law of a chain).
std::string source_line(const PictureSource& source);

// The caption of one aggregate: "N = 1000   Rg = 40.25 monomer radii
// (solid spheres 40.26)   Df = 1.74 (fit s.e. 0.02, pair-distance count)",
// then the source line when there is one. For a file in another unit
// (a monomer radius of `monomer_radius` in it), Rg in that unit too:
// "(solid spheres 40.26; 603.8 in the file's unit)".
std::string aggregate_caption(const analysis::QualityRecord& q, const std::optional<PictureSource>& source,
                              double monomer_radius = 1);

// A caption with the source line after it (the caption alone when there
// is no source, the source line alone when the caption is empty).
std::string with_source(const std::string& caption, const std::optional<PictureSource>& source);

}  // namespace aggregate::detail::pictures
